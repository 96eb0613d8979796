// The timing audit: simulated recordings whose every sample tells its own index (the counter
// signal), damaged as a serial line, a card, a GPS receiver or a station's life damage them,
// converted by kuvo mseed into an SDS archive, or filed live by kuvo record's archive fed at the
// line's pace, and read back with libmseed. Every sample must lie within half a sample of the
// time the recorder took it, or in a record flagged "time tag questionable" with a timing
// quality below 50; where the stream holds the evidence to place it, within half a sample; a
// record that claims a locked clock must be right; no sample may appear twice, and none may be
// lost beyond those the damage destroyed. At the end the binary prints a table of the fault
// kinds with the largest error among unflagged samples and the flags seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>

#include "audit_cases.h"
#include "audit_stream.h"
#include "recording_fixture.h"
#include "stream/block_decoder.h"
#include "stream/gps_time.h"

namespace kuvo::archive {
namespace {

using namespace testing;
using namespace audit;

// What the audit found for one fault kind: a row of the table.
struct Row {
  std::string Name;
  bool Exact = false;
  int Status = 0;
  Finding Found;
  int64_t WrongFlags = 0;
  std::string FirstFailure;

  std::string Verdict() const {
    std::string v;
    const auto add = [&](int64_t n, const char* what) {
      if (n > 0) v += (v.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    add(Exact ? Found.Beyond : Found.Unflagged, Exact ? "off" : "off unflagged");
    add(Found.LockedOff, "off and locked");
    add(WrongFlags, "wrong flags");
    add(Found.Duplicates, "twice");
    add(Found.Lost, "lost");
    add(Found.Extra, "unknown");
    if (Status != 0) v += (v.empty() ? "" : ", ") + std::string("exit ") + std::to_string(Status);
    return v.empty() ? "ok" : "FAIL: " + v;
  }
};

std::vector<Row>& Table() {
  static std::vector<Row> rows;
  return rows;
}

Bytes ReadBytes(const fs::path& file) {
  const std::string text = ReadText(file);
  return Bytes(text.begin(), text.end());
}

class TimingAudit : public ::testing::TestWithParam<AuditCase> {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("audit." + GetParam().Name);
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // The files kuvo mseed converts: the capture, or the data files recorded from it.
  std::vector<std::string> Inputs(const AuditCase& c, AuditStream& stream) {
    if (c.Setup) c.Setup(stream);
    stream.Generate(c.Seconds);
    Bytes bytes = stream.Data();
    if (c.Damage) c.Damage(bytes);
    std::ofstream(dir / "capture.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (c.FileTimeAfter != 0) {
      const int64_t at = StartSecond(c.Options) + c.Seconds + c.FileTimeAfter;
      EXPECT_EQ(std::system(("touch -d @" + std::to_string(at) + " '" +
                             (dir / "capture.bin").string() + "'")
                                .c_str()),
                0);
    }
    if (c.Via == Path::kCapture) return {"capture.bin"};
    if (c.Via != Path::kViewer) {
      // Whole-capture damage goes to the station as it is: the bytes' times stay those of the
      // blocks around them.
      std::vector<Micros> sent = stream.Sent();
      sent.resize(bytes.size(), sent.empty() ? 0 : sent.back());
      StationFeed feed;
      feed.Dir = dir;
      feed.SaveStream = c.Via == Path::kStation;
      feed.ClockError = c.ClockError;
      const std::vector<std::string> files = FeedStation(feed, bytes, sent);
      EXPECT_TRUE(c.Via == Path::kStationLive || !files.empty());
      return c.Via == Path::kStationLive ? std::vector<std::string>{"capture.bin"} : files;
    }
    const CommandResult r = Kuvo(dir, "decode capture.bin --save-stream --json " + c.Decode);
    EXPECT_EQ(r.Status, 0) << r.Err;
    std::vector<std::string> files;
    const std::string key = "\"data_file\": \"";
    for (size_t at = r.Out.find(key); at != std::string::npos; at = r.Out.find(key, at + 1)) {
      const size_t from = at + key.size();
      files.push_back(r.Out.substr(from, r.Out.find('"', from) - from));
    }
    EXPECT_FALSE(files.empty()) << r.Out;
    return files;
  }
  fs::path dir;
};

TEST_P(TimingAudit, EverySampleOnTimeOrFlagged) {
  const AuditCase& c = GetParam();
  Row row;
  row.Name = c.Name;
  row.Exact = c.Exact;
  AuditStream stream(c.Options);
  const std::vector<std::string> inputs = Inputs(c, stream);
  std::vector<SampleBits> sent;
  for (const std::string& input : inputs) {
    AddSentIndices(ReadBytes(dir / input), c.Options.ChannelCount, sent);
  }
  if (c.Name.starts_with("noise_only")) {
    for (SampleBits& channel : sent) channel.clear();
  } else if (c.Name.starts_with("noise")) {
    // Random bytes make blocks of the right length now and then: none was the recorder's.
    for (SampleBits& channel : sent) {
      for (size_t n = 0; n < channel.size(); ++n) {
        const auto second = static_cast<int64_t>(n) / c.Options.SampleRate;
        if (!(second < 20 || (second >= 50 && second < c.Seconds))) channel[n] = false;
      }
    }
  }
  CommandResult r;
  r.Status = 0;
  if (c.Via != Path::kStationLive) {
    std::string args = "mseed --sds sds --station K017";
    for (const std::string& input : inputs) args += " '" + input + "'";
    r = Kuvo(dir, args);
  }
  row.Status = r.Status;
  const fs::path archive = dir / (c.Via == Path::kStationLive ? "live" : "sds");
  row.Found = Audit(archive, stream, sent);
  const Finding& f = row.Found;

  // The flags claim no more than is known.
  for (const auto& [n, flags] : f.Channel1) {
    const bool questionable = (flags.QualityFlags & 0x80) != 0;
    const bool counted = n < c.CountedUntil * c.Options.SampleRate;
    if ((c.FullQuality && (flags.Quality != 100 || !flags.Locked || questionable)) ||
        (c.Untrusted && (flags.Quality >= 50 || flags.Locked)) ||
        (counted && (flags.Quality > 50 || flags.Locked))) {
      if (row.WrongFlags++ == 0) {
        row.FirstFailure = "sample " + std::to_string(n) + ": TQ " + std::to_string(flags.Quality) +
                           (questionable ? " questionable" : "") + (flags.Locked ? " locked" : "");
      }
    }
  }
  Table().push_back(row);

  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(c.Exact ? f.Beyond : f.Unflagged, 0)
      << (c.Exact ? "off by more than half a sample" : "off and not flagged")
      << ", first off unflagged: " << f.FirstOff;
  EXPECT_EQ(f.LockedOff, 0) << "clock locked but off";
  EXPECT_EQ(row.WrongFlags, 0) << "flags claim more than is known, first: " << row.FirstFailure;
  EXPECT_EQ(f.Duplicates, 0) << "samples archived twice";
  EXPECT_EQ(f.Lost, 0) << "samples sent but not archived";
  EXPECT_EQ(f.Extra, 0) << "samples that were never sent";
  if (c.Check) c.Check(f, c);
}

// The simulator's side of the audit: the counter tells each sample its index, across the
// 24-bit wrap, and the faults at given seconds land where they are asked for.
TEST(TimingAuditSimulator, TheCounterTellsEverySampleItsIndex) {
  sim::SimOptions o = Counter();
  o.SampleRate = 800;
  const Bytes bytes = sim::Simulator(o).Generate(2);
  int64_t next = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != 0x80 && bytes[i] != stream::kSecondMarkLead) continue;
    for (int32_t c = 0; c < 3; ++c) {
      ASSERT_EQ(
          sim::CounterIndex(stream::DecodeSample(&bytes[i + 1 + 4 * static_cast<size_t>(c)]), c),
          next);
    }
    ++next;
  }
  EXPECT_EQ(next, 1600);
  for (const int64_t n : {int64_t{5'592'405}, int64_t{5'592'406}, (int64_t{1} << 24) - 1}) {
    for (int32_t c = 0; c < 3; ++c) {
      const int32_t wrapped =
          static_cast<int32_t>(static_cast<uint32_t>((3 * n + c) & 0xFFFFFF) << 8) >> 8;
      EXPECT_EQ(sim::CounterIndex(wrapped, c), n) << n << " " << c;
    }
  }
}

TEST(TimingAuditSimulator, FaultsAtGivenSeconds) {
  sim::SimOptions o = Counter();
  o.FixMode = '9';
  o.Satellites = 0;
  o.OffsetFlag = '0';
  o.Fault.LostSeconds = {1};
  o.Fault.NoTimeMessageAt = {2};
  o.Fault.GpsOffFrom = 3;
  o.Fault.GpsOffTo = 4;
  o.Fault.WrongTimeAt = 4;
  o.Fault.WrongTimeBy = 365 * 86'400;
  const Bytes bytes = sim::Simulator(o).Generate(5);
  std::vector<std::string> gps;
  int32_t marks = 0, shifts = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    marks += bytes[i] == stream::kSecondMarkLead;
    shifts += bytes[i] == 0xB0;
    if (bytes[i] == 0xA0)
      gps.emplace_back(bytes.begin() + static_cast<ptrdiff_t>(i) + 1,
                       bytes.begin() + static_cast<ptrdiff_t>(i) + 77);
  }
  EXPECT_EQ(marks, 4);        // second 1 lost
  EXPECT_EQ(shifts, 4);       // sent without GPS as well
  ASSERT_EQ(gps.size(), 3u);  // seconds 0, 2 and 4
  // Fix mode, satellites and offset flag at positions 63, 64-65 and 66 of the block.
  EXPECT_EQ(gps[0].substr(39, 12) + gps[0].substr(62, 4),
            ">RTM12000000"
            "9000");
  EXPECT_EQ(gps[1].substr(39, 4), ">RXX");
  EXPECT_EQ(gps[2].substr(39, 10) + gps[2].substr(52, 8),
            ">RTM120004"
            "15122027");
}

// The audit's own stream: each sample's true time with drift and a leap second, edits in their
// second, and each byte sent when its block was sampled.
TEST(TimingAuditStream, TrueTimesEditsAndSendingTimes) {
  sim::SimOptions o = Counter("2026-12-31T23:59:58", 50, 1);
  AuditStream a(o);
  a.Drift(1, 3, 1e-3);
  a.Edit = [](int64_t s, SecondBytes& b) {
    if (s == 3) b.EraseBlock(10);
  };
  a.Generate(4);
  const Micros t0 = StartTime(o);
  EXPECT_EQ(a.Truth(0), t0);
  EXPECT_EQ(a.Truth(50 + 25), t0 + 1'500'000 + 500);  // half a second into the drift
  EXPECT_EQ(a.Truth(100), t0 + 2'000'000 + 1000);     // still drifting
  EXPECT_EQ(a.Truth(150), t0 + 3'000'000);            // on time again
  const auto indices = SentIndices(a.Data(), 1);
  EXPECT_EQ(std::count(indices[0].begin(), indices[0].end(), true), 199);
  EXPECT_FALSE(indices[0][160]);
  ASSERT_EQ(a.Sent().size(), a.Data().size());
  EXPECT_TRUE(std::is_sorted(a.Sent().begin(), a.Sent().end()));

  // Across a leap second every second after it is labelled a second earlier, and the GPS block
  // of the leap second says 23:59:60, with its checksum right.
  AuditStream leap(o);
  leap.LeapSecond(2);
  leap.Generate(4);
  EXPECT_EQ(leap.Truth(100), t0 + 2'000'000);  // 23:59:60 is the instant of 00:00:00
  EXPECT_EQ(leap.Truth(150), t0 + 2'000'000);
  const std::string text = AsLeapSecond(GpsText(o, StartSecond(o) + 1));
  EXPECT_EQ(text.substr(43, 6), "235960");
  EXPECT_EQ(text.substr(73, 2), stream::TaipChecksum(text.substr(39, 34)));
}

INSTANTIATE_TEST_SUITE_P(Faults, TimingAudit, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.Name; });

// The table of the fault kinds that ran, for the notes on timing.
class TablePrinter : public ::testing::Environment {
 public:
  void TearDown() override {
    if (Table().empty()) return;
    std::printf(
        "\n| fault kind | exact | samples | largest unflagged error ms | largest error ms | "
        "flagged samples | TQ seen | questionable records | clock-locked records | verdict |\n"
        "|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Row& r : Table()) {
      const Finding& f = r.Found;
      std::string qualities;
      for (int q : f.Qualities) qualities += (qualities.empty() ? "" : ",") + std::to_string(q);
      std::printf("| %s | %s | %lld | %.3f | %.3f | %lld | %s | %lld/%lld | %lld/%lld | %s |\n",
                  r.Name.c_str(), r.Exact ? "yes" : "no", static_cast<long long>(f.Samples),
                  static_cast<double>(f.LargestUnflagged) / 1000.0,
                  static_cast<double>(f.LargestError) / 1000.0, static_cast<long long>(f.Flagged),
                  qualities.c_str(), static_cast<long long>(f.QuestionableRecords),
                  static_cast<long long>(f.Records), static_cast<long long>(f.LockedRecords),
                  static_cast<long long>(f.Records), r.Verdict().c_str());
    }
    std::printf("\nFirst failing sample of each fault kind:\n");
    for (const Row& r : Table()) {
      const std::string first = !r.Found.FirstOff.empty() ? r.Found.FirstOff : r.FirstFailure;
      if (!first.empty()) std::printf("- %s: %s\n", r.Name.c_str(), first.c_str());
    }
    std::fflush(stdout);
  }
};
const auto* const kTablePrinter = ::testing::AddGlobalTestEnvironment(new TablePrinter);

}  // namespace
}  // namespace kuvo::archive
