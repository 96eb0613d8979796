// The ring of samples per channel, and their spectrum through the quality room's Welch estimator.
#include "monitor/spectrum_model.h"

#include <algorithm>
#include <cmath>

#include "archive/stationxml.h"
#include "quality/ppsd.h"
#include "quality/ppsd_input.h"
#include "quality/welch.h"

namespace kuvo::monitor {

// Holds the latest samples of every channel in rings and turns a copy of them into power spectral
// densities. Add writes each row at one position shared by the rings, and starts them afresh when
// the rate, gain, filter switch or channel count changes or the block count falls. Snapshot
// unrolls the rings into time order, so Compute works on its own copy and never touches the
// buffer. Compute returns no periods until a whole Welch window is held.
void SpectrumBuffer::Add(const stream::StreamState& s, std::span<const int32_t> row) {
  // A new run counts its blocks from zero again.
  const bool newRun = s.GoodBlocks < goodBlocks_;
  goodBlocks_ = s.GoodBlocks;
  if (newRun || s.SampleRate != rate_ || s.Gain != gain_ || s.HighPassOn != highPass_ ||
      row.size() != rings_.size()) {
    rate_ = s.SampleRate;
    gain_ = s.Gain;
    highPass_ = s.HighPassOn;
    // 300 s at 100 sps give 30000 samples. The lower bound of 1 keeps the modulo below from
    // dividing by zero at rate 0.
    capacity_ = std::clamp<int64_t>(std::llround(seconds_ * rate_), 1, kSpectrumMostSamples);
    rings_.assign(row.size(), std::vector<int32_t>(capacity_));
    held_ = next_ = added_ = 0;
  }
  for (size_t c = 0; c < row.size(); ++c) rings_[c][next_] = row[c];
  next_ = (next_ + 1) % capacity_;
  held_ = std::min(held_ + 1, capacity_);
  ++added_;
}

SpectrumInput SpectrumBuffer::Snapshot() const {
  SpectrumInput in{rate_, gain_, highPass_, added_, {}};
  for (const std::vector<int32_t>& ring : rings_) {
    std::vector<int32_t>& out = in.Channels.emplace_back();
    // Not full yet: writing began at 0, so the first held_ entries are already in time order.
    if (held_ < capacity_) {
      out.assign(ring.begin(), ring.begin() + held_);
    } else {
      // Full: the oldest sample is where the next one goes.
      out.assign(ring.begin() + next_, ring.end());
      out.insert(out.end(), ring.begin(), ring.begin() + next_);
    }
  }
  return in;
}

SpectrumCalculator::SpectrumCalculator(response::SensorResponse sensor)
    : sensor_(std::move(sensor)) {}

SpectrumCalculator::~SpectrumCalculator() = default;

// At 100 sps 2000 samples are needed, so doubling from 16 stops at 2048, which is 20.48 s.
int64_t SpectrumCalculator::WindowSamples(int32_t rate) {
  int64_t n = 16;
  while (n < kSpectrumWindowSeconds * rate) n *= 2;
  return n;
}

SpectrumCurves SpectrumCalculator::Compute(const SpectrumInput& input) {
  SpectrumCurves out;
  out.Acceleration = sensor_.Known();
  out.Rate = input.Rate;
  out.HighPass = input.HighPass;
  out.Rows = input.Rows;
  if (input.Rate <= 0 || input.Channels.empty()) return out;
  const int64_t held = static_cast<int64_t>(input.Channels.front().size());
  const int64_t n = WindowSamples(input.Rate);
  out.Seconds = static_cast<double>(held) / input.Rate;
  out.WindowSeconds = static_cast<double>(n) / input.Rate;
  // Rate, Seconds and WindowSeconds are set by now, so DrawSpectrum can tell how much is still to
  // be collected.
  if (held < n) return out;

  if (!welch_ || rate_ != input.Rate) {
    // The estimator takes the largest power of two up to a quarter of what it is made for.
    welch_ = std::make_unique<quality::WelchEstimator>(4 * n, input.Rate);
    rate_ = input.Rate;
  }
  const quality::PeriodBins bins = quality::MakePeriodBins(*welch_, quality::PpsdSettings{});
  const std::vector<quality::WelchBinRange> ranges = quality::WelchBinRanges(*welch_, bins);
  const auto toUnit = quality::GroundMotionFactor(sensor_, archive::CountsPerVolt(input.Gain));
  std::vector<double> factor(welch_->Bins(), 1.0);
  // Bin 0 is zero frequency, which has no finite period; it keeps the factor 1.
  for (int64_t k = 1; k < welch_->Bins(); ++k) factor[k] = toUnit(welch_->Frequency(k));

  out.Periods = bins.Centre;
  // 30000 samples and n = 2048 give a step of 512 and 27952 / 512 + 1 = 55 windows.
  out.Windows = (held - n) / (n / 4) + 1;  // windows overlap by 75 %
  for (const std::vector<int32_t>& samples : input.Channels) {
    quality::SmoothedDb(welch_->Estimate(samples), factor, ranges, out.Db.emplace_back());
  }
  return out;
}

}  // namespace kuvo::monitor
