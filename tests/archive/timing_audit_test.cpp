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

#include "audit_stream.h"
#include "recording_fixture.h"
#include "stream/block_decoder.h"
#include "stream/gps_time.h"

namespace kuvo::archive {
namespace {

using namespace testing;
using namespace audit;

constexpr int64_t kWeeks1024 = int64_t{1024} * 7 * 86'400;

// How the recording reaches the archive.
enum class Path {
  kCapture,      // kuvo mseed on the capture
  kViewer,       // recorded by kuvo decode --save-stream, its data file converted
  kStation,      // recorded by the station recorder (files rolled at midnight), its files converted
  kStationLive,  // the station recorder's live archive, fed at the line's pace
};

struct AuditCase {
  std::string Name;
  // The stream holds the evidence to date every sample right: within half a sample, flagged
  // or not.
  bool Exact = false;
  int32_t Seconds = 30;
  sim::SimOptions Options;
  std::function<void(AuditStream&)> Setup;  // second-by-second edits, drift, a leap second
  std::function<void(Bytes&)> Damage;       // byte faults on the whole capture (files only)
  Path Via = Path::kCapture;
  std::string Decode;        // kuvo decode's options for Path::kViewer
  bool FullQuality = false;  // every record TQ 100, clock locked, nothing questionable
  bool Untrusted = false;    // no time message is a fix: every record below TQ 50, not locked
  int32_t CountedUntil = 0;  // the seconds before it had no time message: TQ 50 at most
  Micros ClockError = 0;     // the station computer's clock, off by this
  // The capture's file time (a converter's reference for a receiver's date), seconds after
  // the recording's start; 0: as written.
  int64_t FileTimeAfter = 0;
  // More to check of what was found.
  std::function<void(const Finding&, const AuditCase&)> Check;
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

sim::SimOptions Counter(const char* start = "2026-12-15T12:00:00", int32_t rate = 100,
                        int32_t channels = 3) {
  sim::SimOptions o = Sim(channels, rate, start, 1);
  o.Wave = sim::Signal::kCounter;
  o.Header = true;
  return o;
}

// Edits of the stream, each added to those before.
using Edit = std::function<void(int64_t, SecondBytes&, const sim::SimOptions&)>;
std::function<void(AuditStream&)> Edits(std::vector<Edit> edits) {
  return [edits](AuditStream& a) {
    const sim::SimOptions o = a.Options();
    a.Edit = [edits, o](int64_t s, SecondBytes& b) {
      for (const Edit& e : edits) e(s, b, o);
    };
  };
}
bool In(int64_t s, int64_t from, int64_t to) {
  return s >= from && s < to;
}
// The GPS blocks of seconds [from, to) tell a time `by` seconds off, PV and TM alike (or the PV
// message only, its time message missing).
Edit GpsOff(int64_t from, int64_t to, int64_t by, bool pvOnly = false) {
  return [=](int64_t s, SecondBytes& b, const sim::SimOptions& o) {
    if (!In(s, from, to) || b.Gps().empty()) return;
    const std::string text = GpsText(o, StartSecond(o) + s + by);
    b.SetGps(pvOnly ? WithoutTimeMessage(text) : text);
  };
}
// No GPS blocks in [from, to): the recorder's GPS is off.
Edit NoGps(int64_t from, int64_t to) {
  return [=](int64_t s, SecondBytes& b, const sim::SimOptions&) {
    if (In(s, from, to)) b.RemoveGps();
  };
}
// Nothing of these seconds arrives (lost on the line, or a silence).
Edit Lost(int64_t from, int64_t to) {
  return [=](int64_t s, SecondBytes& b, const sim::SimOptions&) {
    if (In(s, from, to)) b.Drop();
  };
}
Edit At(int64_t second, std::function<void(SecondBytes&)> edit) {
  return [=](int64_t s, SecondBytes& b, const sim::SimOptions&) {
    if (s == second) edit(b);
  };
}

// Checks of their own.
void NoLockedRecordBetween(const Finding& f, const AuditCase& c, int64_t from, int64_t to) {
  const int32_t rate = c.Options.SampleRate;
  for (const auto& [n, flags] : f.Channel1) {
    if (n >= from * rate && n < to * rate) {
      ASSERT_FALSE(flags.Locked) << "sample " << n << ": clock locked without a fix";
    }
  }
}
// A state-of-health sample carries the flags of its second's data (the sample at its mark).
void HealthFlaggedAsItsData(const Finding& f, const AuditCase& c) {
  std::map<Micros, Finding::Flags> marks;
  const Micros t0 = StartTime(c.Options);
  const int32_t rate = c.Options.SampleRate;
  for (const auto& [n, flags] : f.Channel1) {
    if (n % rate == 0) marks[t0 + n / rate * kMicrosPerSecond + flags.Error] = flags;
  }
  int64_t compared = 0;
  for (const Finding::Health& h : f.HealthSamples) {
    const auto at = marks.find(h.Time);
    if (at == marks.end()) continue;
    ++compared;
    ASSERT_EQ(h.Quality, at->second.Quality) << h.Channel << " " << ReadableTime(h.Time);
    ASSERT_EQ(h.Flags, at->second.QualityFlags) << h.Channel << " " << ReadableTime(h.Time);
    ASSERT_EQ(h.Locked, at->second.Locked) << h.Channel << " " << ReadableTime(h.Time);
  }
  EXPECT_GT(compared, 0);
}

std::vector<AuditCase> FaultCases() {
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
    // The viewer writes a placeholder GPS block and back-dates it at the first time message:
    // neither its satellites nor its stand-in shift were the recorder's report of that second.
    AuditCase& c = add("late_gps_lock", true);
    c.Options.GpsLockAfter = 4;
    c.Via = Path::kViewer;
    c.Decode = "--plot-seconds 2";
    c.CountedUntil = 4;
    c.Check = [](const Finding& f, const AuditCase& c) {
      const Micros first = StartTime(c.Options) + 4 * kMicrosPerSecond;
      for (const Finding::Health& h : f.HealthSamples) {
        EXPECT_FALSE(h.Time < first && h.Channel == "GNS") << "GNS " << ReadableTime(h.Time);
        EXPECT_FALSE(h.Time < first && h.Channel == "LCE" && h.Value == 0)
            << "LCE " << ReadableTime(h.Time);
      }
      HealthFlaggedAsItsData(f, c);
    };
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

// The faults of a station's life, each through kuvo mseed and through the live archive.
struct LifeCase {
  std::string Name;
  bool ExactConverted = false, ExactLive = false;
  bool LiveOnly = false;
  AuditCase Base;
};

std::vector<LifeCase> LifeCases() {
  std::vector<LifeCase> cases;
  const auto add = [&](std::string name, bool exactConverted, bool exactLive) -> AuditCase& {
    LifeCase& l = cases.emplace_back();
    l.Name = std::move(name);
    l.ExactConverted = exactConverted;
    l.ExactLive = exactLive;
    l.Base.Options = Counter();
    return l.Base;
  };
  // One time message is not believed alone, whether a second or half an hour off, and neither
  // are three in a row.
  add("one_message_1s_late", true, true).Setup = Edits({GpsOff(10, 11, 1)});
  add("one_message_30min_late", true, true).Setup = Edits({GpsOff(10, 11, 1800)});
  add("three_messages_2s_late", true, true).Setup = Edits({GpsOff(10, 13, 2)});
  add("pv_time_5s_late", true, true).Setup = Edits({GpsOff(10, 11, 5, true)});
  {
    // A receiver whose week number rolled over: every date 1024 weeks early. The converter
    // knows the file was written after the recording; the station its clock.
    AuditCase& c = add("gps_week_rollover", true, true);
    c.Setup = Edits({GpsOff(0, 30, -kWeeks1024)});
    c.FileTimeAfter = 3600;
    c.FullQuality = true;
  }
  {
    // The same receiver rolling over in the middle of the recording.
    AuditCase& c = add("gps_week_rollover_midway", true, true);
    c.Setup = Edits({GpsOff(15, 30, -kWeeks1024)});
    c.FullQuality = true;
  }
  {
    // Counted time while the GPS is off: a second lost on the line leaves no trace in a file
    // (the next GPS time flags the stretch); the station sees its silence.
    AuditCase& c = add("gps_off_lost_second", false, true);
    c.Seconds = 40;
    c.Setup = Edits({NoGps(5, 30), Lost(15, 16)});
  }
  {
    AuditCase& c = add("gps_off_fake_mark_after_70_blocks", true, true);
    c.Seconds = 40;
    c.Setup = Edits({NoGps(5, 30), At(15, [](SecondBytes& b) { b.SetLead(70, 0x90); })});
  }
  {
    // A damaged mark: a "second" of two seconds' blocks.
    AuditCase& c = add("gps_off_damaged_mark", true, true);
    c.Seconds = 40;
    c.Setup = Edits({NoGps(5, 30), At(15, [](SecondBytes& b) { b.SetLead(0, 0x80); })});
  }
  {
    // A lost second and a fake mark that would make up for it.
    AuditCase& c = add("gps_off_two_errors_cancel", false, true);
    c.Seconds = 40;
    c.Setup =
        Edits({NoGps(5, 30), Lost(12, 13), At(20, [](SecondBytes& b) { b.SetLead(50, 0x90); })});
  }
  {
    // An outage longer than an hour at 50 sps, a second lost in the middle of it.
    AuditCase& c = add("gps_off_over_an_hour_lost_second", false, true);
    c.Options = Counter("2026-12-15T12:00:00", 50, 1);
    c.Seconds = 3800;
    c.Setup = Edits({NoGps(5, 3780), Lost(1900, 1901)});
  }
  {
    // A silence of six seconds while the GPS is off, on a computer whose clock is 19.25 days
    // off: the station's run goes on counting; its clock dates nothing.
    AuditCase& c = add("gps_off_silence_6s", false, true);
    c.Seconds = 400;
    c.Setup = Edits({NoGps(5, 390), Lost(20, 26)});
    c.ClockError = 19 * 86'400 * kMicrosPerSecond + 6 * 3600 * kMicrosPerSecond;
    c.Check = [](const Finding& f, const AuditCase&) {
      EXPECT_LT(f.LargestError, 3600 * kMicrosPerSecond) << "dated by the computer's clock";
    };
  }
  {
    // Before the first GPS time (a cold start): a fake mark, and a second lost on the line
    // (which only the station's silence tells).
    AuditCase& c = add("before_first_gps_fake_mark", true, true);
    c.Options.GpsLockAfter = 15;
    c.Setup = Edits({At(5, [](SecondBytes& b) { b.SetLead(70, 0x90); })});
    AuditCase& d = add("before_first_gps_lost_second", false, true);
    d.Options.GpsLockAfter = 15;
    d.Setup = Edits({Lost(5, 6)});
    cases.back().LiveOnly = true;  // a limit of a file: nothing in it tells
  }
  {
    // Two faults in one second: a block lost whole and a byte lost in another; a block lost
    // whole and one split in two (the counts cancel).
    add("lost_block_and_lost_byte_in_a_second", false, false).Setup =
        Edits({At(10, [](SecondBytes& b) {
          b.Erase(b.Block(60) + 5, b.Block(60) + 6);
          b.EraseBlock(40);
        })});
    add("lost_block_and_split_block_in_a_second", false, false).Setup =
        Edits({At(10, [](SecondBytes& b) {
          b.SetLead(61, 0x80);  // a lead byte inside block 60: two blocks
          b.Erase(b.Block(60) + 7, b.Block(60) + 8);
          b.EraseBlock(40);
        })});
  }
  {
    // The last second, whole: its mark's quality (no TQ 20 for a whole second); with a lost
    // lead byte: exact before it, flagged after it.
    AuditCase& c = add("last_second_whole", true, true);
    c.FullQuality = true;
    add("last_second_lost_lead_byte", false, false).Setup =
        Edits({At(29, [](SecondBytes& b) { b.Erase(b.Block(40), b.Block(40) + 1); })});
  }
  {
    // A recording that begins in the middle of a second, a lead byte lost there.
    AuditCase& c = add("before_first_mark_lost_lead_byte", false, false);
    c.Options.Header = false;
    c.Setup = Edits({At(0, [](SecondBytes& b) {
      b.Erase(b.Block(50), b.Block(50) + 1);
      b.Erase(0, b.Block(30));
    })});
  }
  {
    // Half an hour with the GPS off at 800 sps: the recorder's specified 0.5 ppm drifts 0.9 ms,
    // beyond half a sample (0.625 ms) after 1250 s.
    AuditCase& c = add("gps_off_30min_drift_800sps", false, false);
    c.Options = Counter("2026-12-15T12:00:00", 800, 1);
    c.Seconds = 1900;
    c.Setup = [](AuditStream& a) {
      Edits({NoGps(30, 1830)})(a);
      a.Drift(30, 1830, 0.5e-6);
    };
  }
  {
    // Seconds whose time message has no fix (no satellites): not "clock locked".
    AuditCase& c = add("no_fix_seconds", true, true);
    c.Setup = [](AuditStream& a) {
      sim::SimOptions none = a.Options();
      none.Satellites = 0;
      a.Edit = [none](int64_t s, SecondBytes& b) {
        if (In(s, 10, 15) && !b.Gps().empty()) b.SetGps(GpsText(none, StartSecond(none) + s));
      };
    };
    c.Check = [](const Finding& f, const AuditCase& c) {
      NoLockedRecordBetween(f, c, 10, 15);
      HealthFlaggedAsItsData(f, c);
    };
  }
  {
    // A positive leap second at midnight.
    AuditCase& c = add("leap_second", true, true);
    c.Options = Counter("2026-12-31T23:59:45");
    c.Setup = [](AuditStream& a) { a.LeapSecond(15); };
    // Its samples share their instants with the second after it: they say so, as the field
    // does (the record's leap-second flag), and are flagged.
    c.Check = [](const Finding& f, const AuditCase& c) {
      int64_t leap = 0;
      for (const auto& [n, flags] : f.Channel1) {
        if (n / c.Options.SampleRate != 15) continue;
        ++leap;
        ASSERT_TRUE((flags.ActivityFlags & 0x10) && (flags.QualityFlags & 0x80)) << n;
      }
      EXPECT_EQ(leap, c.Options.SampleRate);
    };
  }
  {
    // The recorder's temperature, every fifth GPS block: a state-of-health channel.
    AuditCase& c = add("temperature", true, true);
    c.Options.TemperatureEvery = 5;
    c.Check = [](const Finding& f, const AuditCase& c) {
      int64_t values = 0;
      for (const Finding::Health& h : f.HealthSamples) {
        if (h.Channel != "LKI") continue;
        ++values;
        EXPECT_EQ(h.Value, 235) << ReadableTime(h.Time);
      }
      EXPECT_EQ(values, c.Seconds / 5);
      HealthFlaggedAsItsData(f, c);
    };
  }
  {
    // Noise on the line for half a minute in the middle of a run, on a computer whose clock is
    // two hours off: nothing from the noise, nothing dated by the clock.
    AuditCase& c = add("noise_30s", false, false);
    c.Seconds = 70;
    c.ClockError = -2 * 3600 * kMicrosPerSecond;
    c.Setup = Edits({[](int64_t s, SecondBytes& b, const sim::SimOptions&) {
      if (In(s, 20, 50)) b.Noise(static_cast<uint64_t>(s));
    }});
    c.Check = [](const Finding& f, const AuditCase& c) {
      EXPECT_LT(f.LargestError, 3600 * kMicrosPerSecond) << "dated by the computer's clock";
      const Micros t0 = StartTime(c.Options);
      for (const Finding::Health& h : f.HealthSamples) {
        EXPECT_FALSE(h.Time >= t0 + 21 * kMicrosPerSecond && h.Time < t0 + 50 * kMicrosPerSecond)
            << h.Channel << " " << ReadableTime(h.Time) << " from the noise";
      }
    };
  }
  {
    // A port that brings nothing but noise: nothing archived, nothing dated by the clock.
    AuditCase& c = add("noise_only", false, false);
    c.Options.Header = false;
    c.Seconds = 40;
    c.Setup = Edits({[](int64_t s, SecondBytes& b, const sim::SimOptions&) {
      b.Noise(static_cast<uint64_t>(s) + 1000);
    }});
    c.Check = [](const Finding& f, const AuditCase&) {
      EXPECT_EQ(f.Samples, 0);
      EXPECT_TRUE(f.HealthSamples.empty()) << f.HealthSamples.front().Channel;
    };
    cases.back().LiveOnly = true;  // a converter refuses it: no recording in it
  }
  return cases;
}

std::vector<AuditCase> Cases() {
  std::vector<AuditCase> cases = FaultCases();
  for (const LifeCase& l : LifeCases()) {
    for (const Path via : {Path::kCapture, Path::kStationLive}) {
      if (l.LiveOnly && via == Path::kCapture) continue;
      AuditCase c = l.Base;
      c.Name = l.Name + (via == Path::kCapture ? "_mseed" : "_live");
      c.Via = via;
      c.Exact = via == Path::kCapture ? l.ExactConverted : l.ExactLive;
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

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
