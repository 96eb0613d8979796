// The GPS clock-drift check of a set-up and the start-position message built from degrees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// The length of such a message.
inline constexpr size_t kStartPositionLength = 16;

// Whether text is such a message for a position on the globe (|latitude| <= 90,
// |longitude| <= 180), with the form's signs and digits.
bool IsStartPosition(std::string_view text);

}  // namespace kuvo::setup
