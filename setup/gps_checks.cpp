// Drift of the recorder's clock between GPS fixes, and the start position sent to the GPS.
#include "setup/gps_checks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "setup/texts.h"

namespace kuvo::setup {
namespace {
constexpr double kClockDrift = 5e-7;  // free-running clock: 0.5 ppm of the elapsed time
constexpr double kSecondsPerMinute = 60;
}  // namespace

DriftCheck CheckDrift(int32_t rate, int32_t gpsIntervalMinutes) {
  DriftCheck check;
  const double samplePeriod = 1.0 / rate;  // infinite for a rate of 0: no drift warning
  const double drift = gpsIntervalMinutes * kClockDrift * kSecondsPerMinute;
  if (2 * drift > samplePeriod) {
    // The longest interval that keeps the drift within half a sample.
    const double minutes = std::trunc(samplePeriod / 2 / kSecondsPerMinute / kClockDrift);
    char text[64];
    std::snprintf(text, sizeof text, "%2.0f%s", minutes, texts::kMinSuffix);
    check.RecommendedText = text;
    check.Result = drift > samplePeriod ? Drift::OverOneSample : Drift::OverHalfSample;
  } else if (2 * drift < samplePeriod) {
    check.Result = Drift::WithinHalfSample;
  } else {
    check.Result = Drift::Undecided;
  }
  return check;
}

std::string StartPosition(int latitude, int longitude) {
  char text[32];
  std::snprintf(text, sizeof text, ">SIP%c%02d%c%03d+0000", latitude < 0 ? '-' : '+',
                std::abs(latitude) % 100, longitude < 0 ? '-' : '+', std::abs(longitude) % 1000);
  return text;
}

}  // namespace kuvo::setup
