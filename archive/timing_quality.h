// The timing quality of a counted second: how far the recorder's free-running clock may have
// drifted since the GPS time it is counted from, against half a sample period. The recorder's
// clock is specified to drift by at most 0.5 ppm while its GPS is off (the figure the set-up
// editor's drift check warns with), so at 800 sps a count stays within half a sample (625 us)
// for 1,250 s and at 50 sps (10 ms) for 20,000 s.
#pragma once

#include <cstdint>

#include "archive/utc_time.h"

namespace kuvo::archive {

// The recorder's specified drift while its GPS is off, as a share of the time passed.
inline constexpr double kRecorderDrift = 0.5e-6;

// How long a count from a GPS time stays within half a sample period at `rate`.
Micros HalfSampleSpan(int32_t rate);

// The quality of a second counted `span` away from the GPS time it is counted from: 50 at the
// GPS time, falling evenly to 21 where the possible drift reaches half a sample; beyond it the
// second is questionable, its quality falling from 20 to 0 at a sample and a half.
uint8_t CountedQuality(Micros span, int32_t rate);
// Whether the drift over `span` may exceed half a sample: the second is to be flagged.
bool DriftBeyondHalfSample(Micros span, int32_t rate);

}  // namespace kuvo::archive
