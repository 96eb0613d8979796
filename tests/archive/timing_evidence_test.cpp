// What the timing rule weighs besides the marks: GPS dates against a clock or a file's time (a
// rolled-over week number, a date far from every reference), and the ageing quality of counted
// seconds from the recorder's specified drift.
#include <gtest/gtest.h>

#include "archive/date_check.h"
#include "archive/timing_quality.h"

namespace kuvo::archive {
namespace {

constexpr Micros kDay = kMicrosPerDay;
const Micros kRecorded = FromCalendar({2026, 12, 15, 12, 0, 0}).value();

TEST(DateCheckTest, ARolledOverWeekIsCorrectedADateFarFromAClockRefused) {
  using Kind = DateReference::Kind;
  struct Case {
    const char* Name;
    Micros Gps;
    std::optional<DateReference> Reference;
    std::optional<Micros> Read;
    int32_t Rollovers;
  } const cases[] = {
      {"no reference", kRecorded, std::nullopt, kRecorded, 0},
      {"a clock 19 days off", kRecorded, DateReference{Kind::kClock, kRecorded + 19 * kDay},
       kRecorded, 0},
      {"1024 weeks early", kRecorded - kGpsWeekRollover,
       DateReference{Kind::kClock, kRecorded + 3 * kDay}, kRecorded, 1},
      {"2048 weeks early", kRecorded - 2 * kGpsWeekRollover, DateReference{Kind::kClock, kRecorded},
       kRecorded, 2},
      {"five years from the clock", kRecorded - 5 * 365 * kDay,
       DateReference{Kind::kClock, kRecorded}, std::nullopt, 0},
      {"a clock never set (1970)", kRecorded, DateReference{Kind::kClock, 0}, kRecorded, 0},
      // A file is written after it was recorded, perhaps years after, never long before.
      {"a file written later", kRecorded, DateReference{Kind::kFileWritten, kRecorded + 400 * kDay},
       kRecorded, 0},
      {"a file's early week", kRecorded - kGpsWeekRollover,
       DateReference{Kind::kFileWritten, kRecorded + 20 * kDay}, kRecorded, 1},
      {"an old recording copied now", kRecorded - 7 * 365 * kDay,
       DateReference{Kind::kFileWritten, kRecorded}, kRecorded - 7 * 365 * kDay, 0},
  };
  for (const Case& c : cases) {
    const CheckedDate d = CheckDate(c.Gps, c.Reference);
    EXPECT_EQ(d.Time, c.Read) << c.Name;
    EXPECT_EQ(d.Rollovers, c.Rollovers) << c.Name;
  }
}

TEST(TimingQualityTest, ACountedSecondAgesWithTheRecordersDrift) {
  // 0.5 ppm: at 800 sps half a sample (625 us) is reached after 1,250 s, at 50 sps after
  // 20,000 s. The guide's worked example: 10 and 30 minutes at 800 sps.
  EXPECT_EQ(HalfSampleSpan(800), 1'250 * kMicrosPerSecond);
  EXPECT_EQ(HalfSampleSpan(50), 20'000 * kMicrosPerSecond);
  struct Case {
    Micros Span;
    int32_t Rate;
    uint8_t Quality;
    bool Flagged;
  } const cases[] = {
      {0, 800, 50, false},
      {600 * kMicrosPerSecond, 800, 37, false},    // 0.48 of half a sample
      {1'250 * kMicrosPerSecond, 800, 21, false},  // just half a sample
      {1'251 * kMicrosPerSecond, 800, 20, true},
      {1'800 * kMicrosPerSecond, 800, 16, true},  // 1.44 of half a sample: 0.9 ms
      {2'500 * kMicrosPerSecond, 800, 10, true},  // a whole sample
      {4'000 * kMicrosPerSecond, 800, 0, true},
      {-600 * kMicrosPerSecond, 800, 37, false},  // counted back from a GPS time
      {3'300 * kMicrosPerSecond, 50, 46, false},  // 55 minutes off at 50 sps
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountedQuality(c.Span, c.Rate), c.Quality) << c.Span << " at " << c.Rate;
    EXPECT_EQ(DriftBeyondHalfSample(c.Span, c.Rate), c.Flagged) << c.Span << " at " << c.Rate;
  }
}

}  // namespace
}  // namespace kuvo::archive
