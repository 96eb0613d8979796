// The station recorder with a fake port, timers and clocks: its files rolled at midnight, at a
// hang-up and when the recorder starts again, every byte in exactly one of them; never for noise
// or a storm of hang-ups; the stream's own settings recorded; leftovers completed.
#include "station/recorder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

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
  explicit StationFixture(const std::string& name,
                          const std::function<void(StationSettings&)>& change = {})
      : dir(acquisition::testing::FreshDir("station_" + name)),
        recorder(Changed(Settings(dir), change),
                 StationServices{port, timers, watch, [this] { return utc; },
                                 [] { return platform::LocalTime{2026, 12, 14, 9, 8, 7}; },
                                 [this] { return millis; },
                                 [this](const std::string& line) { log.push_back(line); }}) {}
  static StationSettings Changed(StationSettings s,
                                 const std::function<void(StationSettings&)>& change) {
    if (change) change(s);
    return s;
  }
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

  size_t Said(const std::string& line) const { return std::count(log.begin(), log.end(), line); }
  // Feeds the bytes as the port delivers them, in pieces of this size.
  void Feed(const Bytes& bytes, size_t piece = 700) {
    for (size_t at = 0; at < bytes.size(); at += piece) {
      recorder.PortData(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
    }
  }

  fs::path dir;
  FakePort port;
  FakeWatch watch;
  platform::ManualScheduler timers;
  std::vector<std::string> log;
  int64_t millis = 0;  // the steady clock, for the log's limit and the evidence's wait
  int64_t utc = 0;     // this computer's clock, which dates each arrival
  Recorder recorder;
};

// A station that archives, under the station code TEST.
void WithArchive(StationSettings& s) {
  s.SdsDir = s.WorkDir / "sds";
  s.Sds.Codes.Station = "TEST";
}

// The services of a station beside a fixture's: clocks that stand still, its log kept in `log`.
StationServices StandingServices(FakePort& port, platform::ManualScheduler& timers,
                                 FakeWatch& watch, std::vector<std::string>& log) {
  return StationServices{port,
                         timers,
                         watch,
                         [] { return int64_t{0}; },
                         [] { return platform::LocalTime{2026, 12, 14, 9, 8, 7}; },
                         [] { return int64_t{0}; },
                         [&log](const std::string& line) { log.push_back(line); }};
}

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
  f.Feed(bytes);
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
  f.recorder.Roll();  // at the next second mark: this file holds dated seconds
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

// The files of a stream, by their names in the log; each must hold a GPS block to be dated.
size_t FilesWithoutGps(StationFixture& f) {
  size_t n = 0;
  for (const std::string& name : f.Files()) {
    const std::string file = ReadText(f.dir / name);
    if (file.find('\xA0', file.find_first_of("\x80\x90\x9F\xA0\xB0", 1)) == std::string::npos) ++n;
  }
  return n;
}

TEST(RecorderTest, AStormOfHangUpsLeavesNoFileWithoutADatedSecond) {
  StationFixture f("hang_up_storm");
  f.recorder.Start();
  sim::Simulator simulator{sim::SimOptions{}};
  Bytes all;
  for (int tenth = 0; tenth < 50; ++tenth) {
    Bytes piece;
    if (tenth % 10 == 0) simulator.NextSecond(piece);
    for (int i = 0; i < 10; ++i) f.recorder.Roll();
    f.Feed(piece);
    all.insert(all.end(), piece.begin(), piece.end());
  }
  f.recorder.Stop();
  EXPECT_LE(f.Files().size(), 5u);
  EXPECT_EQ(FilesWithoutGps(f), 0u);
  EXPECT_EQ(f.Streams(), std::string(all.begin(), all.end()));
}

// A header block as the recorder sends it, between two blocks of the stream.
Bytes WithHeaderInside(const Bytes& second, const std::string& header) {
  Bytes out = second;
  const auto middle =
      std::find(out.begin() + static_cast<std::ptrdiff_t>(out.size() / 2), out.end(), 0x80);
  Bytes block{0xF0};
  block.insert(block.end(), header.begin(), header.end());
  out.insert(middle, block.begin(), block.end());
  return out;
}

TEST(RecorderTest, NoiseAndARepeatedHeaderBeginNoFileAHeaderWithOtherSettingsDoes) {
  StationFixture f("noise");
  f.recorder.Start();
  sim::SimOptions o;
  o.Header = true;
  sim::Simulator simulator(o);
  Bytes all = simulator.Generate(2);
  f.Feed(all);
  // Random bytes on the line (a loose cable) for ten seconds, and the recorder's header block
  // every half second.
  std::mt19937 random(7);
  Bytes noise(115'200);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  f.Feed(noise, 997);
  for (int i = 0; i < 10; ++i) {
    Bytes second;
    simulator.NextSecond(second);
    f.Feed(WithHeaderInside(second, simulator.HeaderText()));
  }
  EXPECT_EQ(f.Files().size(), 0u);
  EXPECT_LE(f.log.size(), 12u) << ::testing::PrintToString(f.log);

  // The recorder started again with other settings: a new file, with its header.
  sim::SimOptions other = o;
  other.DeviceNo = "018";
  other.Second = 30;
  sim::Simulator again(other);
  f.Feed(again.Generate(3));
  f.recorder.Stop();
  ASSERT_EQ(f.Files().size(), 2u);
  EXPECT_EQ(f.Files()[1], "12151200.018");
  const std::string first = ReadText(f.dir / f.Files()[0]);
  EXPECT_EQ(first.substr(1, simulator.HeaderText().size()), simulator.HeaderText());
}

TEST(RecorderTest, ARunThatResumesAfterAPulledPortNamesItsFilesByTheRecordersNumber) {
  StationFixture f("resumed_number");
  f.recorder.Start();
  sim::SimOptions o;
  o.Header = true;
  sim::Simulator simulator(o);
  f.Feed(simulator.Generate(2));
  f.recorder.PortFailed("the port was disconnected");
  f.timers.RunWaiting();  // the device is back: a new run, the recorder streaming on
  f.Feed(Seconds(simulator, 2));
  f.recorder.Stop();
  EXPECT_EQ(f.Files(), (std::vector<std::string>{"12151200.017", "12151200-1.017"}));
  EXPECT_NE(ReadText(f.dir / f.Files()[1]).find(";DEV_NO=017;"), std::string::npos);
}

TEST(RecorderTest, TheFirstBytesAreOnDiskAtTheFirstTickEvenBehindANoteOnTheConfigFile) {
  // No config.txt: the note on it does not keep the port closed.
  StationFixture f("first_bytes", [](StationSettings& s) { s.Switches.UseExtHeader = true; });
  f.recorder.Start();
  ASSERT_EQ(f.port.Opened.size(), 1u);
  sim::Simulator simulator{sim::SimOptions{}};
  const Bytes bytes = Seconds(simulator, 1);
  f.Feed(bytes);
  f.timers.RunWaiting();
  EXPECT_GE(fs::file_size(f.dir / "streamdat.bin"), bytes.size());
}

TEST(RecorderTest, WithoutAHeaderTheStreamsOwnRateAndChannelsAreRecordedAndArchived) {
  struct Case {
    std::optional<int32_t> rateOption;
    std::vector<std::string> said;
  } cases[] = {
      {std::nullopt, {"no header from the recorder: 800 sps, 3 channels, from the stream"}},
      {200,
       {"no header from the recorder: 800 sps, 3 channels, from the stream",
        "the options say 200 sps, 3 channels, the stream 800 sps, 3 channels: recorded as the "
        "stream says"}},
  };
  for (const Case& c : cases) {
    StationFixture f("evidence" + std::to_string(c.rateOption.value_or(0)),
                     [&](StationSettings& s) {
                       s.SdsDir = s.WorkDir / "sds";
                       s.Sds.Codes.Station = "TEST";
                       if (c.rateOption) {
                         s.SampleRate = *c.rateOption;
                         s.Explicit = true;
                       }
                     });
    f.recorder.Start();
    sim::SimOptions o;
    o.SampleRate = 800;
    sim::Simulator simulator(o);
    Bytes skipped;
    simulator.NextSecond(skipped);  // the recorder was streaming before the run began
    Bytes part;
    for (int i = 0; i < 8; ++i) part.push_back(0x01);  // the rest of a block
    f.Feed(part);
    f.Feed(Seconds(simulator, 1));
    EXPECT_FALSE(fs::exists(f.dir / "sds")) << "archived before the stream showed its settings";
    f.Feed(Seconds(simulator, 4));
    f.recorder.Stop();
    for (const std::string& line : c.said) EXPECT_EQ(f.Said(line), 1u) << line;
    ASSERT_EQ(f.Files().size(), 1u);
    const std::string file = ReadText(f.dir / f.Files()[0]);
    EXPECT_NE(file.find(";CH_NUM=3;"), std::string::npos);
    EXPECT_NE(file.find(";S_RATE=800;"), std::string::npos);
    EXPECT_TRUE(fs::exists(f.dir / "sds/2026/XX/TEST/DHZ.D"));  // D: the band of 800 sps
    EXPECT_FALSE(fs::exists(f.dir / "sds/2026/XX/TEST/EHZ.D"));
    EXPECT_FALSE(fs::exists(f.dir / "sds/2026/XX/TEST/CHZ.D"));
  }
}

// The end of a second the recorder sent before the run began, from the middle of a data block:
// no second mark and no GPS block in it.
Bytes MidStream(sim::Simulator& simulator) {
  Bytes skipped;
  simulator.NextSecond(skipped);
  const auto block = std::find(skipped.begin() + static_cast<std::ptrdiff_t>(skipped.size() / 2),
                               skipped.end(), uint8_t{0x80});
  return Bytes(block + 3, skipped.end());
}

TEST(RecorderTest, AHeaderlessStartIsOneFileWithTheStreamsRateFromItsFirstByte) {
  // The computer's clock is days off (here at 1970): its first tick, before the stream's first
  // GPS time, must not make the first seconds a file of their own.
  StationFixture f("headerless", WithArchive);
  f.recorder.Start();
  sim::SimOptions o;
  o.SampleRate = 800;
  sim::Simulator simulator(o);
  f.Feed(MidStream(simulator));
  f.timers.RunWaiting();
  for (int second = 0; second < 4; ++second) {
    f.Feed(Seconds(simulator, 1));
    f.timers.RunWaiting();
  }
  // On disk while it records, once the stream has shown itself: the stream's settings.
  const std::string writing = ReadText(f.dir / "streamdat.bin");
  EXPECT_NE(writing.find(";S_RATE=800;"), std::string::npos);
  f.Feed(Seconds(simulator, 2));
  f.recorder.Stop();
  ASSERT_EQ(f.Files(), (std::vector<std::string>{"12151200.000"}))
      << ::testing::PrintToString(f.log);
  const std::string file = ReadText(f.dir / f.Files()[0]);
  EXPECT_NE(file.find(";CH_NUM=3;S_RATE=800;"), std::string::npos);
  EXPECT_EQ(file.find("S_RATE=100"), std::string::npos);
  EXPECT_TRUE(fs::exists(f.dir / "sds/2026/XX/TEST/DHZ.D"));
}

TEST(RecorderTest, ARunThatEndsBeforeItsStreamShowsItsRateArchivesNothing) {
  // Half a second of 800 sps: no whole second, so no rate it has shown.
  StationFixture f("early_stop", WithArchive);
  f.recorder.Start();
  sim::SimOptions o;
  o.SampleRate = 800;
  sim::Simulator simulator(o);
  Bytes second;
  simulator.NextSecond(second);
  const Bytes half(second.begin(), second.begin() + static_cast<std::ptrdiff_t>(second.size() / 2));
  f.Feed(half);
  f.timers.RunWaiting();
  f.recorder.Stop();
  EXPECT_FALSE(fs::exists(f.dir / "sds/2026")) << "archived at a rate the stream never showed";
  EXPECT_EQ(f.Said("SDS archive: the run ended before its stream showed its rate and channels (" +
                   std::to_string(half.size()) + " bytes): not archived; its data file holds them"),
            1u)
      << ::testing::PrintToString(f.log);
  // The data file holds every byte, for a converter to read by its stream.
  ASSERT_EQ(f.Files().size(), 1u);
  EXPECT_NE(ReadText(f.dir / f.Files()[0]).find(std::string(half.begin(), half.end())),
            std::string::npos);
}

// The seconds of a simulated recorder from this second on.
Bytes SecondsFrom(int second, int n) {
  sim::SimOptions o;
  o.Second = second;
  sim::Simulator simulator(o);
  return Seconds(simulator, n);
}

std::vector<std::string> LossLines(const std::vector<std::string>& log) {
  std::vector<std::string> lines;
  for (const std::string& line : log) {
    if (line.starts_with("gap in ") || line.starts_with("timing quality ")) lines.push_back(line);
  }
  return lines;
}

// Seconds of the stream as they arrive: each at its time on this computer's clock.
void ArriveFrom(StationFixture& f, int second, int n) {
  const int64_t noon = archive::FromCalendar({2026, 12, 15, 12}).value();
  for (int s = second; s < second + n; ++s) {
    f.utc = noon + (s + 1) * int64_t{1'000'000} + 100'000;
    f.Feed(SecondsFrom(s, 1));
  }
}

TEST(RecorderTest, TheLogTellsEveryGapInTheArchiveWithItsStreamsStartAndLength) {
  StationFixture f("losses", WithArchive);
  f.recorder.Start();
  ArriveFrom(f, 0, 3);
  ArriveFrom(f, 5, 3);  // two seconds lost on the line: it was silent for them
  f.timers.RunWaiting();
  f.millis += 61'000;  // a line of one kind a minute
  f.recorder.PortFailed("the port was disconnected");
  f.timers.RunWaiting();  // back: a new run
  ArriveFrom(f, 12, 3);
  f.millis += 61'000;
  f.recorder.Stop();
  // This program started again on the same archive.
  std::vector<std::string> log;
  {
    FakePort port;
    FakeWatch watch;
    platform::ManualScheduler timers;
    StationSettings s = StationFixture::Settings(f.dir);
    s.SdsDir = f.dir / "sds";
    s.Sds.Codes.Station = "TEST";
    Recorder again(s, StandingServices(port, timers, watch, log));
    again.Start();
    const Bytes later = SecondsFrom(30, 3);
    again.PortData(later);
    again.Stop();
  }
  EXPECT_EQ(
      LossLines(f.log),
      (std::vector<std::string>{"gap in XX.TEST..EHZ,EHN,EHE: 2 s from 2026-12-15 12:00:03 UTC",
                                "gap in XX.TEST..EHZ,EHN,EHE: 4 s from 2026-12-15 12:00:08 UTC"}));
  // The gap over the restart, from the archive's last record before it.
  EXPECT_EQ(
      LossLines(log),
      (std::vector<std::string>{"gap in XX.TEST..EHZ,EHN,EHE: 15 s from 2026-12-15 12:00:15 UTC"}));
}

TEST(RecorderTest, TheFirstLineSaysWhatIsInForceAndWhereItCameFrom) {
  struct Case {
    const char* name;
    std::function<void(StationSettings&)> change;
    std::string config;  // config.txt in the data folder
    std::string line;
  } cases[] = {
      {"defaults", [](StationSettings&) {}, "",
       "recording /dev/ttyUSB0: data files in DIR (a new one every UTC day); 100 sps, 3 "
       "channels, gain 16 from the defaults, until the recorder's header or its stream says "
       "otherwise"},
      {"options",
       [](StationSettings& s) {
         s.SampleRate = 800;
         s.ChannelCount = 1;
         s.Explicit = true;
         s.Roll = RollPeriod::kHour;
         s.Switches.SaveErrList = true;
         s.SdsDir = s.WorkDir / "sds";
         s.Sds.Codes.Station = "K017";
         s.SeedLinkNote = "SeedLink on *:18000, its state in /var/lib/kuvo/sds";
       },
       "",
       "recording /dev/ttyUSB0: data files in DIR (a new one every UTC hour), error.csv; 800 sps, "
       "1 channel, gain 16 from the options, until the recorder's header or its stream says "
       "otherwise; SDS archive in DIR/sds as XX.K017, within 5 s, dated by this computer's "
       "clock after 300 s without GPS time; SeedLink on *:18000, its state in /var/lib/kuvo/sds"},
      {"config.txt", [](StationSettings& s) { s.Switches.UseExtHeader = true; },
       "P_AMPL=4\r\nCH_NUM=3\r\nS_RATE=200\r\n",
       "recording /dev/ttyUSB0: data files in DIR (a new one every UTC day); 200 sps, 3 "
       "channels, gain 4 from config.txt, until the recorder's header or its stream says "
       "otherwise"},
  };
  for (const Case& c : cases) {
    const fs::path dir = acquisition::testing::FreshDir(std::string("station_start_") + c.name);
    if (!c.config.empty()) std::ofstream(dir / "config.txt", std::ios::binary) << c.config;
    FakePort port;
    FakeWatch watch;
    platform::ManualScheduler timers;
    std::vector<std::string> log;
    StationSettings s = StationFixture::Settings(dir);
    c.change(s);
    Recorder recorder(s, StandingServices(port, timers, watch, log));
    recorder.Start();
    recorder.Stop();
    std::string line = c.line;
    for (size_t at = line.find("DIR"); at != std::string::npos; at = line.find("DIR", at))
      line.replace(at, 3, dir.string());
    ASSERT_FALSE(log.empty()) << c.name;
    EXPECT_EQ(log.front(), line) << c.name;
  }
}

TEST(RecorderTest, TheLogTellsADropOfTheTimingQualityBelow50AndItsEnd) {
  StationFixture f("timing_drop", WithArchive);
  f.recorder.Start();
  f.Feed(SecondsFrom(0, 3));
  // A second that lost five of its blocks on the line: its samples' time is not sure.
  Bytes cut = SecondsFrom(3, 1);
  const auto block = std::find(cut.begin() + 200, cut.end(), uint8_t{0x80});
  cut.erase(block, block + 5 * 13);
  f.Feed(cut);
  f.Feed(SecondsFrom(4, 3));
  f.recorder.Stop();
  // The timing rule dates the second's blocks as it can; whatever it decides, what the archive
  // holds is told: the stretch of low quality and the blocks missing at its end.
  EXPECT_EQ(LossLines(f.log),
            (std::vector<std::string>{
                "timing quality below 50 in XX.TEST..EHZ,EHN,EHE from 2026-12-15 12:00:03 UTC (20)",
                "gap in XX.TEST..EHZ,EHN,EHE: 0.05 s from 2026-12-15 12:00:03.95 UTC",
                "timing quality 50 or more again in XX.TEST..EHZ,EHN,EHE from 2026-12-15 12:00:04 "
                "UTC: below 50 for 1 s from 2026-12-15 12:00:03 UTC"}));
}

TEST(RecorderTest, ARecordingMovedAsideOnAFullDiskIsCompletedAndArchivedAtTheNextStart) {
  const fs::path dir = acquisition::testing::FreshDir("station_set_aside");
  sim::Simulator simulator{sim::SimOptions{}};
  {
    // A run that was killed: what it synced stays, under the name a later start moved it to
    // when it could not complete it (the disk was full).
    StationFixture f("set_aside_run");
    f.recorder.Start();
    f.Feed(Seconds(simulator, 3));
    f.timers.RunWaiting();
    fs::copy_file(f.dir / "streamdat.bin", dir / "streamdat-1.bin");
  }
  FakePort port;
  FakeWatch watch;
  platform::ManualScheduler timers;
  std::vector<std::string> log;
  StationSettings s = StationFixture::Settings(dir);
  s.SdsDir = dir / "sds";
  s.Sds.Codes.Station = "TEST";
  Recorder recorder(s, StandingServices(port, timers, watch, log));
  recorder.Start();
  recorder.Stop();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "Unfinished recording streamdat-1.bin completed as 12151200.000");
  EXPECT_EQ(log[1], "SDS archive: what it lacked of 12151200.000 is in it now (5 files)");
  EXPECT_FALSE(fs::exists(dir / "streamdat-1.bin"));
  EXPECT_TRUE(fs::exists(dir / "sds/2026/XX/TEST/EHZ.D/XX.TEST..EHZ.D.2026.349"));
}

}  // namespace
}  // namespace kuvo::station
