// A channel's daily metrics from samples whose gaps, overlaps, clipping and clock are known:
// each figure exactly as the field defines it for the day (gaps at its edges, every sample read
// in the sample figures, the timing quality per record, the clock's lock of the day's time), a
// day boundary splitting them, the exact median over pages of values.
#include "quality/day_metrics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <random>

#include "archive/utc_time.h"
#include "quality/noise_models.h"

namespace kuvo::quality {
namespace {

constexpr Micros kSecond = 1'000'000;
constexpr Micros kPeriod = kSecond / 10;  // 10 sps

Micros At(const char* iso) {
  archive::CalendarTime t;
  std::sscanf(iso, "%d-%d-%dT%d:%d:%d", &t.Year, &t.Month, &t.Day, &t.Hour, &t.Minute, &t.Second);
  return archive::FromCalendar(t).value();
}

// The root mean square about the mean, and with it, the plain way.
double StdDevOf(const std::vector<int32_t>& values) {
  double mean = 0, sum = 0;
  for (int32_t v : values) mean += v;
  mean /= values.size();
  for (int32_t v : values) sum += (v - mean) * (v - mean);
  return std::sqrt(sum / values.size());
}
double RmsOf(const std::vector<int32_t>& values) {
  double sum = 0;
  for (int32_t v : values) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / values.size());
}

// Samples every 0.1 s from `from` up to `to` as one record, their values from `value`.
template <typename ValueOf>
void Feed(ChannelDayMetrics& m, Micros from, Micros to, SampleClock clock, ValueOf value) {
  for (Micros t = from; t < to; t += kPeriod) {
    clock.RecordStart = t == from;
    m.Add(t, value(t), clock);
  }
}

TEST(DayMetricsTest, GapsOverlapsAndTheClockOfEachDayExactly) {
  ChannelDayMetrics m(10, ModelBand{-160, -100});
  const SampleClock gps{100, true}, pv{90, true}, none{std::nullopt, false};
  auto small = [](Micros t) { return static_cast<int32_t>(t / kPeriod % 7) - 3; };
  auto huge = [](Micros) { return 1'000'000; };  // where time was read already
  const Micros day1 = At("2026-12-15T00:00:00"), day2 = day1 + 86'400 * kSecond;
  Feed(m, At("2026-12-15T22:00:00"), At("2026-12-15T22:10:00"), gps, small);
  // A gap of ten minutes, then a run over midnight.
  Feed(m, At("2026-12-15T22:20:00"), At("2026-12-16T01:00:00"), gps, small);
  // Read again: inside what was read, and over the end of it.
  Feed(m, At("2026-12-15T22:30:00"), At("2026-12-15T22:40:00"), gps, huge);
  Feed(m, At("2026-12-16T00:50:00"), At("2026-12-16T01:00:00"), pv, huge);
  Feed(m, At("2026-12-16T01:00:00"), At("2026-12-16T01:10:00"), pv, small);
  // Clipped at both limits, no timing quality told, after a gap.
  Feed(m, At("2026-12-16T02:00:00"), At("2026-12-16T02:00:10"), none,
       [](Micros t) { return t / kPeriod % 2 == 0 ? kConverterMax : kConverterMin; });
  m.AddSegment(At("2026-12-15T22:20:00"), -120);
  m.AddSegment(At("2026-12-15T23:30:00"), -90);
  m.AddSegment(At("2026-12-15T22:50:00"), -110);
  // On the models (not outside them), below the NLNM, above the NHNM; the median stays.
  for (double db : {-100.0, -160.0, -161.0, -80.0}) m.AddSegment(At("2026-12-15T23:00:00"), db);
  m.AddSegment(At("2026-12-16T00:00:00"), std::nan(""));  // a segment without the band

  const std::vector<DayMetrics> days = m.Days();
  ASSERT_EQ(days.size(), 2u);
  const DayMetrics &a = days[0], &b = days[1];
  EXPECT_EQ(a.Day, day1);
  EXPECT_EQ(b.Day, day2);
  // Day 1: 600 + 6000 s read from 22:00 (the first sample) to midnight; the gap from midnight
  // to 22:00 counts, as the field counts the day's edges.
  EXPECT_DOUBLE_EQ(a.PercentAvailabilityDay, 100.0 * 6600 / 86400);
  EXPECT_DOUBLE_EQ(a.PercentAvailabilitySpan, 100.0 * 6600 / 7200);
  EXPECT_EQ(a.NumGaps, 2);
  EXPECT_DOUBLE_EQ(*a.MaxGap, 22 * 3600);
  EXPECT_EQ(a.NumOverlaps, 1);
  // Every sample read counts in the sample figures, those read again too.
  EXPECT_EQ(a.Samples.Count(), 72'000);
  EXPECT_EQ(a.DistinctSamples, 66'000);
  EXPECT_EQ(a.Samples.Max(), 1'000'000);
  EXPECT_EQ(a.Samples.Min(), -3);
  EXPECT_EQ(a.Samples.Clipped(), 0);
  EXPECT_DOUBLE_EQ(*a.TimingQuality, 100);
  // Locked for 6600 s of the day.
  EXPECT_DOUBLE_EQ(a.PercentClockLocked, 100.0 * 6600 / 86400);
  EXPECT_EQ(a.SegmentPowerDb.size(), 7u);
  EXPECT_DOUBLE_EQ(*a.PsdMedianDb, -110);
  EXPECT_DOUBLE_EQ(*a.AboveNlnmDb, 50);
  EXPECT_DOUBLE_EQ(*a.AboveNhnmDb, -10);
  EXPECT_FALSE(a.AboveNhnm());
  ASSERT_TRUE(a.Outside);
  EXPECT_EQ(a.Outside->Segments, 7u);
  EXPECT_EQ(a.Outside->AboveNhnm, 2u);  // -90, -80
  EXPECT_EQ(a.Outside->BelowNlnm, 1u);  // -161
  EXPECT_DOUBLE_EQ(a.Outside->PercentAboveNhnm(), 200.0 / 7);
  EXPECT_DOUBLE_EQ(a.Outside->PercentBelowNlnm(), 100.0 / 7);
  // Day 2: midnight to 02:00:10, 4200 + 10 s read; the rest of the day is a gap too.
  EXPECT_DOUBLE_EQ(b.PercentAvailabilitySpan, 100.0 * 4210 / 7210);
  EXPECT_EQ(b.NumGaps, 2);
  EXPECT_DOUBLE_EQ(*b.MaxGap, 86'400 - 7210);
  EXPECT_EQ(b.NumOverlaps, 1);
  EXPECT_EQ(b.Samples.Count(), 48'100);
  EXPECT_EQ(b.DistinctSamples, 42'100);
  EXPECT_EQ(b.Samples.Clipped(), 100);
  EXPECT_EQ(b.Samples.Max(), kConverterMax);
  // A record of the day tells no timing quality: the day has none (as the field has it).
  EXPECT_FALSE(b.TimingQuality);
  EXPECT_DOUBLE_EQ(b.PercentClockLocked, 100.0 * 4200 / 86400);
  EXPECT_TRUE(b.SegmentPowerDb.empty());
  EXPECT_FALSE(b.PsdMedianDb);
  EXPECT_FALSE(b.Outside);  // no share without a segment
}

TEST(DayMetricsTest, ADayWithoutSamplesInTheSpanAndFilesInAnyOrder) {
  // The later file first, a whole day missing between the two.
  ChannelDayMetrics m(10, std::nullopt);
  const SampleClock gps{100, true};
  auto one = [](Micros) { return 1; };
  Feed(m, At("2026-12-17T00:00:00"), At("2026-12-17T00:00:10"), gps, one);
  Feed(m, At("2026-12-15T23:59:50"), At("2026-12-16T00:00:00"), gps, one);
  m.AddSegment(At("2026-12-17T00:00:00"), -50);
  const std::vector<DayMetrics> days = m.Days();
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].NumGaps, 1);  // from midnight to the first sample
  EXPECT_DOUBLE_EQ(days[0].PercentAvailabilitySpan, 100);
  EXPECT_EQ(days[1].Samples.Count(), 0);
  EXPECT_EQ(days[1].NumGaps, 1);
  EXPECT_DOUBLE_EQ(*days[1].MaxGap, 86'400);
  EXPECT_DOUBLE_EQ(days[1].PercentAvailabilityDay, 0);
  EXPECT_FALSE(days[1].TimingQuality);
  EXPECT_FALSE(days[1].SampleMedian);
  EXPECT_EQ(days[2].NumOverlaps, 0);
  EXPECT_EQ(days[2].NumGaps, 1);  // after the last sample
  EXPECT_EQ(days[2].Samples.Count(), 100);
  // A constant channel is dead, without a model band nothing is compared.
  EXPECT_TRUE(days[2].Samples.Dead());
  EXPECT_TRUE(days[2].PsdMedianDb);
  EXPECT_FALSE(days[2].AboveNhnmDb);
  EXPECT_FALSE(days[2].Outside);
}

TEST(DayMetricsTest, TimingQualityPerRecordAndTheDaysEdges) {
  // A long record of quality 100 and a short one of 0: per record the mean is 50, per sample it
  // would be near 100. The second record runs over midnight and counts on both days.
  ChannelDayMetrics m(10, std::nullopt);
  Feed(m, At("2026-12-15T23:00:00"), At("2026-12-15T23:59:00"), {100, true},
       [](Micros) { return 5; });
  Feed(m, At("2026-12-15T23:59:00"), At("2026-12-16T00:01:00"), {0, false},
       [](Micros) { return 5; });
  // A sample a period's half off the grid at the day's end: no gap of its own.
  m.Add(At("2026-12-16T00:01:00") + kPeriod / 4, 5, {0, false, false});
  const std::vector<DayMetrics> days = m.Days();
  ASSERT_EQ(days.size(), 2u);
  EXPECT_DOUBLE_EQ(*days[0].TimingQuality, 50);
  EXPECT_DOUBLE_EQ(*days[1].TimingQuality, 0);
  EXPECT_DOUBLE_EQ(days[0].PercentClockLocked, 100.0 * 3540 / 86400);
  EXPECT_EQ(days[0].NumGaps, 1);
  EXPECT_DOUBLE_EQ(*days[0].MaxGap, 23 * 3600);
  EXPECT_EQ(days[1].NumGaps, 1);
  // Without a gap the longest gap is no number, as the field has it.
  ChannelDayMetrics whole(10, std::nullopt);
  Feed(whole, At("2026-12-15T00:00:00"), At("2026-12-16T00:00:00"), {100, true},
       [](Micros) { return 5; });
  EXPECT_EQ(whole.Days().at(0).NumGaps, 0);
  EXPECT_FALSE(whole.Days().at(0).MaxGap);
  EXPECT_DOUBLE_EQ(whole.Days().at(0).PercentClockLocked, 100);

  // One sample a second, half a second off the day's grid (as many a data centre's stream): the
  // last one's second reaches past midnight, but the next day has no row; the locked time and
  // the availability stop at midnight, and half a period is no gap.
  ChannelDayMetrics offGrid(1, std::nullopt);
  for (Micros t = At("2026-12-15T00:00:00") + kSecond / 2; t < At("2026-12-16T00:00:00");
       t += kSecond) {
    offGrid.Add(t, 1, {100, true, true});
  }
  const std::vector<DayMetrics> one = offGrid.Days();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].NumGaps, 0);
  EXPECT_DOUBLE_EQ(one[0].PercentClockLocked, 100.0 * (86'400 - 0.5) / 86'400);
  EXPECT_DOUBLE_EQ(one[0].PercentAvailabilityDay, 100.0 * (86'400 - 0.5) / 86'400);
}

TEST(DayMetricsTest, SampleStatisticsAndTheDeadRule) {
  struct Case {
    std::vector<int32_t> Values;
    double Median;
    int64_t Clipped;
    bool Dead;
  } const cases[] = {
      {{12'000, 12'000, 12'000}, 12'000, 0, true},               // stuck at an offset
      {{kConverterMax, kConverterMax}, kConverterMax, 2, true},  // at the rail
      {{-1, 0, 0, 1}, 0, 0, true},                               // under a count
      {{-4097, -1, 4095, 4096}, 2047, 0, false},                 // over page edges, an even count
      {{kConverterMin, 5, 7}, 5, 1, false},
      {{8'000'000, 8'000'002, 8'000'001}, 8'000'001, 0, true},  // large values, a count apart
  };
  for (const Case& c : cases) {
    SampleStats s;
    MedianCounter median;
    for (int32_t v : c.Values) {
      s.Add(v);
      median.Add(v);
    }
    EXPECT_DOUBLE_EQ(*median.Median(), c.Median) << c.Values[0];
    EXPECT_NEAR(s.StdDev(), StdDevOf(c.Values), 1e-9 * (1 + StdDevOf(c.Values))) << c.Values[0];
    EXPECT_NEAR(s.Rms(), RmsOf(c.Values), 1e-9 * RmsOf(c.Values)) << c.Values[0];
    EXPECT_EQ(s.Clipped(), c.Clipped) << c.Values[0];
    EXPECT_EQ(s.Dead(), c.Dead) << c.Values[0];
  }
  // Merged sums are the sums of all.
  SampleStats a, b, all;
  for (int32_t v : {3, -8, 100}) {
    a.Add(v);
    all.Add(v);
  }
  for (int32_t v : {kConverterMin, 7}) {
    b.Add(v);
    all.Add(v);
  }
  a.Merge(b);
  EXPECT_EQ(a.Count(), all.Count());
  EXPECT_EQ(a.Min(), kConverterMin);
  EXPECT_DOUBLE_EQ(a.Mean(), all.Mean());
  EXPECT_DOUBLE_EQ(a.Rms(), all.Rms());
  EXPECT_EQ(a.Clipped(), 1);
}

TEST(DayMetricsTest, TheMedianIsExactOverTheWholeRange) {
  std::mt19937 random(7);
  // The converter's range, and 32 bits as miniSEED of another recorder may hold.
  std::uniform_int_distribution<int32_t> converter(kConverterMin, kConverterMax);
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  for (size_t n : {1u, 2u, 1001u, 4000u, 4001u}) {
    std::vector<int32_t> values(n);
    MedianCounter median;
    for (int32_t& v : values) {
      v = n == 4001 ? any(random) : converter(random);
      median.Add(v);
    }
    std::sort(values.begin(), values.end());
    const double expected = (static_cast<double>(values[(n - 1) / 2]) + values[n / 2]) / 2;
    EXPECT_DOUBLE_EQ(*median.Median(), expected) << n;
  }
  EXPECT_FALSE(MedianCounter().Median());
}

TEST(DayMetricsTest, TheBandIsOneToTenHertz) {
  PeriodBins bins;
  bins.Centre = {0.05, 0.1, 0.5, 1.0, 2.0};
  const std::vector<double> db = {0, -100, -110, std::nan(""), -50};
  EXPECT_DOUBLE_EQ(BandPowerDb(bins, db), -105);
  // The models' mean at the same periods.
  const ModelBand models = ModelsInBand(bins);
  EXPECT_NEAR(models.Nlnm, (*Nlnm(0.1) + *Nlnm(0.5) + *Nlnm(1.0)) / 3, 1e-9);
  EXPECT_NEAR(models.Nhnm, (*Nhnm(0.1) + *Nhnm(0.5) + *Nhnm(1.0)) / 3, 1e-9);
  EXPECT_TRUE(std::isnan(BandPowerDb(bins, std::vector<double>{0, NAN, NAN, NAN, 0})));
}

}  // namespace
}  // namespace kuvo::quality
