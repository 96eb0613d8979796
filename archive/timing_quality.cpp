// The ageing timing quality of counted seconds.
#include "archive/timing_quality.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kuvo::archive {
namespace {

// The possible drift over `span`, in half sample periods.
double HalfSamples(Micros span, int32_t rate) {
  return static_cast<double>(std::llabs(span)) / static_cast<double>(HalfSampleSpan(rate));
}

}  // namespace

Micros HalfSampleSpan(int32_t rate) {
  // Half a period is 0.5 / rate s; the clock drifts that far in (0.5 / rate) / drift seconds.
  return static_cast<Micros>(0.5 / std::max(rate, 1) / kRecorderDrift * kMicrosPerSecond);
}

bool DriftBeyondHalfSample(Micros span, int32_t rate) {
  return HalfSamples(span, rate) > 1.0;
}

uint8_t CountedQuality(Micros span, int32_t rate) {
  const double r = HalfSamples(span, rate);
  if (r <= 1.0) return static_cast<uint8_t>(50 - static_cast<int>(std::floor(29.0 * r)));
  return static_cast<uint8_t>(std::max(0, 20 - static_cast<int>(std::floor(10.0 * (r - 1.0)))));
}

}  // namespace kuvo::archive
