// Composing the recording header from the screen's settings or from "config.txt".
#include "recording/recording_header.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kuvo::recording {
namespace {

std::string Golden(const std::string& name) {
  std::ifstream in(std::string(KUVO_TEST_DATA_DIR) + "/recording/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class HeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::path(::testing::TempDir()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void WriteConfig(const std::string& text) {
    std::ofstream(dir / kConfigFileName, std::ios::binary) << text;
  }
  std::filesystem::path dir;
  stream::StreamState s;
  RecordingHeader header;
};

TEST_F(HeaderTest, DefaultHeaderTakesTheScreenSettings) {
  struct Case {
    int32_t channels, gain, rate;
    const char* golden;
    size_t length;
  } cases[] = {{3, 16, 100, "default_3ch_gain16_100sps.hdr", 257},
               {1, 2, 50, "default_1ch_gain2_50sps.hdr", 255},
               {3, 1, 800, "default_3ch_gain1_800sps.hdr", 256}};
  for (const Case& c : cases) {
    s.ChannelCount = c.channels, s.Gain = c.gain, s.SampleRate = c.rate;
    s.UseExtHeader = false;
    EXPECT_TRUE(header.BuildRecordingHeader(s, dir).StatusText.empty());
    EXPECT_EQ(s.HeaderBytes, Golden(c.golden));
    EXPECT_EQ(s.HeaderBytes.size(), c.length);
    EXPECT_EQ(header.HeaderText(), s.HeaderBytes);
    EXPECT_FALSE(s.ExtHeaderLoaded);
  }
}

TEST_F(HeaderTest, ConfigFileSetsTheRunAndTheHeaderInKeyOrder) {
  std::string config = Golden("config_200sps_1ch.txt");
  WriteConfig(config);
  EXPECT_TRUE(header.BuildRecordingHeader(s, dir).StatusText.empty());
  EXPECT_TRUE(s.ExtHeaderLoaded);
  EXPECT_EQ(s.SampleRate, 200);
  EXPECT_EQ(s.Gain, 16);  // the last of two P_AMPL lines
  EXPECT_EQ(s.ChannelCount, 1);
  EXPECT_EQ(s.BlockLength(), 4);
  EXPECT_EQ(s.HeaderBytes, Golden("config_200sps_1ch.hdr"));

  // The same lines in another order, with LF line ends, give the same header.
  WriteConfig("P_AMPL=8\nCH_NUM=1\nC_MODE=1   high resolution\nP_AMPL=16\nS_RATE=200\n");
  header.BuildRecordingHeader(s, dir);
  EXPECT_EQ(s.HeaderBytes, Golden("config_200sps_1ch.hdr"));
}

TEST_F(HeaderTest, UnstarredStartPositionAndMissingKeys) {
  WriteConfig("*GPS_PO=>RPV0000\r\nGPS_PO=>RPV12345;*00<\r\nS_RATE=50\r\n");
  s.ChannelCount = 3, s.Gain = 4;
  header.BuildRecordingHeader(s, dir);
  EXPECT_NE(s.HeaderBytes.find("P_AMPL=0;CH_NUM=0;S_RATE=50;D_FILT=0;"), std::string::npos);
  EXPECT_NE(s.HeaderBytes.find(";GPS_PO=>RPV12345;*00<;S_TIME="), std::string::npos);
  EXPECT_EQ(s.Gain, 4);  // a missing line leaves the run's value; the header says 0
  EXPECT_EQ(s.ChannelCount, 3);
}

TEST_F(HeaderTest, ManyLinesAreAllTakenAndLongHeadersKeptWhole) {
  std::string config;
  for (int i = 0; i < 30; ++i) config += "D_FILT=" + std::string(40, 'a' + i % 26) + "\r\n";
  WriteConfig(config);
  header.BuildRecordingHeader(s, dir);
  EXPECT_EQ(header.HeaderConfigLines().size(), 30u);
  EXPECT_GT(s.HeaderBytes.size(), 1300u);
  EXPECT_EQ(s.HeaderBytes.substr(s.HeaderBytes.size() - HeaderTrailer.size()), HeaderTrailer);
}

TEST_F(HeaderTest, MissingOrImpossibleConfigFallsBackToTheScreen) {
  EXPECT_EQ(header.BuildRecordingHeader(s, dir).StatusText, kExtHeaderMissedText);
  EXPECT_FALSE(s.ExtHeaderLoaded);
  EXPECT_EQ(s.HeaderBytes, Golden("default_3ch_gain16_100sps.hdr"));

  for (const char* config : {"CH_NUM=5\r\n", "S_RATE=0\r\n", "S_RATE=abc\r\n", "S_RATE=100000\r\nCH_NUM=3\r\n"}) {
    WriteConfig(config);
    EXPECT_EQ(header.BuildRecordingHeader(s, dir).StatusText, kExtHeaderRefusedText) << config;
    EXPECT_FALSE(s.ExtHeaderLoaded);
    EXPECT_EQ(s.ChannelCount, 3);
    EXPECT_EQ(s.SampleRate, 100);
    EXPECT_EQ(s.HeaderBytes, Golden("default_3ch_gain16_100sps.hdr"));
  }
}

}  // namespace
}  // namespace kuvo::recording
