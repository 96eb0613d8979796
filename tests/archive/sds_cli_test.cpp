// kuvo mseed when the archive is shared or short of room: converters side by side write every
// sample once, a full disk is told stream by stream, an earlier recording goes in in time order
// with sequence numbers that go on, other values for a time the archive holds are refused, no
// day file is written through a symbolic link, --out never replaces a file, and a failure that
// writes nothing leaves no folder behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "archive/sds_archive.h"
#include "recording_fixture.h"
#include "tests/common/shell_command.h"

namespace kuvo::archive {
namespace {

using namespace testing;

const std::string kStation = " --station K017";

// Each day file holds its records in time order, numbered on from `first`.
void ExpectInOrderAndNumbered(const fs::path& root, int32_t first = 1) {
  const std::vector<fs::path> files = DayFiles(root);
  ASSERT_FALSE(files.empty()) << root;
  for (const fs::path& file : files) {
    const std::vector<ReadRecord> records = ReadMseed(file);
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].Sequence, first + static_cast<int32_t>(i)) << file << " record " << i;
      if (i == 0) continue;
      const ReadRecord& before = records[i - 1];
      EXPECT_GT(records[i].Start,
                before.Start + static_cast<Micros>(before.Samples.size() - 1) * before.Period)
          << file << " record " << i;
    }
  }
}

// The lines of kuvo mseed's stderr about one input.
std::vector<std::string> LinesOf(const std::string& err, const std::string& input) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("kuvo mseed: " + input + ": ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

class SdsCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) /
          ("sds." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // A capture of simulated recorder 017 with its header block.
  Truth Capture(const std::string& name, int32_t channels, int32_t rate, const char* start,
                int32_t seconds, uint64_t seed) {
    sim::SimOptions o = Sim(channels, rate, start, seed);
    o.Header = true;
    return WriteCapture(o, seconds, dir / name);
  }
  fs::path dir;
};

TEST_F(SdsCliTest, ConvertersSideBySideWriteEverySampleOnce) {
  // Over midnight, so that each converter writes several day files of each stream.
  Capture("a.bin", 3, 800, "2026-06-30T23:59:30", 30, 1);
  Capture("b.bin", 3, 800, "2026-07-01T00:00:00", 30, 2);
  Capture("c.bin", 3, 800, "2026-07-01T00:00:30", 30, 3);
  ASSERT_EQ(Kuvo(dir, "mseed a.bin b.bin c.bin --sds reference" + kStation).Status, 0);
  const std::vector<Sample> expected = Samples(dir / "reference");

  // A converter waits for the lock of a day file it needs.
  ASSERT_EQ(Kuvo(dir, "mseed a.bin --sds sds" + kStation).Status, 0);
  const std::vector<fs::path> days = DayFiles(dir / "sds");
  ASSERT_FALSE(days.empty());
  const int held = ::open(days.front().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ::kuvo::testing::RunShell("cd '" + dir.string() + "' && (timeout 60 '" + KuvoProgram() +
                            "' mseed a.bin b.bin --sds sds" + kStation +
                            " 2>waited.txt; echo $? >waited.status) >/dev/null 2>&1 &");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(fs::exists(dir / "waited.status"));
  ::close(held);
  for (int i = 0; i < 200 && !fs::exists(dir / "waited.status"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ReadText(dir / "waited.status"), "0\n") << ReadText(dir / "waited.txt");

  // Three converters at once, the same recordings in the same and in the opposite order, into
  // a new archive and into one that holds some of them.
  for (const char* archive : {"new", "sds"}) {
    SCOPED_TRACE(archive);
    const std::string sds = std::string(" --sds ") + archive + kStation;
    std::string command = "cd '" + dir.string() + "' && {";
    for (const char* inputs : {"a.bin b.bin c.bin", "a.bin b.bin c.bin", "c.bin b.bin a.bin"}) {
      command += " timeout 60 '" + KuvoProgram() + "' mseed " + inputs + sds + " 2>>err.txt &";
    }
    const auto all = ::kuvo::testing::RunShell(command + " wait %1 && wait %2 && wait %3; }");
    EXPECT_EQ(all.Status, 0) << ReadText(dir / "err.txt");
    EXPECT_EQ(Samples(dir / archive), expected);
    ExpectInOrderAndNumbered(dir / archive);
  }
}

// A small file system that fills up while a recording is converted.
class FullDisk {
 public:
  explicit FullDisk(const fs::path& at) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("kuvo-test", at.c_str(), "tmpfs", 0, "size=40k") == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~FullDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

TEST_F(SdsCliTest, AFullDiskIsToldForEveryStreamAndDayNotComplete) {
  const FullDisk disk(dir / "full");
  if (!disk.Mounted()) {
    GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << disk.Why()
                 << "); the test needs root";
  }
  Capture("small.bin", 3, 100, "2026-06-30T23:58:00", 3, 4);
  Capture("big.bin", 3, 100, "2026-06-30T23:59:30", 60, 5);
  ASSERT_EQ(Kuvo(dir, "mseed big.bin --sds reference" + kStation).Status, 0);

  const CommandResult r = Kuvo(dir, "mseed small.bin big.bin small.bin --sds full/sds" + kStation);
  EXPECT_EQ(r.Status, 1);
  // Every stream of big.bin that is not all there is named, with how far it got.
  std::map<std::string, std::string> incomplete;
  for (const std::string& line : LinesOf(r.Err, "big.bin")) {
    if (line.find(" not complete: ") == std::string::npos) continue;
    const size_t stream = line.find("XX.K017..");
    ASSERT_NE(stream, std::string::npos) << line;
    EXPECT_NE(line.find("No space left on device"), std::string::npos) << line;
    const size_t upTo = line.find("; written up to ");
    incomplete[line.substr(stream + 9, 3)] =
        upTo == std::string::npos ? "none" : line.substr(upTo + 16, line.size() - upTo - 20);
  }
  ASSERT_FALSE(incomplete.empty()) << r.Err;
  const Micros bigStart = FromCalendar({2026, 6, 30, 23, 59, 30, 0}).value();
  int partly = 0;
  for (const char* channel : {"EHZ", "EHN", "EHE", "LCE", "GNS"}) {
    SCOPED_TRACE(channel);
    std::vector<Sample> held = Samples(dir / "full" / "sds", channel);
    std::erase_if(held, [&](const Sample& s) { return s.Time < bigStart; });
    const std::vector<Sample> all = Samples(dir / "reference", channel);
    const auto told = incomplete.find(channel);
    if (told == incomplete.end()) {
      EXPECT_EQ(held, all);
      continue;
    }
    // What is there is what came first, up to the time told.
    ASSERT_LT(held.size(), all.size());
    EXPECT_TRUE(std::equal(held.begin(), held.end(), all.begin()));
    if (told->second == "none") {
      EXPECT_TRUE(held.empty());
    } else {
      ++partly;
      ASSERT_FALSE(held.empty());
      EXPECT_EQ(ReadableTime(held.back().Time), told->second);
    }
  }
  EXPECT_GT(partly, 0) << r.Err;
  // Each input has its own outcome: the second small.bin finds itself in the archive.
  std::vector<std::string> small = LinesOf(r.Err, "small.bin");
  std::erase_if(small, [](const std::string& line) { return line.find("GPS-timed") == line.npos; });
  ASSERT_EQ(small.size(), 2u) << r.Err;
  EXPECT_NE(small[1].find("all of it already in the archive"), std::string::npos) << small[1];

  // Nothing of a document that could not be written is left.
  {
    std::ofstream filler(dir / "full" / "filler", std::ios::binary);
    const std::string block(4096, '\0');
    for (int i = 0; i < 100 && filler.write(block.data(), 4096); ++i) {
    }
  }
  EXPECT_EQ(Kuvo(dir, "stationxml big.bin --out full/station.xml" + kStation).Status, 1);
  EXPECT_FALSE(fs::exists(dir / "full" / "station.xml"));
}

TEST_F(SdsCliTest, AnEarlierRecordingGoesInInTimeOrderNumberedOn) {
  Capture("a.bin", 3, 100, "2026-03-01T08:00:00", 10, 6);
  Capture("b.bin", 3, 100, "2026-03-01T08:00:20", 10, 7);
  Capture("c.bin", 3, 100, "2026-03-01T08:00:40", 10, 8);
  ASSERT_EQ(Kuvo(dir, "mseed a.bin b.bin c.bin --sds reference" + kStation).Status, 0);

  ASSERT_EQ(Kuvo(dir, "mseed b.bin --sds sds" + kStation).Status, 0);
  // Another writer numbered its records from 41.
  for (const fs::path& file : DayFiles(dir / "sds")) {
    std::string bytes = ReadText(file);
    for (size_t at = 0, n = 41; at < bytes.size(); at += 512, ++n) {
      const std::string number = std::to_string(1'000'000 + n).substr(1);
      bytes.replace(at, 6, number);
    }
    std::ofstream(file, std::ios::binary) << bytes;
  }
  ASSERT_EQ(Kuvo(dir, "mseed c.bin --sds sds" + kStation).Status, 0);  // appended
  ASSERT_EQ(Kuvo(dir, "mseed a.bin --sds sds" + kStation).Status, 0);  // merged in before
  EXPECT_EQ(Samples(dir / "sds"), Samples(dir / "reference"));
  ExpectInOrderAndNumbered(dir / "sds", 41);
  ExpectInOrderAndNumbered(dir / "reference");
}

TEST_F(SdsCliTest, OtherValuesForATimeTheArchiveHoldsAreAConflict) {
  Capture("a.bin", 1, 50, "2026-03-01T08:00:00", 10, 9);
  // Another recording of the same station and times: other samples.
  Capture("x.bin", 1, 50, "2026-03-01T08:00:05", 10, 10);
  const std::string options = " --sds sds --no-health" + kStation;
  ASSERT_EQ(Kuvo(dir, "mseed a.bin" + options).Status, 0);
  const std::vector<Sample> before = Samples(dir / "sds");
  ASSERT_EQ(Kuvo(dir, "mseed x.bin --sds x --no-health" + kStation).Status, 0);
  const std::vector<Sample> x = Samples(dir / "x");
  const auto overlap = static_cast<size_t>(std::count_if(
      x.begin(), x.end(), [&](const Sample& s) { return s.Time <= before.back().Time; }));
  ASSERT_GT(overlap, 200u);

  const CommandResult r = Kuvo(dir, "mseed x.bin" + options);
  EXPECT_EQ(r.Status, 1);
  // Told run by run from the first sample on; a sample that happens to have the same value
  // (the simulated signal is not all noise) is no conflict and ends a run.
  int64_t same = 0, told = 0;
  for (const Sample& s : x) {
    for (const Sample& b : before) same += b.Time == s.Time && b.Value == s.Value;
  }
  const std::vector<std::string> lines = LinesOf(r.Err, "x.bin");
  ASSERT_GE(lines.size(), 2u) << r.Err;
  EXPECT_EQ(
      lines[1].rfind("kuvo mseed: x.bin: XX.K017..SHZ at 2026-03-01 08:00:05 UTC: the archive "
                     "holds other values; ",
                     0),
      0u)
      << lines[1];
  for (const std::string& line : lines) {
    const size_t at = line.find("other values; ");
    if (at != std::string::npos) told += std::stoll(line.substr(at + 14));
  }
  EXPECT_EQ(told + same, static_cast<int64_t>(overlap)) << r.Err;
  // What the archive held stays; the times it did not hold are filled.
  std::vector<Sample> expected = before;
  expected.insert(expected.end(), x.begin() + static_cast<ptrdiff_t>(overlap), x.end());
  EXPECT_EQ(Samples(dir / "sds"), expected);
  ExpectInOrderAndNumbered(dir / "sds");
  // The same data again is no conflict.
  const CommandResult again = Kuvo(dir, "mseed a.bin" + options);
  EXPECT_EQ(again.Status, 0) << again.Err;
  EXPECT_NE(again.Err.find("all of it already in the archive"), std::string::npos) << again.Err;
}

TEST_F(SdsCliTest, FilesAreNeitherReplacedNorWrittenThroughALink) {
  // Recorders name their files without the year.
  fs::create_directories(dir / "2025");
  fs::create_directories(dir / "2026");
  Capture("2025/12151200.017", 1, 50, "2025-12-15T12:00:00", 3, 11);
  Capture("2026/12151200.017", 1, 50, "2026-12-15T12:00:00", 3, 12);
  const std::string both = "mseed 2025/12151200.017 2026/12151200.017 --out out" + kStation;
  ASSERT_EQ(Kuvo(dir, both).Status, 0);
  const std::vector<ReadRecord> first = ReadMseed(dir / "out/XX.K017..SHZ.12151200.017.mseed");
  const std::vector<ReadRecord> second = ReadMseed(dir / "out/XX.K017..SHZ.12151200.017-2.mseed");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(ToCalendar(first.front().Start).Year, 2025);
  EXPECT_EQ(ToCalendar(second.front().Start).Year, 2026);
  // Run again, it replaces nothing.
  const auto written = Snapshot(dir / "out");
  const CommandResult again = Kuvo(dir, both);
  EXPECT_EQ(again.Status, 1);
  EXPECT_NE(again.Err.find("kuvo mseed: 2025/12151200.017: out/XX.K017..SHZ.12151200.017.mseed "
                           "is there already: not replaced; nothing written"),
            std::string::npos)
      << again.Err;
  EXPECT_TRUE(Snapshot(dir / "out") == written);

  // A day file that is a link to a file elsewhere is not written through.
  ASSERT_EQ(Kuvo(dir, "mseed 2026/12151200.017 --sds sds --no-health" + kStation).Status, 0);
  const fs::path day = DayFiles(dir / "sds").at(0);
  std::ofstream(dir / "elsewhere.txt") << "not an archive\n";
  fs::remove(day);
  fs::create_symlink(dir / "elsewhere.txt", day);
  Capture("later.bin", 1, 50, "2026-12-15T12:00:10", 3, 13);
  const CommandResult linked = Kuvo(dir, "mseed later.bin --sds sds --no-health" + kStation);
  EXPECT_EQ(linked.Status, 1);
  EXPECT_NE(linked.Err.find("XX.K017..SHZ not complete: " + day.lexically_relative(dir).string() +
                            " is a symbolic link: not written through"),
            std::string::npos)
      << linked.Err;
  EXPECT_EQ(ReadText(dir / "elsewhere.txt"), "not an archive\n");
  EXPECT_TRUE(fs::is_symlink(day));

  // A command that fails without writing leaves no folder it made.
  std::ofstream(dir / "notes.txt") << "field notes\n";
  for (const char* failing : {"mseed notes.txt --out new/out", "mseed notes.txt --sds new/sds",
                              "mseed missing.017 --sds new/sds"}) {
    EXPECT_EQ(Kuvo(dir, failing).Status, 1) << failing;
    EXPECT_FALSE(fs::exists(dir / "new")) << failing;
  }
}

// Samples 0, 1, 2... of one stream at 50 sps written straight into an archive.
struct Writer {
  const StreamCode Code{"XX", "K017", "", "SHZ"};
  const Micros T0 = FromCalendar({2026, 3, 1, 8, 0, 0, 0}).value(), Period = 20'000;
  void operator()(SdsArchive& archive, int64_t first, int64_t n, int32_t value) const {
    PackSettings pack;
    pack.SplitAtMidnight = true;
    MseedTrace trace(Code, Period, pack, archive);
    for (int64_t i = first; i < first + n; ++i) trace.Append(T0 + i * Period, value++, {100, true});
    trace.Flush();
  }
};

TEST(SdsArchiveTest, AnEarlierInputTooLongForMemoryWaitsBesideTheDayFile) {
  const fs::path root = fs::path(::testing::TempDir()) / "sds.aside";
  fs::remove_all(root);
  const Writer write;
  SdsArchive archive(root, 1);  // no record waits in memory
  write(archive, 1000, 500, 0);
  EXPECT_TRUE(archive.EndInput().Complete());
  // An earlier input, its last 100 samples other values for times the archive holds.
  write(archive, 0, 1100, 5000);
  const WriteReport earlier = archive.EndInput();
  ASSERT_EQ(earlier.Conflicts.size(), 1u);
  EXPECT_EQ(earlier.Conflicts[0].First, write.T0 + 1000 * write.Period);
  EXPECT_EQ(earlier.Conflicts[0].Samples, 100);
  EXPECT_TRUE(earlier.Incomplete.empty());
  ExpectInOrderAndNumbered(root);
  const std::vector<Sample> held = Samples(root);
  ASSERT_EQ(held.size(), 1500u);
  for (size_t i = 0; i < held.size(); ++i) {
    ASSERT_EQ(held[i].Time, write.T0 + static_cast<Micros>(i) * write.Period) << i;
    ASSERT_EQ(held[i].Value,
              i < 1000 ? 5000 + static_cast<int32_t>(i) : static_cast<int32_t>(i) - 1000)
        << i;
  }
  // Nothing is left beside the day file.
  EXPECT_EQ(std::distance(fs::directory_iterator(DayFiles(root).at(0).parent_path()), {}), 1);
}

TEST(SdsArchiveTest, AnInputsOwnOverlapGoesInAndAnotherInputsIsAConflict) {
  const fs::path root = fs::path(::testing::TempDir()) / "sds.own";
  fs::remove_all(root);
  const Writer write;
  const Micros t0 = write.T0, period = write.Period;
  // A station's run whose timing rule dated samples 50 to 99 twice: both go in, as they came.
  SdsArchive archive(root);
  archive.WriteThrough();
  write(archive, 0, 100, 0);
  write(archive, 50, 100, 1000);
  EXPECT_TRUE(archive.EndInput().Complete());
  const std::vector<ReadRecord> records = ReadMseed(DayFiles(root).at(0));
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].Sequence, static_cast<int32_t>(i + 1));
    if (i > 0) {
      EXPECT_GE(records[i].Start, records[i - 1].Start);
    }
  }
  EXPECT_EQ(Samples(root).size(), 200u);
  // The next run holds other values for 100 to 149.
  write(archive, 100, 100, 5000);
  const WriteReport next = archive.EndInput();
  ASSERT_EQ(next.Conflicts.size(), 1u);
  EXPECT_EQ(next.Conflicts[0].First, t0 + 100 * period);
  EXPECT_EQ(next.Conflicts[0].Samples, 50);
  EXPECT_EQ(Samples(root).size(), 250u);
}

}  // namespace
}  // namespace kuvo::archive
