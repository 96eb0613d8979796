// Segments, smoothing and the histogram of a channel's probabilistic PSD.
#include "quality/ppsd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kuvo::quality {

// The defaults serve acceleration; CountsSettings changes only the decibel range.
PpsdSettings AccelerationSettings() {
  return {};
}

PpsdSettings CountsSettings() {
  PpsdSettings s;
  // From the converter's rounding at 800 sps (about -37 dB) to full scale at 50 sps (about 125).
  s.DbLow = -50;
  s.DbHigh = 150;
  return s;
}

double WelchPeriod(const WelchEstimator& welch, int64_t k) {
  // 1 / (k / (n / rate)), each step in double as the field's frequencies are made.
  const double rate = welch.Frequency(1) * static_cast<double>(welch.WindowLength());
  const double step = 1.0 / (static_cast<double>(welch.WindowLength()) * (1.0 / rate));
  return 1.0 / (static_cast<double>(k) * step);
}

PeriodBins MakePeriodBins(const WelchEstimator& welch, const PpsdSettings& settings) {
  PeriodBins bins;
  const int64_t last = welch.WindowLength() / 2;
  const double shortest = WelchPeriod(welch, last), longest = WelchPeriod(welch, 1);
  const double from = settings.ShortestPeriod.value_or(shortest);
  const double to = settings.LongestPeriod.value_or(longest);
  const double width = std::pow(2.0, settings.SmoothingOctaves);
  const double step = std::pow(2.0, settings.StepOctaves);
  // Each octave's left edge is the last one's times the step, its right edge the left one's
  // times the width, its centre their geometric mean: rounded as the field rounds them, so that
  // the Welch periods on the edges fall where they fall there.
  double left = from / std::pow(width, 0.5);
  double right = left * width;
  double centre = std::sqrt(left * right);
  auto keep = [&] {
    if (right > shortest && left < longest) {
      bins.Centre.push_back(centre);
      bins.Left.push_back(left);
      bins.Right.push_back(right);
    }
  };
  keep();
  while (centre < to) {
    left *= step;
    right = left * width;
    centre = std::sqrt(left * right);
    keep();
  }
  return bins;
}

std::vector<WelchBinRange> WelchBinRanges(const WelchEstimator& welch, const PeriodBins& bins) {
  std::vector<WelchBinRange> ranges;
  const int64_t last = welch.WindowLength() / 2;
  // The periods fall as k rises: the first k whose period is not above `period`.
  auto firstAtOrBelow = [&](double period) {
    int64_t lo = 1, hi = last + 1;
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (WelchPeriod(welch, mid) <= period) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  };
  for (size_t b = 0; b < bins.Centre.size(); ++b) {
    const int64_t lo = firstAtOrBelow(bins.Right[b]);
    // The last k whose period is not below the left edge.
    int64_t hi = firstAtOrBelow(bins.Left[b]);
    if (hi > last || WelchPeriod(welch, hi) < bins.Left[b]) --hi;
    ranges.emplace_back(lo, hi);
  }
  return ranges;
}

void SmoothedDb(std::span<const double> psd, std::span<const double> factor,
                std::span<const WelchBinRange> ranges, std::vector<double>& db) {
  std::vector<double> binDb;
  SmoothedDb(psd, factor, ranges, db, binDb);
}

void SmoothedDb(std::span<const double> psd, std::span<const double> factor,
                std::span<const WelchBinRange> ranges, std::vector<double>& db,
                std::vector<double>& binDb) {
  constexpr double kTiny = std::numeric_limits<double>::min();
  // Each Welch bin lies in some eight octaves: its dB value is taken once (NaN: left out), and
  // summed in the same order as before, so the means are the same to the last bit.
  int64_t first = std::numeric_limits<int64_t>::max(), last = -1;
  for (const auto& [lo, hi] : ranges) {
    if (lo > hi) continue;
    first = std::min(first, lo);
    last = std::max(last, hi);
  }
  binDb.resize(last >= 0 ? static_cast<size_t>(last + 1) : 0);
  for (int64_t k = first; k <= last; ++k) {
    const double p = psd[k] * factor[k];
    binDb[k] = std::isfinite(p) ? 10 * std::log10(std::max(p, kTiny)) : std::nan("");
  }
  db.resize(ranges.size());
  for (size_t b = 0; b < ranges.size(); ++b) {
    const auto [lo, hi] = ranges[b];
    double sum = 0;
    int64_t n = 0;
    for (int64_t k = lo; k <= hi; ++k) {
      if (std::isnan(binDb[k])) continue;
      sum += binDb[k];
      ++n;
    }
    db[b] = n > 0 ? sum / n : std::nan("");
  }
}

ChannelPpsd::ChannelPpsd(double rate, PowerFactor factor, const PpsdSettings& settings)
    : rate_(rate), settings_(settings) {
  period_ = std::llround(1e6 / rate);
  segmentSamples_ = std::llround(settings.SegmentSeconds * rate);
  // At least one sample, since with a step of zero Add would never free room in the full segment
  // and would write past its end.
  stepSamples_ = std::max<int64_t>(std::llround(segmentSamples_ * (1 - settings.Overlap)), 1);
  welch_ = std::make_unique<WelchEstimator>(segmentSamples_, rate);
  bins_ = MakePeriodBins(*welch_, settings);
  binRange_ = WelchBinRanges(*welch_, bins_);
  segment_.resize(segmentSamples_);
  dbBins_ = std::max<int64_t>(1, std::llround(settings.DbHigh - settings.DbLow));
  histogram_.assign(bins_.Centre.size() * dbBins_, 0);
  counted_.assign(bins_.Centre.size(), 0);
  db_.assign(bins_.Centre.size(), 0);
  SetFactor(std::move(factor));
}

ChannelPpsd::~ChannelPpsd() = default;

void ChannelPpsd::SetFactor(PowerFactor factor) {
  factor_.assign(welch_->Bins(), 1.0);
  // Starts at bin 1, so the factor is not asked for frequency zero; no range uses that bin.
  for (int64_t k = 1; k < welch_->Bins(); ++k) factor_[k] = factor(welch_->Frequency(k));
  Break();
}

void ChannelPpsd::Add(Micros time, int32_t value) {
  // A gap or a step back in time of more than half a period drops the partial segment, so a
  // segment holds only samples that follow each other.
  if (held_ > 0 && std::abs(time - next_) > period_ / 2) held_ = 0;
  if (held_ == 0) segmentStart_ = time;
  segment_[held_++] = value;
  next_ = time + period_;
  if (held_ < segmentSamples_) return;
  Process();
  // The next segment begins half way through this one.
  std::memmove(segment_.data(), segment_.data() + stepSamples_,
               (segmentSamples_ - stepSamples_) * sizeof(int32_t));
  held_ -= stepSamples_;
  // Taken from the rate, not from the rounded period_: at 300 sps, 3333 microseconds instead of
  // 3333.33 would be 0.06 s off after 180,000 samples.
  segmentStart_ += std::llround(stepSamples_ * 1e6 / rate_);
}

void ChannelPpsd::Process() {
  const Micros step = std::llround(stepSamples_ * 1e6 / rate_);
  const auto near = starts_.lower_bound(segmentStart_ - step + 1);
  if (near != starts_.end() && *near < segmentStart_ + step) return;
  starts_.insert(segmentStart_);
  SmoothedDb(welch_->Estimate(segment_), factor_, binRange_, db_, binDb_);
  // Kept to single precision as the field keeps a segment's values, so that one on a bin's
  // edge falls on the same side of it.
  for (double& v : db_) v = static_cast<double>(static_cast<float>(v));
  for (size_t b = 0; b < bins_.Centre.size(); ++b) {
    if (std::isnan(db_[b])) continue;
    // The bin whose upper edge is the first at or above the value.
    const int64_t bin = std::clamp<int64_t>(
        static_cast<int64_t>(std::ceil(db_[b] - settings_.DbLow)) - 1, 0, dbBins_ - 1);
    ++histogram_[b * dbBins_ + bin];
    ++counted_[b];
  }
  ++segments_;
  const Micros end = segmentStart_ + std::llround(segmentSamples_ * 1e6 / rate_);
  first_ = std::min(first_.value_or(segmentStart_), segmentStart_);
  last_ = std::max(last_.value_or(end), end);
  if (observer_) observer_(segmentStart_, db_);
}

std::vector<double> ChannelPpsd::DbCentres() const {
  std::vector<double> c(dbBins_);
  for (int64_t i = 0; i < dbBins_; ++i) c[i] = settings_.DbLow + static_cast<double>(i) + 0.5;
  return c;
}

std::span<const int64_t> ChannelPpsd::Histogram(size_t period) const {
  // The counts lie period after period, dbBins_ to each; the index is not checked.
  return {histogram_.data() + period * dbBins_, static_cast<size_t>(dbBins_)};
}

std::vector<std::optional<double>> ChannelPpsd::Percentile(double percent) const {
  std::vector<std::optional<double>> out(bins_.Centre.size());
  const double wanted = percent / 100.0;
  for (size_t b = 0; b < out.size(); ++b) {
    if (counted_[b] == 0) continue;
    const double n = static_cast<double>(counted_[b]);
    int64_t sum = 0;
    for (int64_t i = 0; i < dbBins_; ++i) {
      sum += histogram_[b * dbBins_ + i];
      // The share as a fraction, compared as the field compares it.
      const double share = static_cast<double>(sum) / n;
      if (wanted == 0 ? share > 0 : share >= wanted) {
        out[b] = settings_.DbLow + static_cast<double>(i);
        break;
      }
    }
    if (!out[b]) out[b] = settings_.DbLow + static_cast<double>(dbBins_);
  }
  return out;
}

std::vector<std::optional<double>> ChannelPpsd::Mode() const {
  std::vector<std::optional<double>> out(bins_.Centre.size());
  for (size_t b = 0; b < out.size(); ++b) {
    if (counted_[b] == 0) continue;
    const std::span<const int64_t> h = Histogram(b);
    // On a tie the first maximum is taken, the quietest of the equal classes.
    out[b] = settings_.DbLow + (std::max_element(h.begin(), h.end()) - h.begin()) + 0.5;
  }
  return out;
}

std::vector<std::optional<double>> ChannelPpsd::Mean() const {
  std::vector<std::optional<double>> out(bins_.Centre.size());
  for (size_t b = 0; b < out.size(); ++b) {
    if (counted_[b] == 0) continue;
    const std::span<const int64_t> h = Histogram(b);
    double sum = 0;
    for (int64_t i = 0; i < dbBins_; ++i) sum += h[i] * (settings_.DbLow + i + 0.5);
    out[b] = sum / counted_[b];
  }
  return out;
}

}  // namespace kuvo::quality
