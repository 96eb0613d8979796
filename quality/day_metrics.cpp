// A channel's daily quality metrics from its samples and its PPSD segments.
#include "quality/day_metrics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "archive/utc_time.h"
#include "quality/noise_models.h"

namespace kuvo::quality {
namespace {

using archive::kMicrosPerDay;
using archive::kSecondsPerDay;

int64_t DayIndex(Micros time) {
  return archive::DayStart(time) / kMicrosPerDay;
}

// The period bins whose centres lie in the noise band (a thousandth of slack: the centres are
// powers of 2^(1/8) and may miss 0.1 s or 1 s by rounding only).
bool InBand(double period) {
  return period >= 0.999 / kNoiseBandHighHz && period <= 1.001 / kNoiseBandLowHz;
}

}  // namespace

void SampleStats::Merge(const SampleStats& other) {
  count_ += other.count_;
  sum_ += other.sum_;
  squares_ += other.squares_;
  min_ = std::min(min_, other.min_);
  max_ = std::max(max_, other.max_);
  clipped_ += other.clipped_;
}

double SampleStats::Mean() const {
  return count_ > 0 ? static_cast<double>(sum_) / static_cast<double>(count_) : 0;
}

double SampleStats::Rms() const {
  if (count_ == 0) return 0;
  return std::sqrt(static_cast<double>(squares_) / static_cast<double>(count_));
}

double SampleStats::StdDev() const {
  if (count_ == 0) return 0;
  // n^2 variance = n sum(x^2) - (sum x)^2, exact in 128 bits: a constant channel gives 0, not
  // the rounding of two large equal numbers.
  const Int128 n = count_;
  const Int128 spread = n * squares_ - static_cast<Int128>(sum_) * sum_;
  return std::sqrt(static_cast<double>(spread)) / static_cast<double>(count_);
}

MedianCounter::Page* MedianCounter::Turn(int32_t key) {
  Page* page = &pages_[key];
  if (table_.empty()) table_.assign(kTablePages, nullptr);
  // Values beyond 24 bits (miniSEED of another recorder) are looked up in the pages each time.
  const uint32_t slot = static_cast<uint32_t>(key + kTablePages / 2);
  if (slot < kTablePages) table_[slot] = page;
  return page;
}

int32_t MedianCounter::Kth(int64_t k) const {
  for (const auto& [key, page] : pages_) {
    if (k >= page.Total) {
      k -= page.Total;
      continue;
    }
    for (int32_t i = 0; i < kPageSize; ++i) {
      if (k < page.Counts[i]) return static_cast<int32_t>(key * kPageSize + i);
      k -= page.Counts[i];
    }
  }
  return 0;  // not reached: k is below the total
}

std::optional<double> MedianCounter::Median() const {
  int64_t n = 0;
  for (const auto& [key, page] : pages_) n += page.Total;
  if (n == 0) return std::nullopt;
  return (static_cast<double>(Kth((n - 1) / 2)) + Kth(n / 2)) / 2;
}

std::optional<double> Median(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  const size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + mid, values.end());
  const double upper = values[mid];
  if (values.size() % 2 == 1) return upper;
  return (*std::max_element(values.begin(), values.begin() + mid) + upper) / 2;
}

double BandPowerDb(const PeriodBins& bins, std::span<const double> db) {
  double sum = 0;
  int n = 0;
  for (size_t b = 0; b < bins.Centre.size() && b < db.size(); ++b) {
    if (!InBand(bins.Centre[b]) || !std::isfinite(db[b])) continue;
    sum += db[b];
    ++n;
  }
  return n > 0 ? sum / n : std::nan("");
}

ModelBand ModelsInBand(const PeriodBins& bins) {
  ModelBand m;
  int n = 0;
  for (double period : bins.Centre) {
    const std::optional<double> low = Nlnm(period), high = Nhnm(period);
    if (!InBand(period) || !low || !high) continue;
    m.Nlnm += *low;
    m.Nhnm += *high;
    ++n;
  }
  if (n > 0) {
    m.Nlnm /= n;
    m.Nhnm /= n;
  }
  return m;
}

std::optional<SegmentsOutsideModels> CountOutsideModels(std::span<const double> bandDb,
                                                        const ModelBand& models) {
  if (bandDb.empty()) return std::nullopt;
  SegmentsOutsideModels out;
  out.Segments = bandDb.size();
  // On a model is not outside it, as a median on the NHNM is not above it.
  for (double db : bandDb) {
    if (db > models.Nhnm) ++out.AboveNhnm;
    if (db < models.Nlnm) ++out.BelowNlnm;
  }
  return out;
}

ChannelDayMetrics::ChannelDayMetrics(double rate, std::optional<ModelBand> models, bool motion)
    : rate_(rate),
      period_(std::max<Micros>(1, std::llround(1e6 / rate))),
      models_(models),
      motion_(motion) {}

ChannelDayMetrics::Day& ChannelDayMetrics::DayOf(Micros time) {
  if (!day_ || time < dayStart_ || time >= dayStart_ + kMicrosPerDay) {
    const int64_t index = DayIndex(time);
    day_ = &days_[index];
    dayStart_ = index * kMicrosPerDay;
  }
  return *day_;
}

void ChannelDayMetrics::Cover(std::map<Micros, Micros>& covered, Micros start, Micros end,
                              Micros slack) {
  auto it = covered.upper_bound(start);
  if (it != covered.begin() && std::prev(it)->second + slack >= start) --it;
  while (it != covered.end() && it->first <= end + slack) {
    start = std::min(start, it->first);
    end = std::max(end, it->second);
    it = covered.erase(it);
  }
  covered.emplace(start, end);
}

// Where `time` lies against what was read before: inside a stretch already read (up to its
// end) or not (up to the next one's start).
void ChannelDayMetrics::Position(Micros time) {
  const auto next = covered_.upper_bound(time);
  if (next != covered_.begin() && std::prev(next)->second > time) {
    again_ = true;
    boundary_ = std::prev(next)->second;
  } else {
    again_ = false;
    boundary_ = next == covered_.end() ? std::numeric_limits<Micros>::max() : next->first;
  }
}

void ChannelDayMetrics::Add(Micros time, int32_t value, const SampleClock& clock) {
  bool wasAgain = again_;
  if (!inRun_ || std::abs(time - next_) > period_ / 2) {
    // A new run: the one before is read, and this one overlaps afresh if it does.
    if (inRun_) Cover(covered_, runStart_, next_, period_ / 2);
    inRun_ = true;
    runStart_ = time;
    wasAgain = false;
    Position(time);
  } else if (time >= boundary_) {
    Position(time);
  }
  next_ = time + period_;
  if (clock.RecordStart || record_ == 0) ++record_;
  Day& day = DayOf(time);
  // Every sample counts in the sample figures, as the field reads every record given.
  day.Samples.Add(value);
  day.Median.Add(value);
  if (again_) {
    // An overlap over midnight counts on both days.
    if (!wasAgain) ++overlap_;
    if (day.LastOverlap != overlap_) {
      day.LastOverlap = overlap_;
      ++day.Overlaps;
    }
    return;
  }
  ++day.Distinct;
  // A record counts on each day it has samples not read before.
  if (day.LastRecord != record_) {
    day.LastRecord = record_;
    ++day.Records;
    if (clock.Quality) {
      ++day.QualityRecords;
      day.QualitySum += *clock.Quality;
    }
  }
  if (clock.Locked) {
    // A sample covers its period; one at the day's end only up to midnight, the rest is the
    // next day's.
    const Micros end = dayStart_ + kMicrosPerDay;
    if (time + period_ <= end) {
      day.Locked += period_;
    } else {
      day.Locked += end - time;
      days_[DayIndex(end)].Locked += time + period_ - end;
    }
  }
}

void ChannelDayMetrics::AddSegment(Micros start, double bandDb) {
  if (std::isfinite(bandDb)) days_[DayIndex(start)].Segments.push_back(bandDb);
}

std::vector<DayMetrics> ChannelDayMetrics::Days() const {
  std::map<Micros, Micros> covered = covered_;
  if (inRun_) Cover(covered, runStart_, next_, period_ / 2);
  std::vector<DayMetrics> out;
  if (covered.empty()) return out;
  const Micros spanStart = covered.begin()->first, spanEnd = covered.rbegin()->second;
  // Less than this without samples is a sample's time that is not on the day's grid, no gap.
  const Micros slack = period_ / 2;
  // From the day of the first sample to the day of the last (whose period may reach past
  // midnight).
  for (int64_t d = DayIndex(spanStart); d <= DayIndex(spanEnd - period_); ++d) {
    DayMetrics m;
    m.Day = d * kMicrosPerDay;
    m.Motion = motion_;
    const Micros dayEnd = m.Day + kMicrosPerDay;
    const Micros from = std::max(m.Day, spanStart), to = std::min(dayEnd, spanEnd);
    // The stretches read in the day and the gaps between them and at its ends.
    Micros read = 0, cursor = m.Day;
    auto gap = [&](Micros length) {
      if (length <= slack) return;
      ++m.NumGaps;
      m.MaxGap = std::max(m.MaxGap.value_or(0), static_cast<double>(length) / 1e6);
    };
    auto it = covered.upper_bound(m.Day);
    if (it != covered.begin()) --it;
    for (; it != covered.end() && it->first < dayEnd; ++it) {
      const Micros a = std::max(it->first, m.Day), b = std::min(it->second, dayEnd);
      if (b <= a) continue;
      gap(a - cursor);
      read += b - a;
      cursor = std::max(cursor, b);
    }
    gap(dayEnd - cursor);
    m.PercentAvailabilityDay = 100.0 * static_cast<double>(read) / kMicrosPerDay;
    m.PercentAvailabilitySpan =
        to > from ? 100.0 * static_cast<double>(read) / static_cast<double>(to - from) : 0;

    const auto found = days_.find(d);
    if (found != days_.end()) {
      const Day& day = found->second;
      m.NumOverlaps = day.Overlaps;
      m.Samples = day.Samples;
      m.DistinctSamples = day.Distinct;
      m.SampleMedian = day.Median.Median();
      if (day.Records > 0 && day.QualityRecords == day.Records) {
        m.TimingQuality = static_cast<double>(day.QualitySum) / static_cast<double>(day.Records);
      }
      m.PercentClockLocked = 100.0 * static_cast<double>(day.Locked) / kMicrosPerDay;
      m.SegmentPowerDb = day.Segments;
      m.PsdMedianDb = Median(day.Segments);
      if (m.PsdMedianDb && models_) {
        m.AboveNlnmDb = *m.PsdMedianDb - models_->Nlnm;
        m.AboveNhnmDb = *m.PsdMedianDb - models_->Nhnm;
        m.Outside = CountOutsideModels(day.Segments, *models_);
      }
    }
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace kuvo::quality
