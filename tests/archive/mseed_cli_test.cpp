// kuvo mseed end to end on simulated recordings (kuvo sim -> kuvo decode --save-stream): the
// samples read back from the miniSEED are those of kuvo decode --samples, each at the time the
// simulated recorder sampled it, with the timing flags of its second; mseed2sac reads every
// file alike; an SDS archive splits at midnight and takes the same recording only once.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "archive/sds_archive.h"
#include "recording_fixture.h"

namespace kuvo::archive {
namespace {

using namespace testing;

struct Case {
  const char* Name;
  sim::SimOptions Options;
  int32_t Seconds;
  std::string DecodeOptions;      // how the viewer recorded it
  std::string MseedOptions = "";  // how it is converted
  // No GPS at all: dated from the header's start (the PC clock at START), quality 0.
  bool HeaderTime = false;
  // The recording began before GPS time was known and GPS came after its first write: the
  // viewer's back-dated GPS block may date the first mark (when it agrees with the first time
  // message the recorder sent).
  bool BackDated = false;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  {
    // Late GPS lock, recorded with the placeholder at its head, then New Year.
    Case c{"late lock, New Year", Sim(1, 50, "2026-12-31T23:59:50", 1), 14, "--plot-seconds 2"};
    c.Options.Header = true;
    c.Options.GpsLockAfter = 4;
    c.BackDated = true;
    cases.push_back(c);
  }
  {
    // Lost, short and overlong blocks and missing time messages at 800 sps over midnight.
    Case c{"faults at midnight", Sim(3, 800, "2026-06-30T23:59:57", 3), 6, ""};
    c.Options.Header = true;
    c.Options.Fault.LostByte = 0.002;
    c.Options.Fault.ShortBlock = 0.002;
    c.Options.Fault.ExtraByte = 0.002;
    c.Options.Fault.GpsWithoutTm = 0.3;
    cases.push_back(c);
  }
  {
    // Whole seconds lost: second errors, gaps of a second.
    Case c{"lost seconds", Sim(3, 50, "2026-03-01T08:00:00", 11), 20, ""};
    c.Options.Header = true;
    c.Options.Fault.MissingSecond = 0.15;
    cases.push_back(c);
  }
  {
    Case c{"one channel at 800 sps", Sim(1, 800, "2026-03-01T08:00:00", 5), 4, ""};
    c.Options.Header = true;
    c.Options.Fault.GpsWithoutTm = 0.5;
    c.Options.Fault.ShortBlock = 0.01;
    cases.push_back(c);
  }
  {
    // The GPS never locks: the viewer dated the recording by the PC clock.
    Case c{"no GPS", Sim(3, 50, "2026-05-01T10:00:00", 2), 6,
           "--channels 3 --rate 50 --no-ext-header --start-clock 2026-05-01T10:00:00"};
    c.Options.GpsLockAfter = 1000;
    c.HeaderTime = true;
    c.MseedOptions = " --station HUT";  // the viewer's header has no recorder number
    cases.push_back(c);
  }
  return cases;
}

// The files of a stream in a folder of --out, or all day files of an SDS archive, in order.
std::vector<fs::path> StreamFiles(const fs::path& dir, const std::string& channel) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.find("." + channel + ".") != std::string::npos) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<ReadRecord> ReadStream(const fs::path& dir, const std::string& channel) {
  std::vector<ReadRecord> records;
  for (const fs::path& f : StreamFiles(dir, channel)) {
    for (ReadRecord& r : ReadMseed(f)) records.push_back(std::move(r));
  }
  return records;
}

class MseedCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir =
        fs::path(::testing::TempDir()) /
        ("archive." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // Records a simulated capture as the viewer does; returns the data file's name.
  std::string Record(const Case& c, Truth& truth) {
    truth = WriteCapture(c.Options, c.Seconds, dir / "capture.bin");
    const CommandResult r = Kuvo(dir, "decode capture.bin --save-stream --json " + c.DecodeOptions);
    EXPECT_EQ(r.Status, 0) << r.Err;
    const size_t at = r.Out.find("\"data_file\": \"");
    EXPECT_NE(at, std::string::npos) << r.Out;
    return at == std::string::npos ? "" : r.Out.substr(at + 14, r.Out.find('"', at + 14) - at - 14);
  }
  fs::path dir;
};

TEST_F(MseedCliTest, SamplesTimesAndFlagsAsTheRecorderSampledThem) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    Truth truth;
    const std::string file = Record(c, truth);
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(Kuvo(dir, "decode " + file + " --samples samples.txt").Status, 0);
    const std::vector<std::vector<int32_t>> rows = ReadSamples(dir / "samples.txt");
    ASSERT_EQ(rows.size(), truth.Times.size());

    const CommandResult r = Kuvo(dir, "mseed " + file + " --out out" + c.MseedOptions);
    ASSERT_EQ(r.Status, 0) << r.Err;
    // An SDS archive takes the same samples, the recording's own overlaps (where its faults
    // make the timing rule date a stretch twice) too: no conflict with itself.
    const CommandResult sds = Kuvo(dir, "mseed " + file + " --sds sds" + c.MseedOptions);
    ASSERT_EQ(sds.Status, 0) << sds.Err;
    EXPECT_EQ(r.Err.find("no GPS time") != std::string::npos, c.HeaderTime) << r.Err;
    const Micros headerStart = truth.Times.front();
    const char components[] = "ZNE";
    for (int32_t ch = 0; ch < c.Options.ChannelCount; ++ch) {
      const char band = c.Options.SampleRate == 50 ? 'S' : 'D';
      const std::string channel =
          std::string{band, 'H', c.Options.ChannelCount == 1 ? 'Z' : components[ch]};
      const std::vector<ReadRecord> records = ReadStream(dir / "out", channel);
      size_t i = 0;
      for (const ReadRecord& rec : records) {
        for (size_t k = 0; k < rec.Samples.size(); ++k, ++i) {
          ASSERT_LT(i, rows.size());
          ASSERT_EQ(rec.Samples[k], rows[i][static_cast<size_t>(ch)]) << channel << " sample " << i;
          const Micros time = rec.Start + static_cast<Micros>(k) * rec.Period;
          // Without GPS the recording starts at the header's time; the seconds count from there.
          ASSERT_EQ(time, c.HeaderTime ? headerStart + static_cast<Micros>(i) * rec.Period
                                       : truth.Times[i])
              << channel << " sample " << i;
          uint8_t quality = c.HeaderTime ? 0 : truth.Quality[i];
          if (c.BackDated && truth.Times[i] < headerStart + kMicrosPerSecond &&
              rec.TimingQuality == 100) {
            quality = 100;
          }
          ASSERT_EQ(rec.TimingQuality, quality) << channel << " sample " << i;
          ASSERT_EQ(rec.ClockLocked, quality >= 90) << channel << " sample " << i;
          // The header's start time is the clock of the computer that wrote it, not GPS time:
          // its samples may be off by anything, and say so.
          ASSERT_EQ(rec.QualityFlags, c.HeaderTime ? 0x80 : 0) << channel << " sample " << i;
        }
      }
      EXPECT_EQ(i, rows.size()) << channel;
      std::vector<std::pair<Micros, int32_t>> converted, archived;
      for (const ReadRecord& rec : records) {
        for (size_t k = 0; k < rec.Samples.size(); ++k) {
          converted.emplace_back(rec.Start + static_cast<Micros>(k) * rec.Period, rec.Samples[k]);
        }
      }
      for (const Sample& sample : Samples(dir / "sds", channel)) {
        archived.emplace_back(sample.Time, sample.Value);
      }
      std::sort(converted.begin(), converted.end());
      std::sort(archived.begin(), archived.end());
      EXPECT_EQ(archived, converted) << channel;

      // An independent reader: mseed2sac finds the same continuous stretches.
      std::vector<SacTrace> expected;
      for (const ReadRecord& rec : records) {
        if (!expected.empty() &&
            expected.back().Start + expected.back().Samples * rec.Period == rec.Start) {
          expected.back().Samples += static_cast<int64_t>(rec.Samples.size());
        } else {
          expected.push_back({rec.Start, static_cast<int64_t>(rec.Samples.size())});
        }
      }
      std::sort(expected.begin(), expected.end());
      std::string log;
      const std::vector<fs::path> files = StreamFiles(dir / "out", channel);
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(Mseed2Sac(files[0], dir / "sac", log), expected) << log;
      EXPECT_EQ(log.find("different"), std::string::npos) << log;
    }
  }
}

TEST_F(MseedCliTest, AnSdsArchiveSplitsAtMidnightAndTakesEachRecordingOnce) {
  // Two recordings one after the other, the first over midnight.
  Case first{"before", Sim(3, 100, "2026-06-30T23:59:58", 7), 4, "--plot-seconds 1"};
  Case second{"after", Sim(3, 100, "2026-07-01T00:00:02", 8), 3, "--plot-seconds 1"};
  first.Options.Header = second.Options.Header = true;
  Truth truth;
  const std::string a = Record(first, truth);
  fs::rename(dir / a, dir / "a.017");
  const std::string b = Record(second, truth);
  fs::rename(dir / b, dir / "b.017");

  ASSERT_EQ(Kuvo(dir, "mseed a.017 --sds sds").Status, 0);
  for (const char* channel : {"EHZ", "LCE"}) {
    const std::vector<fs::path> days = StreamFiles(dir / "sds", channel);
    ASSERT_EQ(days.size(), 2u) << channel;
    EXPECT_EQ(days[0].filename().string(), std::string("XX.K017..") + channel + ".D.2026.181");
    EXPECT_EQ(days[1].filename().string(), std::string("XX.K017..") + channel + ".D.2026.182");
    // No record reaches over midnight.
    const Micros midnight = FromCalendar({2026, 7, 1, 0, 0, 0, 0}).value();
    for (size_t d = 0; d < days.size(); ++d) {
      for (const ReadRecord& r : ReadMseed(days[d])) {
        const Micros last = r.Start + static_cast<Micros>(r.Samples.size() - 1) * r.Period;
        EXPECT_TRUE(d == 0 ? last < midnight : r.Start >= midnight) << days[d];
      }
    }
  }

  // The same recording again changes nothing; the next one is appended, seamlessly.
  const auto once = Snapshot(dir / "sds");
  const CommandResult again = Kuvo(dir, "mseed a.017 --sds sds");
  EXPECT_EQ(again.Status, 0);
  EXPECT_NE(again.Err.find("already in the archive"), std::string::npos) << again.Err;
  EXPECT_TRUE(Snapshot(dir / "sds") == once);
  ASSERT_EQ(Kuvo(dir, "mseed b.017 --sds sds").Status, 0);
  const auto both = Snapshot(dir / "sds");
  ASSERT_EQ(Kuvo(dir, "mseed b.017 a.017 --sds sds").Status, 0);
  EXPECT_TRUE(Snapshot(dir / "sds") == both);

  std::vector<Micros> times;
  for (const ReadRecord& r : ReadStream(dir / "sds", "EHN")) {
    for (size_t k = 0; k < r.Samples.size(); ++k)
      times.push_back(r.Start + static_cast<Micros>(k) * r.Period);
  }
  ASSERT_EQ(times.size(), 700u);
  for (size_t i = 1; i < times.size(); ++i) ASSERT_EQ(times[i] - times[i - 1], 10'000) << i;
}

TEST_F(MseedCliTest, BadInputIsNamedAndWhatCameBeforeIsWritten) {
  Case c{"input", Sim(3, 50, "2026-12-15T12:00:00", 4), 3, ""};
  c.Options.Header = true;
  Truth truth;
  const std::string good = Record(c, truth);
  // The recorder restarted with other settings in the middle of a recording.
  std::string changed = ReadText(dir / good);
  changed.resize(changed.size() - 57);  // without its end block
  changed += "\xF0MOLV_V=V2.1k;DEV_NO=017;P_AMPL=16;CH_NUM=1;S_RATE=50;\x90\x01\x01\x01\x01\x80";
  std::ofstream(dir / "changed.017", std::ios::binary) << changed;
  std::ofstream(dir / "notes.txt") << "field notes, not a recording\n";

  const CommandResult r = Kuvo(dir, "mseed notes.txt changed.017 " + good + " --out out");
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(
      r.Err.find(
          "notes.txt: not a KUVO recording: no header block and no data block; nothing written"),
      std::string::npos)
      << r.Err;
  EXPECT_NE(r.Err.find("changed.017: a header block at byte"), std::string::npos) << r.Err;
  EXPECT_NE(
      r.Err.find("changes the recording from 3 channels at 50 sps, gain 16 to 1 channel at 50 sps, "
                 "gain 16; written up to 2026-12-15 12:00:02.98 UTC"),
      std::string::npos)
      << r.Err;
  EXPECT_EQ(ReadText(dir / "changed.017"), changed);
  // Everything before the change is there, and the good recording is converted whole.
  size_t samples = 0;
  for (const ReadRecord& rec : ReadMseed(dir / "out" / "XX.K017..SHZ.changed.017.mseed"))
    samples += rec.Samples.size();
  EXPECT_EQ(samples, truth.Times.size());
  EXPECT_TRUE(fs::exists(dir / "out" / ("XX.K017..SHZ." + good + ".mseed")));

  EXPECT_EQ(Kuvo(dir, "info changed.017").Status, 1);
  EXPECT_EQ(Kuvo(dir, "mseed " + good + " --out out --components ZN").Status, 1);
  for (const char* usage :
       {"mseed ", "mseed x.017", "mseed x.017 --out a --sds b", "mseed x.017 --out a --network ../",
        "mseed x.017 --out a --record-length 1000", "info", "stationxml x.017 --latitude 1"}) {
    EXPECT_EQ(Kuvo(dir, usage).Status, 2) << usage;
  }
}

}  // namespace
}  // namespace kuvo::archive
