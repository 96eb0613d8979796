// Checking GPS dates against a clock or a file's time.
#include "archive/date_check.h"

#include <cmath>
#include <cstdlib>

namespace kuvo::archive {
namespace {

// A clock before this was never set (a computer without its clock battery starts in 1970 or
// 2000): it is no reference.
constexpr Micros kEarliestReference = int64_t{1'577'836'800} * kMicrosPerSecond;  // 2020-01-01
// How far a GPS date may lie from this computer's clock: a clock that is not kept on time
// drifts by days, never by a year.
constexpr Micros kClockNear = 366 * kMicrosPerDay;
// A file is written while it is recorded or soon after; a copy may be much younger.
constexpr Micros kFileAfter = kMicrosPerDay;
constexpr Micros kFileBefore = 5 * 366 * kMicrosPerDay;

}  // namespace

CheckedDate CheckDate(Micros gps, const std::optional<DateReference>& reference) {
  if (!reference || reference->Time < kEarliestReference) return {gps, 0};
  const Micros ref = reference->Time;
  if (reference->What == DateReference::Kind::kClock) {
    if (std::llabs(ref - gps) <= kClockNear) return {gps, 0};
    const auto k = static_cast<int32_t>(
        std::lround(static_cast<double>(ref - gps) / static_cast<double>(kGpsWeekRollover)));
    const Micros corrected = gps + k * kGpsWeekRollover;
    if (k != 0 && std::llabs(ref - corrected) <= kClockNear) return {corrected, k};
    return {std::nullopt, 0};
  }
  // A file's time: the recording was made before it, perhaps years before.
  const auto fits = [&](Micros t) { return t <= ref + kFileAfter && t >= ref - kFileBefore; };
  if (fits(gps)) return {gps, 0};
  for (int32_t k = 1; k <= 3; ++k) {
    if (fits(gps + k * kGpsWeekRollover)) return {gps + k * kGpsWeekRollover, k};
  }
  return {gps, 0};
}

std::string ReferenceName(const DateReference& reference) {
  return reference.What == DateReference::Kind::kClock ? "this computer's clock"
                                                       : "the time its file was written";
}

}  // namespace kuvo::archive
