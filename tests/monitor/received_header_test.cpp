// Reading and applying a header block received from the recorder.
#include "stream/received_header.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "model_fixture.h"

namespace kuvo::monitor {
namespace {

using testing::ViewerFixture;

TEST(ReceivedHeaderTest, ReadsTheFiveKeysWhereverTheyStand) {
  stream::StreamState s;
  s.HeaderBytes = "MOLV_V=V1.2a;DEV_NO=017;E_NAME=N/A;P_AMPL=32;CH_NUM=1;S_RATE=50;D_FILT=31";
  EXPECT_EQ(stream::ParseReceivedHeader(s), stream::HeaderVerdict::kTaken);
  EXPECT_EQ(s.ChannelCount, 1);
  EXPECT_EQ(s.BlockLength(), 4);
  EXPECT_EQ(s.Gain, 32);
  EXPECT_EQ(s.SampleRate, 50);
  EXPECT_EQ(s.DeviceNo, "017");
  EXPECT_EQ(s.VersionText, "V1.2a");
  EXPECT_EQ(stream::HeaderFields(s.HeaderBytes).size(), 6u);  // D_FILT=31 has no closing ";"

  struct Case {
    const char* header;
    int32_t gain, rate;
    const char* version;
  } cases[] = {{"P_AMPL=4;S_RATE=800;MOLV_V=V123456789ABC;", 4, 800, "V123456789"},
               {"S_RATE=100;P_AMPL=16;", 16, 100, "V123456789"}};  // no MOLV_V: the version stays
  for (const Case& c : cases) {
    s.HeaderBytes = c.header;
    stream::ParseReceivedHeader(s);
    EXPECT_EQ(s.Gain, c.gain);
    EXPECT_EQ(s.SampleRate, c.rate);
    EXPECT_EQ(s.VersionText, c.version);
  }
}

TEST(ReceivedHeaderTest, ImpossibleParametersAreRefused) {
  // Numbers longer than their field are not read by their first digits (S_RATE=100000 as 100).
  for (const char* header :
       {"CH_NUM=5;S_RATE=100;P_AMPL=2;", "CH_NUM=3;S_RATE=0;P_AMPL=2;", "CH_NUM=0;",
        "CH_NUM=3;S_RATE=100000;P_AMPL=2;", "CH_NUM=13;S_RATE=100;", "S_RATE=100;P_AMPL=100;"}) {
    for (const stream::StreamCapacity& capacity :
         {stream::kMonitorCapacity, stream::kPlotterCapacity}) {
      stream::StreamState s(capacity);
      s.HeaderBytes = header;
      EXPECT_EQ(stream::ParseReceivedHeader(s), stream::HeaderVerdict::kParametersKept) << header;
      EXPECT_EQ(s.ChannelCount, 3);
      EXPECT_EQ(s.SampleRate, 100);
      EXPECT_EQ(s.Gain, 16);
    }
  }
}

std::vector<uint8_t> Header(const std::string& text) {
  const std::string block = "\xF0" + text;
  return std::vector<uint8_t>(block.begin(), block.end());
}

TEST(ReceivedHeaderTest, AppliedDuringARunAndKeptAfterIt) {
  ViewerFixture f("header_applied");
  f.Start();
  f.model.CheckBoxClick("FilterCheckBox", true);
  f.model.StartPanelClick();
  f.timers.RunPending();  // no config.txt: two seconds of red, then the run
  ASSERT_EQ(f.model.Run(), RunState::kWaiting);

  sim::SimOptions o;
  o.ChannelCount = 1;
  o.SampleRate = 800;
  sim::Simulator sim(o);
  std::vector<uint8_t> bytes = Header("MOLV_V=V9;DEV_NO=042;P_AMPL=4;CH_NUM=1;S_RATE=800;");
  sim.NextSecond(bytes);
  f.model.PortData(bytes);
  // Held for a second after the header: nothing decoded yet, the rest waits.
  EXPECT_EQ(f.Caption("StatusBar"), " KUVO Header received ");
  EXPECT_EQ(f.Get("StatusBar").Colour, colours::kLime);
  EXPECT_EQ(f.model.State().GoodBlocks, 0);
  EXPECT_EQ(f.model.State().HighPassShift, 8);
  EXPECT_TRUE(f.Get("Ch1RadioButton").Checked);
  EXPECT_FALSE(f.Get("Ch3RadioButton").Checked);
  EXPECT_TRUE(f.Get("sps800RadioButton").Checked);
  EXPECT_TRUE(f.Get("Gain4RadioButton").Checked);
  EXPECT_EQ(f.Caption("DevNoLabel"), "042");
  EXPECT_EQ(f.Caption("VersionLabel"), "V9");
  EXPECT_FALSE(f.Get("LoadExtCheckBox").Checked);
  EXPECT_EQ(f.Get("LoadExtCheckBox").Colour, colours::kLime);
  EXPECT_EQ(f.model.Boot().Lines, (std::vector<std::string>{"MOLV_V=V9", "DEV_NO=042", "P_AMPL=4",
                                                            "CH_NUM=1", "S_RATE=800"}));
  f.timers.RunPending();
  EXPECT_EQ(f.model.State().GoodBlocks, 799);  // 4-byte blocks from now on

  // A second header switches to three channels with the next block.
  o.ChannelCount = 3;
  sim::Simulator three(o);
  bytes = Header("CH_NUM=3;S_RATE=800;");
  three.NextSecond(bytes);
  f.Feed(bytes);
  EXPECT_EQ(f.model.State().BlockLength(), 12);
  EXPECT_EQ(f.model.State().GoodBlocks, 800 + 799);  // the header's lead byte ended the 800th
  EXPECT_EQ(f.model.State().BadBlocks, 0);

  f.model.StartPanelClick();  // STOP: the values stay for the next run
  EXPECT_TRUE(f.Get("Ch3RadioButton").Checked);
  EXPECT_EQ(f.model.State().SampleRate, 800);
}

TEST(ReceivedHeaderTest, RefusedHeaderKeepsTheRunGoing) {
  ViewerFixture f("header_refused");
  f.Start();
  f.model.CheckBoxClick("LoadExtCheckBox", false);
  f.model.StartPanelClick();
  sim::Simulator sim{sim::SimOptions{}};
  std::vector<uint8_t> bytes = Header("CH_NUM=9;S_RATE=100;DEV_NO=007;");
  sim.NextSecond(bytes);
  f.Feed(bytes);
  EXPECT_EQ(f.Get("StatusBar").Colour, colours::kRed);
  EXPECT_EQ(f.model.State().ChannelCount, 3);
  EXPECT_EQ(f.model.State().DeviceNo, "007");
  EXPECT_EQ(f.model.State().GoodBlocks, 99);
}

TEST(ReceivedHeaderTest, HeadersTwiceASecondNeitherPileUpNorGetLost) {
  // A noisy line with a header block every half second: each header holds the stream for a
  // second, but headers that arrive during a hold do not hold it again, so the decoding never
  // falls more than a hold behind; STOP decodes and records what still waits.
  ViewerFixture f("header_flood");
  f.Start();
  f.model.CheckBoxClick("SaveStreamCheckBox", true);
  f.model.CheckBoxClick("LoadExtCheckBox", false);
  f.model.StartPanelClick();
  sim::Simulator sim{sim::SimOptions{}};
  const std::vector<uint8_t> header = Header("CH_NUM=3;S_RATE=100;DEV_NO=017;");
  std::vector<uint8_t> stream;  // everything but the header blocks, as the file records it
  auto send = [&](std::span<const uint8_t> part) {
    std::vector<uint8_t> bytes = header;
    bytes.insert(bytes.end(), part.begin(), part.end());
    stream.insert(stream.end(), part.begin(), part.end());
    f.model.PortData(bytes);
  };
  auto sendSecond = [&] {
    std::vector<uint8_t> second;
    sim.NextSecond(second);
    // Split at a data block's lead byte near the middle.
    const auto middle = std::find(second.begin() + static_cast<std::ptrdiff_t>(second.size() / 2),
                                  second.end(), 0x80);
    send(std::span(second).first(static_cast<size_t>(middle - second.begin())));
    send(std::span(second).subspan(static_cast<size_t>(middle - second.begin())));
  };
  for (int second = 1; second <= 30; ++second) {
    sendSecond();
    f.timers.RunWaiting();  // a second later: the hold that was running ends
    ASSERT_EQ(f.model.State().GoodBlocks, second * 100 - 1) << "second " << second;
  }
  sendSecond();  // held when STOP comes
  EXPECT_LT(f.model.State().GoodBlocks, 3099);
  f.model.StartPanelClick();
  EXPECT_EQ(f.model.State().GoodBlocks, 3099);  // the last block waits for a lead byte
  EXPECT_EQ(f.model.State().BadBlocks, 0);
  std::ifstream in(f.dir / "12151200.017", std::ios::binary);
  const std::string file(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(file.find(std::string(stream.begin(), stream.end())), std::string::npos);
}

TEST(ReceivedHeaderTest, RecorderNumberNeverBreaksTheFileName) {
  // Only letters and digits make the extension; anything else gives the default number.
  struct Case {
    std::string header;
    const char* name;
  } cases[] = {{"DEV_NO=../;", "12151200.000"},
               {"DEV_NO=a/b;", "12151200.000"},
               {"DEV_NO=\\;x", "12151200.000"},
               {std::string("DEV_NO=0\x01") + "7;", "12151200.000"},
               {"DEV_NO=A17;", "12151200.A17"}};
  for (const Case& c : cases) {
    ViewerFixture f("device_no");
    f.Start();
    f.model.CheckBoxClick("SaveStreamCheckBox", true);
    f.model.CheckBoxClick("LoadExtCheckBox", false);
    f.model.StartPanelClick();
    std::vector<uint8_t> bytes = Header("CH_NUM=3;S_RATE=100;" + c.header);
    sim::Simulator sim{sim::SimOptions{}};
    sim.NextSecond(bytes);
    sim.NextSecond(bytes);
    f.Feed(bytes);
    f.model.StartPanelClick();
    EXPECT_EQ(f.model.LastRecording().filename(), c.name) << c.header;
    EXPECT_NE(f.Get("StatusBar").Colour, colours::kRed) << f.Caption("StatusBar");
  }
}

}  // namespace
}  // namespace kuvo::monitor
