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

bool IsStartPosition(std::string_view text) {
  // ">SIP" sign, two latitude digits, sign, three longitude digits, "+0000".
  constexpr std::string_view kPattern = ">SIPsddsddd+0000";
  if (text.size() != kPattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (kPattern[i]) {
      case 's':
        if (c != '+' && c != '-') return false;
        break;
      case 'd':
        if (c < '0' || c > '9') return false;
        break;
      default:
        if (c != kPattern[i]) return false;
    }
  }
  const int latitude = (text[5] - '0') * 10 + (text[6] - '0');
  const int longitude = (text[8] - '0') * 100 + (text[9] - '0') * 10 + (text[10] - '0');
  return latitude <= 90 && longitude <= 180;
}

}  // namespace kuvo::setup
