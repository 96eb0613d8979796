// The timing audit's cases and the checks of their own.
#include "audit_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "recording_fixture.h"
#include "stream/block_decoder.h"

namespace kuvo::archive::audit {
namespace {

using archive::testing::Sim;

constexpr int64_t kWeeks1024 = int64_t{1024} * 7 * 86'400;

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

}  // namespace

sim::SimOptions Counter(const char* start, int32_t rate, int32_t channels) {
  sim::SimOptions o = Sim(channels, rate, start, 1);
  o.Wave = sim::Signal::kCounter;
  o.Header = true;
  return o;
}

void PrintTo(const AuditCase& c, std::ostream* out) {
  *out << c.Name;
}

namespace {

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
    // A cold start that takes longer than the drift allows at 800 sps: the first 23 minutes
    // are counted back from the first GPS time, those beyond 1,250 s of it flagged (a converter
    // gives them out without waiting for it).
    AuditCase& c = add("late_first_gps_800sps", false, false);
    c.Options = Counter("2026-12-15T12:00:00", 800, 1);
    c.Options.GpsLockAfter = 1400;
    c.Seconds = 1420;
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

}  // namespace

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

}  // namespace kuvo::archive::audit
