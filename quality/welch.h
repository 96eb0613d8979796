// Power spectral density of one stretch of samples by Welch's method as seismologists use it
// for noise studies: windows of the largest power of two not above a quarter of the stretch,
// overlapping by 75 %, each with its linear trend removed and a 10 % cosine taper at each end;
// the periodograms averaged, one-sided, with the taper's loss of power made good.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kuvo::quality {

class WelchEstimator {
 public:
  // For stretches of `samples` samples (at least 16) taken at `rate` per second.
  WelchEstimator(int64_t samples, double rate);
  ~WelchEstimator();
  WelchEstimator(const WelchEstimator&) = delete;
  WelchEstimator& operator=(const WelchEstimator&) = delete;

  int64_t WindowLength() const { return nfft_; }
  // The frequency of bin k: k rate / window length, k = 0 to window length / 2.
  double Frequency(int64_t k) const { return k * rate_ / nfft_; }
  int64_t Bins() const { return nfft_ / 2 + 1; }

  // The one-sided PSD of the stretch in units^2/Hz, bin by bin. `stretch` holds the samples
  // the estimator was made for.
  const std::vector<double>& Estimate(std::span<const int32_t> stretch);

 private:
  int64_t samples_, nfft_, step_;
  double rate_;
  std::vector<double> taper_;
  double* in_ = nullptr;
  void* out_ = nullptr;  // fftw_complex[Bins()]
  void* plan_ = nullptr;
  std::vector<double> power_;
};

}  // namespace kuvo::quality
