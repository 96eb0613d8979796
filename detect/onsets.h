// Triggers from a characteristic function, sample by sample, as ObsPy's trigger_onset finds them
// in a whole trace: on at a sample where the function rises to the on-threshold or above, off at
// the last sample before it falls below the off-threshold, the trigger at most a given number of
// samples long (then cut there; the next one needs a new rise to the on-threshold). The
// end of a stretch (a gap, the end of the input) ends a trigger at the stretch's last sample.
// The peak is the function's largest value from the on sample up to, not including, the off
// sample (the on sample's own for a trigger of one sample), as ObsPy's coincidence_trigger takes
// it.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

namespace kuvo::detect {

using Micros = int64_t;

// A trigger of one channel: its on and off samples' times, and the function's peak.
struct Onset {
  Micros On = 0, Off = 0;
  double Peak = 0;
  bool operator==(const Onset&) const = default;
};

class OnsetFinder {
 public:
  // on >= off > 0; maxSamples > 0 (the trigger is cut when its off would lie more than this
  // many samples after its on).
  OnsetFinder(double on, double off, double maxSamples = std::numeric_limits<double>::infinity());

  // The function's value at the stretch's next sample, sampled at `time`. A trigger that ends
  // here (at the sample before) goes to `found`.
  void Add(Micros time, double value);
  // The stretch ends: a trigger still on ends at its last sample.
  void End();

  // The on time of the trigger that is on, if one is.
  std::optional<Micros> OpenSince() const { return open_ ? std::optional(onTime_) : std::nullopt; }

  std::function<void(const Onset&)> Found;

 private:
  void Close();

  double on_, off_, maxSamples_;
  int64_t n_ = 0;         // the sample's index in the stretch
  bool aboveOn_ = false;  // the sample before was at the on-threshold or above
  Micros lastTime_ = 0;
  bool open_ = false;
  int64_t onIndex_ = 0;
  Micros onTime_ = 0;
  double peak_ = 0;        // from the on sample to the last one
  double peakBefore_ = 0;  // from the on sample to the one before the last
};

}  // namespace kuvo::detect
