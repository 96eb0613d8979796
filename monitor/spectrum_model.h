// The monitor's live spectrum: the samples of the last minutes of every channel, and their power
// spectral density by Welch's method against Peterson's noise models, in acceleration through the
// sensor and the recorder's gain, or in counts when no sensor is known.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "response/sensor_response.h"
#include "stream/stream_state.h"

namespace kuvo::quality {
class WelchEstimator;
}

namespace kuvo::monitor {

// The span looked at: the last five minutes.
inline constexpr double kSpectrumSeconds = 300;
// Welch windows of the first power of two samples that covers 20 s (20.48 s at 50 to 800 sps):
// a new window completes every 5 s at 75 % overlap, and five minutes average some 55 of them.
inline constexpr double kSpectrumWindowSeconds = 20;
// The most samples held per channel, so that a very high rate cannot take much memory (the span
// is shorter then: 1 << 20 samples are 4 MB, over 20 minutes at 800 sps).
inline constexpr int64_t kSpectrumMostSamples = int64_t{1} << 20;

// What a spectrum is computed from: the samples held of every channel, oldest first.
struct SpectrumInput {
  int32_t Rate = 0;
  int32_t Gain = 0;
  bool HighPass = false;
  int64_t Rows = 0;  // added to the buffer when the snapshot was taken
  std::vector<std::vector<int32_t>> Channels;
};

// The PSD of every channel, averaged over a full octave at steps of 1/8 octave as kuvo psd does.
struct SpectrumCurves {
  bool Acceleration = false;  // dB rel. 1 (m/s^2)^2/Hz; else dB rel. 1 count^2/Hz
  int32_t Rate = 0;
  bool HighPass = false;
  int64_t Rows = 0;                     // of the snapshot's buffer
  double Seconds = 0;                   // the span the PSD is of
  double WindowSeconds = 0;             // of each Welch window
  int64_t Windows = 0;                  // averaged, per channel
  std::vector<double> Periods;          // seconds, shortest first; empty: too few samples yet
  std::vector<std::vector<double>> Db;  // per channel, per period; NaN where none
};

// The samples of the last minutes, channel by channel, fed row by row from the stream; the
// oldest give way, so the memory stays that of the span.
class SpectrumBuffer {
 public:
  explicit SpectrumBuffer(double seconds = kSpectrumSeconds) : seconds_(seconds) {}

  // One row of samples (one per channel) of the run `s` describes. Another rate, gain, channel
  // count or high-pass switch, or a new run, starts the buffer afresh: samples of different
  // responses or across a gap would make one spectrum of two.
  void Add(const stream::StreamState& s, std::span<const int32_t> row);

  int64_t Held() const { return held_; }          // samples per channel
  int64_t Capacity() const { return capacity_; }  // samples per channel at most
  // Rows added since the buffer started afresh: a window sees whether anything is new.
  int64_t Added() const { return added_; }
  int32_t Rate() const { return rate_; }
  SpectrumInput Snapshot() const;

 private:
  double seconds_;
  int32_t rate_ = 0, gain_ = 0;
  bool highPass_ = false;
  int32_t goodBlocks_ = 0;
  int64_t capacity_ = 0, held_ = 0, next_ = 0, added_ = 0;
  std::vector<std::vector<int32_t>> rings_;
};

// The spectrum of a snapshot. Keeps its transform while the rate stays, so it is meant for one
// thread (FFTW plans are made by one thread at a time).
class SpectrumCalculator {
 public:
  explicit SpectrumCalculator(response::SensorResponse sensor);
  ~SpectrumCalculator();

  // No periods while less than one window is held.
  SpectrumCurves Compute(const SpectrumInput& input);
  // Samples in each Welch window at a rate.
  static int64_t WindowSamples(int32_t rate);

 private:
  response::SensorResponse sensor_;
  int32_t rate_ = 0;
  std::unique_ptr<quality::WelchEstimator> welch_;
};

}  // namespace kuvo::monitor
