// The timing rule on recordings told second by second: every sample's time, how its second was
// dated, the questionable seconds, the state of health, and the same result whether the rule
// is told the anchor first (a file read twice) or finds it itself (a live stream).
#include "archive/timing_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/timing_quality.h"
#include "sim/simulator.h"
#include "stream/gps_time.h"

namespace kuvo::archive {
namespace {

constexpr int32_t kRate = 50;
constexpr Micros kPeriod = kMicrosPerSecond / kRate;
// 2026-12-31 23:59:58 UTC: the recordings below cross New Year.
constexpr int64_t kStartSecond = 1'798'761'598;
constexpr Micros kStart = kStartSecond * kMicrosPerSecond;

// What the recorder sends in one second, as the tests tell it:
//   T  mark, GPS block with its time message, shift, the other blocks
//   N  as T, but the GPS block has no time message
//   G  no GPS block (before the GPS locks)
//   C  as T, but a GPS block cut short by a lead byte comes before the whole one
//   M  the second's data blocks are lost: only its GPS and shift blocks arrive
//   W  as T, but the time message is a day early (a back-dated block gone wrong)
//   X  as T, but its GPS block (PV and TM alike) tells a time a second late
//   F  as T, but the time message has no fix (no satellites)
//   L  nothing of the second arrives (lost whole on the line)
//   O  the GPS is off: as G, past the first GPS time
struct Second {
  Second(char kind, int32_t blocks = kRate, std::vector<int32_t> bad = {}, int32_t lost = 0)
      : Kind(kind), Blocks(blocks), Bad(std::move(bad)), Lost(lost) {}
  char Kind;
  int32_t Blocks;            // data blocks, the mark included
  std::vector<int32_t> Bad;  // blocks received with a wrong length
  int32_t Lost;              // blocks lost inside the first bad one (damaged bytes run into it)
  int32_t FakeMark = -1;     // a data block whose lead byte was damaged into a mark's
};
Second Fake(char kind, int32_t at) {
  Second s(kind);
  s.FakeMark = at;
  return s;
}

struct Event {
  enum Kind { kBlock, kGps, kShift, kSkipped, kArrival } What;
  bool Good = true, Mark = false;
  int32_t Value = 0;
  std::string Text;
  int32_t InSecond = -1;  // the second a block belongs to (-1: before the first mark)

  static Event Block(bool good, bool mark, int32_t value, int32_t second) {
    return {kBlock, good, mark, value, {}, second};
  }
  static Event Gps(std::string text) { return {kGps, true, false, 0, std::move(text), -1}; }
  static Event Shift(int32_t micros) { return {kShift, true, false, micros, {}, -1}; }
  // Bytes that belong to no block: what is left of blocks whose lead bytes were lost.
  static Event Skipped(int32_t bytes) { return {kSkipped, true, false, bytes, {}, -1}; }
  // A live run: the bytes that follow arrived at this many milliseconds after kStart.
  static Event Arrival(int32_t ms) { return {kArrival, true, false, ms, {}, -1}; }
};

// Every data block's value is its true time's offset from kStart in sample periods, so that
// each sample carries the time it must get.
// With `arrivals`, each second's bytes arrive at its start (a live run at the line's pace).
std::vector<Event> Script(const std::vector<Second>& seconds, int32_t headBlocks = 0,
                          bool placeholder = false, bool arrivals = false) {
  sim::SimOptions o;
  std::vector<Event> events;
  if (placeholder) {
    events.push_back(Event::Gps(std::string(stream::kGpsTemplateText)));
    events.push_back(Event::Shift(0));
  }
  for (int32_t j = 0; j < headBlocks; ++j) {
    events.push_back(Event::Block(true, false, j - headBlocks, -1));
  }
  for (size_t s = 0; s < seconds.size(); ++s) {
    const Second& sec = seconds[s];
    const int64_t day = sec.Kind == 'W' ? 86'400 : sec.Kind == 'X' ? -1 : 0;
    sim::SimOptions told = o;
    if (sec.Kind == 'F') told.Satellites = 0;
    std::string gps = sim::GpsBlockText(told, kStartSecond + static_cast<int64_t>(s) - day, false);
    if (sec.Kind == 'N') gps.replace(39, 4, ">RXX");
    if (sec.Kind == 'L') continue;
    if (arrivals) events.push_back(Event::Arrival(static_cast<int32_t>(s) * 1000 + 3));
    const int32_t first = static_cast<int32_t>(s) * kRate;
    auto block = [&](int32_t j) {
      const bool bad = std::find(sec.Bad.begin(), sec.Bad.end(), j) != sec.Bad.end();
      const int32_t lost = !sec.Bad.empty() && j > sec.Bad.front() ? sec.Lost : 0;
      events.push_back(Event::Block(!bad, j == 0 || j == sec.FakeMark, first + j + lost,
                                    static_cast<int32_t>(s)));
      // The blocks lost inside the first bad one ran into it: what is left of them (a block of
      // one channel is five bytes) is skipped.
      if (!sec.Bad.empty() && j == sec.Bad.front() && sec.Lost > 0) {
        events.push_back(Event::Skipped(5 * sec.Lost - 1));
      }
    };
    if (sec.Kind != 'M') block(0);
    if (sec.Kind == 'C') events.push_back(Event::Gps(gps.substr(0, 30) + "\x80"));
    if (sec.Kind != 'G' && sec.Kind != 'O') events.push_back(Event::Gps(gps));
    events.push_back(Event::Shift(1000 + static_cast<int32_t>(s)));
    if (sec.Kind != 'M') {
      for (int32_t j = 1; j < sec.Blocks; ++j) block(j);
    }
  }
  return events;
}

struct Out : TimedOutput {
  struct Sample {
    Micros Time;
    int32_t Value;
    SampleTiming Timing;
    bool operator==(const Sample&) const = default;
  };
  void Block(const TimedBlock& b) override { Samples.push_back({b.Time, b.Samples[0], b.Timing}); }
  void Health(const HealthSample& h) override { HealthLog.push_back(h); }
  std::vector<Sample> Samples;
  std::vector<HealthSample> HealthLog;
};

void Play(const std::vector<Event>& events, RecordingEvents& to) {
  for (const Event& e : events) {
    switch (e.What) {
      case Event::kBlock:
        to.DataBlock(e.Good ? &e.Value : nullptr, e.Mark);
        break;
      case Event::kGps:
        to.Gps(ReadGpsBlock(e.Text));
        break;
      case Event::kShift:
        to.Shift(e.Value, e.Value);
        break;
      case Event::kSkipped:
        for (int32_t i = 0; i < e.Value; ++i) to.Skipped(0);
        break;
      case Event::kArrival:
        if (auto* rule = dynamic_cast<TimingRule*>(&to)) rule->Arrived(kStart + e.Value * 1000);
        break;
    }
  }
}

RecordingParameters Parameters(std::string header = "") {
  return {1, kRate, 16, "017", "V1", HeaderFields(std::move(header))};
}

// Runs a script through the rule twice: told its anchor first, and finding it by itself.
struct TwoRuns {
  Out Anchored, Live;
  TimingStats Stats;
  bool Dated = true;
};
TwoRuns Timed(const std::vector<Event>& events, const RecordingParameters& p = Parameters()) {
  TwoRuns r;
  AnchorFinder finder;
  finder.Parameters(p);
  Play(events, finder);
  const std::optional<Micros> start = p.Header.StartTime();
  const TimingAnchor anchor =
      finder.Best().value_or(HeaderAnchor(start.value_or(0), finder.FirstMarkSlot()));
  TimingRule anchored(r.Anchored);
  anchored.SetAnchor(anchor);
  anchored.Parameters(p);
  Play(events, anchored);
  anchored.Finish();
  r.Stats = anchored.Stats();
  TimingRule live(r.Live);
  live.Parameters(p);
  Play(events, live);
  r.Dated = live.Finish();
  return r;
}

TimeSource SourceOf(char c) {
  return c == 't'   ? TimeSource::kTimeMessage
         : c == 'h' ? TimeSource::kHeader
         : c == 'p' ? TimeSource::kGpsTimeOfDay
                    : TimeSource::kCounted;
}

// Every sample must get the time it was sampled at (its value says which), dated as expected
// for its second. The rule gives the good blocks out in the order they came.
// With `flaggedMayBeOff`, a sample flagged questionable need not have its true time.
void ExpectTrueTimes(const std::vector<Event>& events, const Out& out, const std::string& sources,
                     const std::string& questionable, const char* name,
                     bool flaggedMayBeOff = false) {
  std::vector<int32_t> seconds;
  for (const Event& e : events) {
    if (e.What == Event::kBlock && e.Good) seconds.push_back(e.InSecond);
  }
  ASSERT_EQ(out.Samples.size(), seconds.size()) << name;
  for (size_t i = 0; i < seconds.size(); ++i) {
    const Out::Sample& s = out.Samples[i];
    if (!(flaggedMayBeOff && s.Timing.Questionable)) {
      EXPECT_EQ(s.Time, kStart + s.Value * kPeriod) << name << ": sample " << s.Value;
    }
    if (seconds[i] < 0) continue;
    const size_t second = static_cast<size_t>(seconds[i]);
    EXPECT_EQ(s.Timing.Source, SourceOf(sources[second])) << name << ": sample " << s.Value;
    EXPECT_EQ(s.Timing.Questionable, questionable[second] == 'q') << name << ": sample " << s.Value;
  }
}

struct Case {
  const char* Name;
  std::vector<Second> Seconds;
  std::string Sources;  // per second: t time message, p PV message, c counted, h header, - lost
  std::string Questionable;
  int64_t Samples;
  int64_t SecondErrors = 0;
};

TEST(TimingRuleTest, EverySampleGetsTheTimeItWasSampledAt) {
  const Case cases[] = {
      {"all dated", {{'T'}, {'T'}, {'T'}}, "ttt", "...", 150},
      {"late GPS lock", {{'G'}, {'G'}, {'T'}, {'T'}}, "cctt", "....", 200},
      {"time message missing", {{'T'}, {'N'}, {'T'}}, "tpt", "...", 150},
      // A viewer's back-dated block: its second is only as good as a count.
      {"a lone first time message that agrees", {{'T'}, {'G'}, {'N'}, {'T'}}, "ccpt", "....", 200},
      {"a lone first time message that does not",
       {{'W'}, {'G'}, {'T'}, {'T'}},
       "cctt",
       "....",
       200},
      {"cut-short GPS block first", {{'C'}, {'T'}}, "tt", "..", 100},
      {"second lost", {{'T'}, {'M'}, {'T'}}, "t-t", "...", 100, 1},
      {"bad blocks keep their instants",
       {{'T', kRate, {3, 17}}, {'T', kRate, {0}}},
       "tt",
       "..",
       97},
      {"a block lost in framing", {{'T', kRate - 1}, {'T'}}, "tt", "q.", 99},
      {"a block too many", {{'T', kRate + 1}, {'T'}}, "tt", "q.", 101},
  };
  for (const Case& c : cases) {
    const std::vector<Event> events = Script(c.Seconds);
    const TwoRuns r = Timed(events);
    ExpectTrueTimes(events, r.Anchored, c.Sources, c.Questionable, c.Name);
    EXPECT_EQ(static_cast<int64_t>(r.Anchored.Samples.size()), c.Samples) << c.Name;
    EXPECT_EQ(r.Stats.SecondErrors, c.SecondErrors) << c.Name;
    EXPECT_TRUE(r.Live.Samples == r.Anchored.Samples) << c.Name;
  }
}

TEST(TimingRuleTest, AGpsTimeThatContradictsACleanCountIsNotBelievedAlone) {
  const Case cases[] = {
      // A wrong message, or three in a row: counted past, at a counted second's quality.
      {"one a second late", {{'T'}, {'T'}, {'X'}, {'T'}, {'T'}}, "ttctt", ".....", 250},
      {"three in a row",
       {{'T'}, {'T'}, {'X'}, {'X'}, {'X'}, {'T'}, {'T'}},
       "ttccctt",
       ".......",
       350},
      // A second lost whole leaves no trace but the time: taken once five messages agree.
      {"a second lost whole",
       {{'T'}, {'T'}, {'L'}, {'T'}, {'T'}, {'T'}, {'T'}, {'T'}, {'T'}},
       "tt-tttttt",
       ".........",
       400},
      // No fix: neither its time message nor its PV time dates the second.
      {"no fix", {{'T'}, {'T'}, {'F'}, {'T'}}, "ttct", "....", 200},
      // A mark where none belongs, with no shift or GPS block behind it: a data block.
      {"a fake mark while the GPS is off",
       {{'T'}, {'T'}, {'O'}, Fake('O', 35), {'O'}, {'T'}},
       "ttccct",
       "......",
       300},
  };
  for (const Case& c : cases) {
    const std::vector<Event> events = Script(c.Seconds);
    const TwoRuns r = Timed(events);
    ExpectTrueTimes(events, r.Anchored, c.Sources, c.Questionable, c.Name);
    EXPECT_EQ(static_cast<int64_t>(r.Anchored.Samples.size()), c.Samples) << c.Name;
    EXPECT_TRUE(r.Live.Samples == r.Anchored.Samples) << c.Name;
  }

  // The GPS off, and a second lost whole among the counted ones: a converter, which waits for
  // the next GPS time, takes the new time, and as where the jump was is not known, flags the
  // counted seconds.
  const std::vector<Event> events =
      Script({{'T'}, {'T'}, {'O'}, {'O'}, {'L'}, {'O'}, {'T'}, {'T'}, {'T'}, {'T'}, {'T'}});
  AnchorFinder finder;
  Play(events, finder);
  Out out;
  TimingRule converter(out);
  converter.Parameters(Parameters());
  converter.SetAnchor(*finder.Found());
  converter.LookAhead();
  Play(events, converter);
  converter.Finish();
  ExpectTrueTimes(events, out, "ttcc-cttttt", "..qq.q.....", "a second lost while the GPS is off",
                  true);
  ASSERT_FALSE(converter.Warnings().empty());
  EXPECT_NE(converter.Warnings().front().find("the GPS time moved by +1 s"), std::string::npos)
      << converter.Warnings().front();
}

TEST(TimingRuleTest, ALiveRunCountsASilenceAsTheSecondsItLasted) {
  // At the line's pace a second lost on the line is a second of silence: counted, exactly, and
  // so before the first GPS time; bytes that come late without a silence are no lost time.
  const Case cases[] = {
      {"while the GPS is off",
       {{'T'}, {'T'}, {'O'}, {'O'}, {'L'}, {'O'}, {'T'}, {'T'}, {'T'}, {'T'}, {'T'}},
       "ttcc-cttttt",
       "...........",
       500},
      {"before the first GPS time", {{'G'}, {'L'}, {'G'}, {'T'}, {'T'}}, "c-ctt", ".....", 200},
  };
  for (const Case& c : cases) {
    const std::vector<Event> events = Script(c.Seconds, 0, false, true);
    const TwoRuns r = Timed(events);
    ExpectTrueTimes(events, r.Anchored, c.Sources, c.Questionable, c.Name);
    EXPECT_TRUE(r.Live.Samples == r.Anchored.Samples) << c.Name;
  }
  // All bytes at once (a burst after the computer stalled): no silence, the count holds.
  std::vector<Event> late = Script({{'T'}, {'T'}, {'O'}, {'O'}, {'O'}, {'T'}});
  late.insert(late.begin(), Event::Arrival(9000));
  const TwoRuns r = Timed(late);
  ExpectTrueTimes(late, r.Anchored, "ttccct", "......", "late bytes");
}

TEST(TimingRuleTest, ARolledOverGpsWeekIsReadAsItShouldBe) {
  // From the third second on the receiver's dates are 1024 weeks early: recognised by the
  // count; a recording early from its first message: by a reference (this computer's clock).
  std::vector<Event> events = Script({{'T'}, {'T'}, {'T'}, {'T'}, {'T'}});
  std::vector<Event> early = events;
  sim::SimOptions o;
  int32_t second = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].What != Event::kGps) continue;
    const std::string text =
        sim::GpsBlockText(o, kStartSecond + second - int64_t{1024} * 7 * 86'400, false);
    if (second >= 2) events[i].Text = text;
    early[i].Text = text;
    ++second;
  }
  const TwoRuns r = Timed(events);
  ExpectTrueTimes(events, r.Anchored, "ttttt", ".....", "midway");
  EXPECT_EQ(r.Stats.Rollovers, 3);

  Out out;
  TimingRule rule(out);
  rule.Parameters(Parameters());
  rule.SetReference(DateReference{DateReference::Kind::kClock, kStart + 3600 * kMicrosPerSecond});
  Play(early, rule);
  rule.Finish();
  ExpectTrueTimes(early, out, "ttttt", ".....", "from the start");
  ASSERT_FALSE(rule.Warnings().empty());
  EXPECT_NE(rule.Warnings().front().find("1024 weeks early (a week-number rollover)"),
            std::string::npos)
      << rule.Warnings().front();
}

TEST(TimingRuleTest, ALeapSecondIsFlaggedAndTheSecondsAfterItExact) {
  // 2026-12-31 23:59:58, 23:59:59, 23:59:60, then 00:00:00 and 00:00:01 of the new year.
  std::vector<Event> events = Script({{'T'}, {'T'}, {'T'}, {'T'}, {'T'}});
  sim::SimOptions o, after;
  ++after.GpsUtcOffset;
  int32_t second = 0;
  for (Event& e : events) {
    if (e.What != Event::kGps) continue;
    if (second == 2) {
      e.Text = sim::GpsBlockText(o, kStartSecond + 1, false);
      e.Text.replace(47, 2, "60");
      e.Text.replace(73, 2, stream::TaipChecksum(e.Text.substr(39, 34)));
    } else if (second > 2) {
      e.Text = sim::GpsBlockText(after, kStartSecond + second - 1, false);
    }
    ++second;
  }
  const TwoRuns r = Timed(events);
  ASSERT_EQ(r.Anchored.Samples.size(), 250u);
  for (const Out::Sample& s : r.Anchored.Samples) {
    const int32_t sec = s.Value / kRate, j = s.Value % kRate;
    const Micros expected = kStart + (sec <= 2 ? sec : sec - 1) * kMicrosPerSecond + j * kPeriod;
    EXPECT_EQ(s.Time, expected) << s.Value;
    EXPECT_EQ(s.Timing.LeapSecond, sec == 2) << s.Value;
    EXPECT_EQ(s.Timing.Questionable, sec == 2) << s.Value;
    EXPECT_EQ(s.Timing.Source, TimeSource::kTimeMessage) << s.Value;
  }
}

TEST(TimingRuleTest, CountedSecondsAgeWithTheRecordersDrift) {
  // At 50 sps the count from a GPS time stays within half a sample for 20,000 s: every counted
  // second's quality is that of its distance from the GPS time it is counted from.
  std::vector<Second> seconds{{'T'}, {'T'}};
  for (int i = 0; i < 30; ++i) seconds.emplace_back('O');
  const TwoRuns r = Timed(Script(seconds));
  for (const Out::Sample& s : r.Anchored.Samples) {
    if (s.Timing.Source != TimeSource::kCounted) continue;
    EXPECT_EQ(s.Timing.Quality, CountedQuality(s.Time - (kStart + kMicrosPerSecond), kRate));
    EXPECT_FALSE(s.Timing.Questionable);
  }
}

TEST(TimingRuleTest, TheWorkedExampleOfTheGuide) {
  // 15 blocks, two marks before the GPS locks, a dated mark with a bad block, a mark without
  // its time message, a second lost, a dated mark whose 10th block swallowed 15 more, a dated
  // mark.
  const std::vector<Event> events =
      Script({{'G'}, {'G'}, {'T', kRate, {10}}, {'N'}, {'M'}, {'T', 35, {10}, 15}, {'T'}}, 15);
  const TwoRuns r = Timed(events);
  ExpectTrueTimes(events, r.Anchored, "cctp-tt", ".......", "worked example");
  EXPECT_EQ(r.Anchored.Samples.size(), 15u + 6 * kRate - 1 - 16);
  EXPECT_EQ(r.Stats.SecondErrors, 1);
  EXPECT_TRUE(r.Live.Samples == r.Anchored.Samples);
}

TEST(TimingRuleTest, BlocksBeforeTheFirstMarkAreDatedBackFromIt) {
  const std::vector<Event> events = Script({{'G'}, {'T'}}, 10);
  const TwoRuns r = Timed(events);
  ASSERT_EQ(r.Anchored.Samples.size(), 110u);
  EXPECT_EQ(r.Anchored.Samples.front().Time, kStart - 10 * kPeriod);
  EXPECT_EQ(r.Anchored.Samples.front().Timing.Source, TimeSource::kCounted);
  ExpectTrueTimes(events, r.Anchored, "ct", "..", "head");
  EXPECT_TRUE(r.Live.Samples == r.Anchored.Samples);
}

TEST(TimingRuleTest, WithoutGpsTheHeaderStartDatesTheFirstBlock) {
  const std::vector<Event> events = Script({{'G'}, {'G'}, {'G'}}, 0, true);
  const TwoRuns r = Timed(events, Parameters("S_TIME=23:59:58;S_DATE=26/12/31;D_VOLT=0"));
  EXPECT_TRUE(r.Dated);
  ASSERT_EQ(r.Anchored.Samples.size(), 150u);
  // The header's start is the clock of whatever wrote it, not GPS time: flagged.
  ExpectTrueTimes(events, r.Anchored, "hhh", "qqq", "header");
  EXPECT_TRUE(r.Live.Samples == r.Anchored.Samples);

  // A recorder's own header carries no start time: such a recording cannot be dated.
  const TwoRuns none = Timed(events, Parameters("S_TIME=00:00:00;S_DATE=00/00/00"));
  EXPECT_FALSE(none.Dated);
  EXPECT_TRUE(none.Live.Samples.empty());
}

TEST(TimingRuleTest, HealthIsTheShiftAndSatellitesOfEachSecond) {
  // The placeholder at a recording's head is no time message, and its shift was never measured.
  const TwoRuns r = Timed(Script({{'T'}, {'N'}}, 0, true));
  ASSERT_EQ(r.Anchored.HealthLog.size(), 2u);
  const HealthSample& first = r.Anchored.HealthLog[0];
  const HealthSample& second = r.Anchored.HealthLog[1];
  EXPECT_EQ(first.Time, kStart);
  EXPECT_EQ(first.ShiftMicros, 1000);
  EXPECT_EQ(first.Satellites, 7);
  EXPECT_EQ(first.Timing.Source, TimeSource::kTimeMessage);
  EXPECT_EQ(second.Time, kStart + kMicrosPerSecond);
  EXPECT_EQ(second.ShiftMicros, 1001);
  EXPECT_FALSE(second.Satellites);
  EXPECT_EQ(second.Timing.Source, TimeSource::kGpsTimeOfDay);
}

TEST(TimingRuleTest, ASecondGoesOutOnceTheNextMarkCloses) {
  // What a live archive needs: nothing waits longer than the GPS block of the next mark, which
  // tells whether the second's blocks filled it.
  const std::vector<Event> events = Script({{'T'}, {'T'}, {'T'}});
  size_t thirdMark = 0;
  for (size_t i = 0, marks = 0; i < events.size(); ++i) {
    if (events[i].Mark && ++marks == 3) thirdMark = i;
  }
  ASSERT_EQ(events[thirdMark + 1].What, Event::kGps);
  const std::vector<Event> head(events.begin(),
                                events.begin() + static_cast<ptrdiff_t>(thirdMark) + 2);
  Out out;
  TimingRule live(out);
  live.Parameters(Parameters());
  Play(head, live);
  EXPECT_EQ(out.Samples.size(), 2u * kRate);

  // A mark that never comes holds back at most a few seconds.
  Out spilled;
  TimingRule rule(spilled);
  rule.Parameters(Parameters());
  const std::vector<Event> long_ = Script({{'T'}, {'T', 10 * kRate}});
  Play(long_, rule);
  EXPECT_GE(spilled.Samples.size(), 6u * kRate);
  EXPECT_TRUE(spilled.Samples.back().Timing.Questionable);
  rule.Finish();
  ExpectTrueTimes(long_, spilled, "tt", ".q", "spilled");
}

}  // namespace
}  // namespace kuvo::archive
