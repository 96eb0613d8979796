// The timing audit: simulated recordings whose every sample tells its own index (the counter
// signal), damaged as a serial line, a card or a GPS receiver damages them, converted by
// kuvo mseed into an SDS archive and read back with libmseed. Every sample must lie within half
// a sample of the time the recorder took it, or in a record flagged "time tag questionable"
// with a timing quality below 50; a record that claims a locked clock must be right; no sample
// may appear twice, and none may be lost beyond those the damage destroyed. At the end the
// binary prints a table of the fault kinds with the largest error and the flags seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>

#include "../acquisition/run_fixture.h"
#include "recording_fixture.h"
#include "station/recorder.h"
#include "stream/block_decoder.h"

namespace kuvo::archive {
namespace {

using namespace testing;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kQuestionable = 0x80;  // data quality flags: time tag questionable

// How the recording reaches the archive.
enum class Path {
  kCapture,      // kuvo mseed on the capture
  kViewer,       // recorded by kuvo decode --save-stream, its data file converted
  kStation,      // recorded by the station recorder (files rolled at midnight), its files converted
  kStationLive,  // the station recorder's live archive
};

struct AuditCase {
  std::string Name;
  // The stream holds the evidence to date every sample right (a single fault inside a second,
  // lost seconds whose PV messages tell the time): within half a sample, flagged or not.
  bool Exact = false;
  int32_t Seconds = 30;
  sim::SimOptions Options;
  std::function<void(Bytes&)> Damage;  // byte faults on the capture
  Path Via = Path::kCapture;
  std::string Decode;        // kuvo decode's options for Path::kViewer
  bool FullQuality = false;  // every record TQ 100, clock locked, nothing questionable
  bool Untrusted = false;    // no time message is a fix: every record below TQ 50, not locked
  int32_t CountedUntil = 0;  // the seconds before it had no time message: TQ 50 at most
};

void PrintTo(const AuditCase& c, std::ostream* out) {
  *out << c.Name;
}

// The byte offset of the k-th data block of the capture's s-th second (k = 0: its mark).
size_t BlockAt(const Bytes& b, int32_t second, int32_t k) {
  int32_t marks = -1, blocks = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    if (b[i] == stream::kSecondMarkLead) {
      ++marks;
      blocks = 0;
    } else if (b[i] == 0x80) {
      ++blocks;
    } else {
      continue;
    }
    if (marks == second && blocks == k) return i;
  }
  ADD_FAILURE() << "no block " << k << " in second " << second;
  return 0;
}

size_t BlockEnd(const Bytes& b, size_t at) {
  size_t end = at + 1;
  while (end < b.size() && b[end] < 0x80) ++end;
  return end;
}

void Zero(Bytes& b, size_t from, size_t n) {
  std::fill(b.begin() + static_cast<ptrdiff_t>(from),
            b.begin() + static_cast<ptrdiff_t>(std::min(b.size(), from + n)), uint8_t{0});
}

// A zeroed 512-byte card sector inside one second, between its time-shift block and its end.
void ZeroSectorInside(Bytes& b, int32_t second) {
  const size_t from = (BlockAt(b, second, 1) + 511) / 512 * 512;
  ASSERT_LT(from + 512, BlockAt(b, second + 1, 0));
  Zero(b, from, 512);
}

sim::SimOptions Counter(const char* start = "2026-12-15T12:00:00") {
  sim::SimOptions o = Sim(3, 100, start, 1);
  o.Wave = sim::Signal::kCounter;
  o.Header = true;
  return o;
}

std::vector<AuditCase> Cases() {
  std::vector<AuditCase> cases;
  const auto add = [&](std::string name, bool exact) -> AuditCase& {
    AuditCase& c = cases.emplace_back();
    c.Name = std::move(name);
    c.Exact = exact;
    c.Options = Counter();
    return c;
  };
  add("clean", true).FullQuality = true;
  // A block lost whole, lead byte and all, leaves no trace of where: its second is flagged.
  add("lost_block", false).Damage = [](Bytes& b) {
    const size_t at = BlockAt(b, 10, 40);
    b.erase(b.begin() + static_cast<ptrdiff_t>(at),
            b.begin() + static_cast<ptrdiff_t>(BlockEnd(b, at)));
  };
  add("lost_lead_byte", true).Damage = [](Bytes& b) {
    b.erase(b.begin() + static_cast<ptrdiff_t>(BlockAt(b, 10, 40)));
  };
  add("zeroed_sector", true).Damage = [](Bytes& b) { ZeroSectorInside(b, 10); };
  add("zeroed_5000_bytes", false).Damage = [](Bytes& b) { Zero(b, BlockAt(b, 10, 40), 5000); };
  add("bit_flip_fake_mark", true).Damage = [](Bytes& b) {
    b[BlockAt(b, 10, 49)] = stream::kSecondMarkLead;
  };
  for (int32_t lost = 1; lost <= 3; ++lost) {
    // The seconds after the lost ones have a GPS block, but without its time message.
    AuditCase& c = add(std::to_string(lost) + "_lost_seconds", true);
    for (int32_t s = 10; s < 10 + lost; ++s) c.Options.Fault.LostSeconds.push_back(s);
    for (int32_t s = 10 + lost; s < 13 + lost; ++s) c.Options.Fault.NoTimeMessageAt.push_back(s);
  }
  {
    AuditCase& c = add("gps_absent_200s_lost_second", false);
    c.Seconds = 230;
    c.Options.Fault.GpsOffFrom = 10;
    c.Options.Fault.GpsOffTo = 210;
    c.Options.Fault.LostSeconds = {100};
  }
  add("fix_mode_9", false).Options.FixMode = '9';
  add("no_satellites", false).Options.Satellites = 0;
  add("offset_flag_invalid", false).Options.OffsetFlag = '0';
  for (size_t i = cases.size() - 3; i < cases.size(); ++i) cases[i].Untrusted = true;
  {
    AuditCase& c = add("time_message_a_year_off", true);
    c.Options.Fault.WrongTimeAt = 15;
    c.Options.Fault.WrongTimeBy = 365 * 86'400;
  }
  {
    // The viewer writes a placeholder GPS block and back-dates it at the first time message.
    AuditCase& c = add("late_gps_lock", true);
    c.Options.GpsLockAfter = 4;
    c.Via = Path::kViewer;
    c.Decode = "--plot-seconds 2";
    c.CountedUntil = 4;
  }
  for (const Path via : {Path::kCapture, Path::kStation, Path::kStationLive}) {
    // The header block says 1 channel at 100 sps, the stream is 3 channels at 800 sps.
    AuditCase& c = add(via == Path::kCapture   ? "header_contradicted_capture"
                       : via == Path::kStation ? "header_contradicted_station_files"
                                               : "header_contradicted_station_live_archive",
                       true);
    c.Options.SampleRate = 800;
    c.Seconds = 10;
    c.Via = via;
    c.FullQuality = true;
    c.Damage = [](Bytes& b) {
      const std::string says = "CH_NUM=3;S_RATE=800;", wrong = "CH_NUM=1;S_RATE=100;";
      const auto at = std::search(b.begin(), b.end(), says.begin(), says.end());
      ASSERT_NE(at, b.end());
      std::copy(wrong.begin(), wrong.end(), at);
    };
  }
  for (const Path via : {Path::kViewer, Path::kStation, Path::kStationLive}) {
    AuditCase& c = add(via == Path::kViewer    ? "viewer_file_over_midnight"
                       : via == Path::kStation ? "station_files_over_midnight"
                                               : "station_live_archive_over_midnight",
                       true);
    c.Options = Counter("2026-06-30T23:59:45");
    c.Via = via;
    c.FullQuality = true;
  }
  return cases;
}

// What the audit found for one fault kind: a row of the table.
struct Row {
  std::string Name;
  bool Exact = false;
  int Status = 0;
  int64_t Samples = 0, Beyond = 0;
  Micros MaxError = 0;
  std::set<int> Qualities;
  int64_t Records = 0, QuestionableRecords = 0, LockedRecords = 0;
  // Failures.
  int64_t Unflagged = 0, LockedOff = 0, WrongFlags = 0, Duplicates = 0, Lost = 0, Extra = 0;
  std::string FirstFailure;

  std::string Verdict() const {
    std::string v;
    const auto add = [&](int64_t n, const char* what) {
      if (n > 0) v += (v.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    add(Unflagged, Exact ? "off" : "off unflagged");
    add(LockedOff, "off and locked");
    add(WrongFlags, "wrong flags");
    add(Duplicates, "twice");
    add(Lost, "lost");
    add(Extra, "unknown");
    if (Status != 0) v += (v.empty() ? "" : ", ") + std::string("exit ") + std::to_string(Status);
    return v.empty() ? "ok" : "FAIL: " + v;
  }
};

std::vector<Row>& Table() {
  static std::vector<Row> rows;
  return rows;
}

// The sample indices of every good data block of a capture or data file, per channel: a lead
// byte of a data block followed by exactly the block's length of 7-bit bytes and the next lead
// byte, or the end of the bytes (a last block whole to its length is read as whole).
std::vector<std::multiset<int64_t>> SentIndices(const Bytes& b, int32_t channels) {
  std::vector<std::multiset<int64_t>> sent(static_cast<size_t>(channels));
  const size_t length = 4 * static_cast<size_t>(channels);
  for (size_t i = 0; i < b.size(); ++i) {
    if (b[i] != 0x80 && b[i] != 0x9F && b[i] != stream::kSecondMarkLead) continue;
    if (BlockEnd(b, i) != i + 1 + length) continue;
    for (int32_t c = 0; c < channels; ++c) {
      const int32_t value = stream::DecodeSample(&b[i + 1 + 4 * static_cast<size_t>(c)]);
      sent[static_cast<size_t>(c)].insert(sim::CounterIndex(value, c));
    }
  }
  return sent;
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
  std::vector<std::string> Inputs(const AuditCase& c) {
    sim::Simulator simulator(c.Options);
    Bytes bytes = simulator.Generate(c.Seconds);
    if (c.Damage) c.Damage(bytes);
    std::ofstream(dir / "capture.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (c.Via == Path::kCapture) return {"capture.bin"};
    if (c.Via != Path::kViewer) return Station(bytes);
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
  // Records the bytes as kuvo record does, with its live archive in live/; its data files.
  std::vector<std::string> Station(const Bytes& bytes) {
    namespace acq = acquisition::testing;
    station::StationSettings settings;
    settings.Port = "ttyUSB0";
    settings.WorkDir = dir;
    settings.SaveStream = true;
    settings.Switches.UseExtHeader = false;
    settings.SdsDir = dir / "live";
    settings.Sds.Codes.Station = "K017";
    acq::FakePort port;
    acq::FakeWatch watch;
    platform::ManualScheduler timers;
    std::vector<std::string> files;
    station::Recorder recorder(
        settings,
        station::StationServices{port, timers, watch, [] { return int64_t{0}; },
                                 [] { return platform::LocalTime{2026, 12, 14, 9, 8, 7}; },
                                 [] { return int64_t{0}; },
                                 [&files](const std::string& line) {
                                   if (line.rfind("Recorded as ", 0) == 0)
                                     files.push_back(line.substr(12));
                                 }});
    recorder.Start();
    for (size_t at = 0; at < bytes.size(); at += 700) {  // as the port delivers it
      recorder.PortData(std::span(bytes).subspan(at, std::min<size_t>(700, bytes.size() - at)));
    }
    recorder.Stop();
    EXPECT_FALSE(files.empty());
    return files;
  }
  fs::path dir;
};

TEST_P(TimingAudit, EverySampleOnTimeOrFlagged) {
  const AuditCase& c = GetParam();
  Row row;
  row.Name = c.Name;
  row.Exact = c.Exact;
  const std::vector<std::string> inputs = Inputs(c);
  std::string args = "mseed --sds sds --station K017";
  std::vector<std::multiset<int64_t>> sent(static_cast<size_t>(c.Options.ChannelCount));
  for (const std::string& input : inputs) args += " '" + input + "'";
  // The live archive takes what the port gave, a converter what its inputs hold.
  for (const std::string& input :
       c.Via == Path::kStationLive ? std::vector<std::string>{"capture.bin"} : inputs) {
    const auto found = SentIndices(ReadBytes(dir / input), c.Options.ChannelCount);
    for (size_t ch = 0; ch < sent.size(); ++ch) sent[ch].insert(found[ch].begin(), found[ch].end());
  }
  CommandResult r;
  if (c.Via == Path::kStationLive) {
    r.Status = 0;
  } else {
    r = Kuvo(dir, args);
  }
  row.Status = r.Status;
  const fs::path archive = dir / (c.Via == Path::kStationLive ? "live" : "sds");

  const sim::SimOptions& o = c.Options;
  const Micros t0 = FromCalendar({o.Year, o.Month, o.Day, o.Hour, o.Minute, o.Second, 0}).value();
  const Micros period = kMicrosPerSecond / o.SampleRate;
  const std::string components = o.ChannelCount == 1 ? "Z" : "ZNE";
  std::vector<std::multiset<int64_t>> archived(sent.size());
  const auto fail = [&](int64_t& counter, const std::string& what) {
    if (counter++ == 0 && row.FirstFailure.empty()) row.FirstFailure = what;
  };
  fs::create_directories(archive);  // nothing written is a finding, not a crash
  for (const auto& entry : fs::recursive_directory_iterator(archive)) {
    if (!entry.is_regular_file()) continue;
    for (const ReadRecord& rec : ReadMseed(entry.path())) {
      if (rec.Period != period) continue;  // the state of health, once a second
      const size_t ch = components.find(rec.Channel.back());
      ASSERT_NE(ch, std::string::npos) << rec.Channel;
      const bool questionable = (rec.QualityFlags & kQuestionable) != 0;
      const bool flagged = questionable && rec.TimingQuality < 50;
      ++row.Records;
      row.QuestionableRecords += questionable;
      row.LockedRecords += rec.ClockLocked;
      row.Qualities.insert(rec.TimingQuality);
      for (size_t k = 0; k < rec.Samples.size(); ++k) {
        const int64_t n = sim::CounterIndex(rec.Samples[k], static_cast<int32_t>(ch));
        archived[ch].insert(n);
        const Micros truth = t0 + n * period;
        const Micros time = rec.Start + static_cast<Micros>(k) * rec.Period;
        const Micros error = std::abs(time - truth);
        const bool off = 2 * error > period;
        ++row.Samples;
        row.Beyond += off;
        row.MaxError = std::max(row.MaxError, error);
        char where[160];
        std::snprintf(where, sizeof where, "%s sample %lld: %+.3f ms, TQ %d%s%s",
                      rec.Channel.c_str(), static_cast<long long>(n),
                      static_cast<double>(time - truth) / 1000.0, rec.TimingQuality,
                      questionable ? ", questionable" : "", rec.ClockLocked ? ", locked" : "");
        if (off && (c.Exact || !flagged)) fail(row.Unflagged, where);
        if (off && rec.ClockLocked) fail(row.LockedOff, where);
        const bool counted = truth < t0 + c.CountedUntil * kMicrosPerSecond;
        if ((c.FullQuality && (rec.TimingQuality != 100 || !rec.ClockLocked || questionable)) ||
            (c.Untrusted && (rec.TimingQuality >= 50 || rec.ClockLocked)) ||
            (counted && (rec.TimingQuality > 50 || rec.ClockLocked))) {
          fail(row.WrongFlags, std::string(where) + " (flags)");
        }
      }
    }
  }
  for (size_t ch = 0; ch < sent.size(); ++ch) {
    for (auto it = archived[ch].begin(); it != archived[ch].end();
         it = archived[ch].upper_bound(*it)) {
      const auto extra = static_cast<int64_t>(archived[ch].count(*it)) - 1;
      if (extra > 0) row.Duplicates += extra;
      if (!sent[ch].contains(*it)) ++row.Extra;
    }
    for (int64_t n : std::set<int64_t>(sent[ch].begin(), sent[ch].end())) {
      if (!archived[ch].contains(n)) ++row.Lost;
    }
  }
  Table().push_back(row);

  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(row.Unflagged, 0) << (c.Exact ? "off by more than half a sample, first: "
                                          : "off and not flagged, first: ")
                              << row.FirstFailure;
  EXPECT_EQ(row.LockedOff, 0) << "clock locked but off, first: " << row.FirstFailure;
  EXPECT_EQ(row.WrongFlags, 0) << "flags claim more than is known, first: " << row.FirstFailure;
  EXPECT_EQ(row.Duplicates, 0) << "samples archived twice";
  EXPECT_EQ(row.Lost, 0) << "samples sent but not archived";
  EXPECT_EQ(row.Extra, 0) << "samples that were never sent";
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

INSTANTIATE_TEST_SUITE_P(Faults, TimingAudit, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.Name; });

// The table of the fault kinds that ran, for the notes on timing.
class TablePrinter : public ::testing::Environment {
 public:
  void TearDown() override {
    if (Table().empty()) return;
    std::printf(
        "\n| fault kind | exact | samples | largest error ms | beyond 1/2 sample | TQ seen | "
        "questionable records | clock-locked records | verdict |\n"
        "|---|---|---|---|---|---|---|---|---|\n");
    for (const Row& r : Table()) {
      std::string qualities;
      for (int q : r.Qualities) qualities += (qualities.empty() ? "" : ",") + std::to_string(q);
      std::printf(
          "| %s | %s | %lld | %.1f | %.2f %% | %s | %lld/%lld | %lld/%lld | %s |\n", r.Name.c_str(),
          r.Exact ? "yes" : "no", static_cast<long long>(r.Samples),
          static_cast<double>(r.MaxError) / 1000.0,
          r.Samples ? 100.0 * static_cast<double>(r.Beyond) / static_cast<double>(r.Samples) : 0.0,
          qualities.c_str(), static_cast<long long>(r.QuestionableRecords),
          static_cast<long long>(r.Records), static_cast<long long>(r.LockedRecords),
          static_cast<long long>(r.Records), r.Verdict().c_str());
    }
    std::printf("\nFirst failing sample of each fault kind:\n");
    for (const Row& r : Table()) {
      if (!r.FirstFailure.empty())
        std::printf("- %s: %s\n", r.Name.c_str(), r.FirstFailure.c_str());
    }
    std::fflush(stdout);
  }
};
const auto* const kTablePrinter = ::testing::AddGlobalTestEnvironment(new TablePrinter);

}  // namespace
}  // namespace kuvo::archive
