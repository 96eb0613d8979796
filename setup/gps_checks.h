// The GPS clock-drift check of a set-up and the start-position message built from degrees.
#pragma once

#include <cstdint>
#include <string>

namespace kuvo::setup {

enum class Drift { WithinHalfSample, OverHalfSample, OverOneSample, Undecided };

struct DriftCheck {
  Drift Result = Drift::WithinHalfSample;
  std::string RecommendedText;  // set when the drift is over half a sample: "20 min "
};

// How far the free-running clock drifts in one GPS interval compared with the sample period.
DriftCheck CheckDrift(int32_t rate, int32_t gpsIntervalMinutes);

// The set-initial-position message for whole degrees, e.g. ">SIP-05+007+0000".
std::string StartPosition(int latitude, int longitude);

}  // namespace kuvo::setup
