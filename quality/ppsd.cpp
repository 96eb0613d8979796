// Segments, smoothing and the histogram of a channel's probabilistic PSD.
#include "quality/ppsd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kuvo::quality {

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

PeriodBins MakePeriodBins(const WelchEstimator& welch, const PpsdSettings& settings) {
  PeriodBins bins;
  const double shortest = 1 / welch.Frequency(welch.WindowLength() / 2);
  const double longest = 1 / welch.Frequency(1);
  const double half = std::exp2(settings.SmoothingOctaves / 2);
  const double step = std::exp2(settings.StepOctaves);
  // Within a thousandth of a step of the longest period still counts: 2^(n/8) is not exact.
  for (double c = shortest; c <= longest * (1 + 1e-3 * (step - 1)); c *= step) {
    bins.Centre.push_back(c);
    bins.Left.push_back(c / half);
    bins.Right.push_back(c * half);
  }
  return bins;
}

std::vector<WelchBinRange> WelchBinRanges(const WelchEstimator& welch, const PeriodBins& bins) {
  std::vector<WelchBinRange> ranges;
  const double n = static_cast<double>(welch.WindowLength());
  const double rate = welch.Frequency(1) * n;
  for (size_t b = 0; b < bins.Centre.size(); ++b) {
    // Frequencies 1 / Right to 1 / Left, as Welch bins k = f n / rate.
    const int64_t lo =
        std::max<int64_t>(1, static_cast<int64_t>(std::ceil(n / (rate * bins.Right[b]) - 1e-9)));
    const int64_t hi = std::min<int64_t>(
        welch.Bins() - 1, static_cast<int64_t>(std::floor(n / (rate * bins.Left[b]) + 1e-9)));
    ranges.emplace_back(lo, hi);
  }
  return ranges;
}

void SmoothedDb(std::span<const double> psd, std::span<const double> factor,
                std::span<const WelchBinRange> ranges, std::vector<double>& db) {
  constexpr double kTiny = std::numeric_limits<double>::min();
  db.resize(ranges.size());
  for (size_t b = 0; b < ranges.size(); ++b) {
    const auto [lo, hi] = ranges[b];
    double sum = 0;
    int64_t n = 0;
    for (int64_t k = lo; k <= hi; ++k) {
      const double p = psd[k] * factor[k];
      if (!std::isfinite(p)) continue;
      sum += 10 * std::log10(std::max(p, kTiny));
      ++n;
    }
    db[b] = n > 0 ? sum / n : std::nan("");
  }
}

ChannelPpsd::ChannelPpsd(double rate, PowerFactor factor, const PpsdSettings& settings)
    : rate_(rate), settings_(settings) {
  period_ = std::llround(1e6 / rate);
  segmentSamples_ = std::llround(settings.SegmentSeconds * rate);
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
  for (int64_t k = 1; k < welch_->Bins(); ++k) factor_[k] = factor(welch_->Frequency(k));
  Break();
}

void ChannelPpsd::Add(Micros time, int32_t value) {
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
  segmentStart_ += std::llround(stepSamples_ * 1e6 / rate_);
}

void ChannelPpsd::Process() {
  const Micros step = std::llround(stepSamples_ * 1e6 / rate_);
  const auto near = starts_.lower_bound(segmentStart_ - step + 1);
  if (near != starts_.end() && *near < segmentStart_ + step) return;
  starts_.insert(segmentStart_);
  SmoothedDb(welch_->Estimate(segment_), factor_, binRange_, db_);
  for (size_t b = 0; b < bins_.Centre.size(); ++b) {
    if (std::isnan(db_[b])) continue;
    const int64_t bin = std::clamp<int64_t>(
        static_cast<int64_t>(std::floor(db_[b] - settings_.DbLow)), 0, dbBins_ - 1);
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
  for (int64_t i = 0; i < dbBins_; ++i) c[i] = settings_.DbLow + i + 0.5;
  return c;
}

std::span<const int64_t> ChannelPpsd::Histogram(size_t period) const {
  return {histogram_.data() + period * dbBins_, static_cast<size_t>(dbBins_)};
}

std::vector<std::optional<double>> ChannelPpsd::Percentile(double percent) const {
  std::vector<std::optional<double>> out(bins_.Centre.size());
  for (size_t b = 0; b < out.size(); ++b) {
    if (counted_[b] == 0) continue;
    const double wanted = percent / 100 * counted_[b];
    int64_t sum = 0;
    for (int64_t i = 0; i < dbBins_; ++i) {
      sum += histogram_[b * dbBins_ + i];
      if (sum >= wanted && sum > 0) {
        out[b] = settings_.DbLow + i + 0.5;
        break;
      }
    }
  }
  return out;
}

std::vector<std::optional<double>> ChannelPpsd::Mode() const {
  std::vector<std::optional<double>> out(bins_.Centre.size());
  for (size_t b = 0; b < out.size(); ++b) {
    if (counted_[b] == 0) continue;
    const std::span<const int64_t> h = Histogram(b);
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
