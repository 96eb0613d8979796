// The station recorder with a fake port, timers and clocks: its files rolled at midnight, at a
// hang-up and when the recorder starts again, every byte in exactly one of them.
#include "station/recorder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "../acquisition/run_fixture.h"
#include "acquisition/run_texts.h"

namespace kuvo::station {
namespace {

namespace fs = std::filesystem;
using acquisition::testing::Bytes;
using acquisition::testing::FakePort;
using acquisition::testing::FakeWatch;
using acquisition::testing::ReadText;

struct StationFixture {
  explicit StationFixture(const std::string& name)
      : dir(acquisition::testing::FreshDir("station_" + name)),
        recorder(Settings(dir),
                 StationServices{port, timers, watch, [] { return int64_t{0}; },
                                 [] { return platform::LocalTime{2026, 12, 14, 9, 8, 7}; },
                                 [] { return int64_t{0}; },
                                 [this](const std::string& line) { log.push_back(line); }}) {}
  static StationSettings Settings(const fs::path& dir) {
    StationSettings s;
    s.Port = "ttyUSB0";
    s.WorkDir = dir;
    s.SaveStream = true;
    s.Switches.UseExtHeader = false;
    return s;
  }
  // Every completed file's stream part, one after the other.
  std::string Streams() {
    std::string all;
    for (const std::string& line : log) {
      if (line.rfind("Recorded as ", 0) != 0) continue;
      const std::string file = ReadText(dir / line.substr(12));
      const size_t head = file.find_first_of("\x80\x90\x9F\xA0\xB0", 1);
      all += file.substr(head, file.size() - 57 - head);
    }
    return all;
  }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const std::string& line : log) {
      if (line.rfind("Recorded as ", 0) == 0) names.push_back(line.substr(12));
    }
    return names;
  }

  fs::path dir;
  FakePort port;
  FakeWatch watch;
  platform::ManualScheduler timers;
  std::vector<std::string> log;
  Recorder recorder;
};

Bytes Seconds(sim::Simulator& simulator, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) simulator.NextSecond(out);
  return out;
}

TEST(RecorderTest, AtUtcMidnightTheFileEndsAndTheNextBeginsWithTheNewDay) {
  StationFixture f("midnight");
  f.recorder.Start();
  sim::SimOptions o;
  o.Hour = 23;
  o.Minute = 59;
  o.Second = 50;
  sim::Simulator simulator(o);
  const Bytes bytes = Seconds(simulator, 20);
  for (size_t at = 0; at < bytes.size(); at += 700) {  // as the port delivers it
    f.recorder.PortData(std::span(bytes).subspan(at, std::min<size_t>(700, bytes.size() - at)));
  }
  f.recorder.Stop();
  EXPECT_EQ(f.Files(), (std::vector<std::string>{"12152359.000", "12160000.000"}));
  const std::string first = ReadText(f.dir / "12152359.000"),
                    second = ReadText(f.dir / "12160000.000");
  EXPECT_NE(first.find("E_TIME=23:59:59;E_DATE=26/12/15;"), std::string::npos);
  EXPECT_NE(second.find(";S_TIME=00:00:00;S_DATE=26/12/16;"), std::string::npos);
  // The new day's file begins with the second mark of its first second, which its GPS block
  // follows: the old day's file holds no sample of the new day.
  const size_t head = second.find_first_of("\x80\x90\x9F\xA0\xB0", 1);
  EXPECT_EQ(static_cast<uint8_t>(second[head]), 0x90);
  EXPECT_EQ(static_cast<uint8_t>(second[head + 13]), 0xA0);
  EXPECT_EQ(f.Streams(), std::string(bytes.begin(), bytes.end()));
}

TEST(RecorderTest, AHangUpRollsAndARecorderThatStartsAgainBeginsANewFile) {
  StationFixture f("hang_up");
  f.recorder.Start();
  sim::Simulator simulator{sim::SimOptions{}};
  Bytes bytes = Seconds(simulator, 3);
  f.recorder.PortData(bytes);
  f.recorder.Roll();
  const Bytes more = Seconds(simulator, 3);
  f.recorder.PortData(more);
  bytes.insert(bytes.end(), more.begin(), more.end());
  // The recorder boots again: boot lines and its header, then its stream.
  sim::SimOptions booted;
  booted.BootLines = booted.Header = true;
  booted.Second = 6;
  sim::Simulator again(booted);
  const Bytes restart = again.Generate(3);
  f.recorder.PortData(restart);
  f.recorder.Stop();

  ASSERT_EQ(f.Files().size(), 3u);
  EXPECT_EQ(f.Files()[2], "12151200.017");
  const std::string last = ReadText(f.dir / f.Files()[2]);
  EXPECT_EQ(last.substr(1, again.HeaderText().size()), again.HeaderText());  // its own header
  const std::string stream(bytes.begin(), bytes.end());
  const Bytes afterBoot(restart.begin() + static_cast<std::ptrdiff_t>(again.Preamble().size()),
                        restart.end());
  EXPECT_EQ(f.Streams(), stream + std::string(afterBoot.begin(), afterBoot.end()));
}

}  // namespace
}  // namespace kuvo::station
