// Welch's method on FFTW's real-to-complex transform.
#include "quality/welch.h"

#include <fftw3.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "quality/fft_plans.h"

namespace kuvo::quality {
namespace {

// The cosine taper of the field's noise studies: 10 % of the window at each end.
std::vector<double> CosineTaper(int64_t n) {
  std::vector<double> w(n, 1.0);
  // At least 2, or the division by edge - 1 below would be by zero: a window of 4 gives int(0.9) =
  // 0, raised to 2.
  const int64_t edge = std::max<int64_t>(static_cast<int64_t>(n * 0.1 + 0.5), 2);
  for (int64_t i = 0; i < edge; ++i) {
    const double v = 0.5 * (1 - std::cos(std::numbers::pi * i / (edge - 1)));
    w[i] = v;
    w[n - 1 - i] = v;
  }
  return w;
}

}  // namespace

WelchEstimator::WelchEstimator(int64_t samples, double rate) : samples_(samples), rate_(rate) {
  if (samples < 16 || !(rate > 0)) throw std::invalid_argument("too short a stretch for a PSD");
  nfft_ = 1;
  while (nfft_ * 2 <= samples / 4) nfft_ *= 2;
  step_ = nfft_ - static_cast<int64_t>(0.75 * nfft_);
  taper_ = CosineTaper(nfft_);
  in_ = fftw_alloc_real(nfft_);
  out_ = fftw_alloc_complex(Bins());
  plan_ = PlanRealToComplex(static_cast<int>(nfft_), in_, out_);
  power_.assign(Bins(), 0);
}

WelchEstimator::~WelchEstimator() {
  DestroyPlan(plan_);
  fftw_free(in_);
  fftw_free(out_);
}

// The result refers to power_, which the next call overwrites; copy it to keep it.
const std::vector<double>& WelchEstimator::Estimate(std::span<const int32_t> stretch) {
  std::fill(power_.begin(), power_.end(), 0.0);
  const auto* out = static_cast<const fftw_complex*>(out_);
  const double n = static_cast<double>(nfft_);
  // Least squares line over x = i - (n - 1) / 2: slope = sum(x y) / sum(x^2).
  const double mid = (n - 1) / 2;
  // Closed form of sum(x^2): for n = 4, x is -1.5, -0.5, 0.5, 1.5 and both ways give 5.
  const double sumXX = n * (n * n - 1) / 12;
  int64_t windows = 0;
  // Samples behind the last full window are left out: 360000 give 18 windows, ending at 344064.
  for (int64_t start = 0; start + nfft_ <= static_cast<int64_t>(stretch.size()); start += step_) {
    const int32_t* y = stretch.data() + start;
    double sumY = 0, sumXY = 0;
    for (int64_t i = 0; i < nfft_; ++i) {
      sumY += y[i];
      sumXY += (i - mid) * y[i];
    }
    // Since x is centred its sum is 0, so mean and slope come out independently.
    const double mean = sumY / n, slope = sumXY / sumXX;
    for (int64_t i = 0; i < nfft_; ++i) in_[i] = (y[i] - mean - slope * (i - mid)) * taper_[i];
    fftw_execute(static_cast<fftw_plan>(plan_));
    for (int64_t k = 0; k < Bins(); ++k) power_[k] += out[k][0] * out[k][0] + out[k][1] * out[k][1];
    ++windows;
  }
  double taperPower = 0;
  for (double w : taper_) taperPower += w * w;
  // One-sided: every bin but 0 and the Nyquist frequency holds its negative twin too.
  const double scale = 1 / (windows * rate_ * taperPower);
  for (int64_t k = 0; k < Bins(); ++k) {
    power_[k] *= (k == 0 || k == nfft_ / 2 ? 1 : 2) * scale;
  }
  return power_;
}

}  // namespace kuvo::quality
