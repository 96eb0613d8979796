// The timing rule on recordings told second by second: every sample's time, how its second was
// dated, the questionable seconds, the state of health, and the same result whether the rule
// is told the anchor first (a file read twice) or finds it itself (a live stream).
#include "archive/timing_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/simulator.h"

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
struct Second {
  Second(char kind, int32_t blocks = kRate, std::vector<int32_t> bad = {}, int32_t lost = 0)
      : Kind(kind), Blocks(blocks), Bad(std::move(bad)), Lost(lost) {}
  char Kind;
  int32_t Blocks;            // data blocks, the mark included
  std::vector<int32_t> Bad;  // blocks received with a wrong length
  int32_t Lost;              // blocks lost inside the first bad one (damaged bytes run into it)
};

struct Event {
  enum Kind { kBlock, kGps, kShift, kSkipped } What;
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
};

// Every data block's value is its true time's offset from kStart in sample periods, so that
// each sample carries the time it must get.
std::vector<Event> Script(const std::vector<Second>& seconds, int32_t headBlocks = 0,
                          bool placeholder = false) {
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
    const int64_t day = sec.Kind == 'W' ? 86'400 : 0;
    std::string gps = sim::GpsBlockText(o, kStartSecond + static_cast<int64_t>(s) - day, false);
    if (sec.Kind == 'N') gps.replace(39, 4, ">RXX");
    const int32_t first = static_cast<int32_t>(s) * kRate;
    auto block = [&](int32_t j) {
      const bool bad = std::find(sec.Bad.begin(), sec.Bad.end(), j) != sec.Bad.end();
      const int32_t lost = !sec.Bad.empty() && j > sec.Bad.front() ? sec.Lost : 0;
      events.push_back(Event::Block(!bad, j == 0, first + j + lost, static_cast<int32_t>(s)));
      // The blocks lost inside the first bad one ran into it: what is left of them (a block of
      // one channel is five bytes) is skipped.
      if (!sec.Bad.empty() && j == sec.Bad.front() && sec.Lost > 0) {
        events.push_back(Event::Skipped(5 * sec.Lost - 1));
      }
    };
    if (sec.Kind != 'M') block(0);
    if (sec.Kind == 'C') events.push_back(Event::Gps(gps.substr(0, 30) + "\x80"));
    if (sec.Kind != 'G') events.push_back(Event::Gps(gps));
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
void ExpectTrueTimes(const std::vector<Event>& events, const Out& out, const std::string& sources,
                     const std::string& questionable, const char* name) {
  std::vector<int32_t> seconds;
  for (const Event& e : events) {
    if (e.What == Event::kBlock && e.Good) seconds.push_back(e.InSecond);
  }
  ASSERT_EQ(out.Samples.size(), seconds.size()) << name;
  for (size_t i = 0; i < seconds.size(); ++i) {
    const Out::Sample& s = out.Samples[i];
    EXPECT_EQ(s.Time, kStart + s.Value * kPeriod) << name << ": sample " << s.Value;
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
