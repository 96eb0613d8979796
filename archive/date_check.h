// GPS dates checked against what else is known of the date: this computer's clock (a live
// station) or the time a recording's file was last written (a converter). A receiver whose week
// number rolls over (1,024 weeks, 19.6 years, as older receivers do) gives dates exactly
// k x 1,024 weeks early: they are recognised and read k x 1,024 weeks later. A date far from
// this computer's clock that no rollover explains is refused; a file's time only ever corrects
// (a file can be written, or copied without its time, long after it was recorded).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/utc_time.h"

namespace kuvo::archive {

inline constexpr Micros kGpsWeekRollover = int64_t{1024} * 7 * kMicrosPerDay;

struct DateReference {
  enum class Kind : uint8_t {
    kClock,        // this computer's clock when the message arrived
    kFileWritten,  // the time the recording's file was last written: it was recorded before
  };
  Kind What = Kind::kClock;
  Micros Time = 0;
};

struct CheckedDate {
  std::optional<Micros> Time;  // the date as it is to be read; nullopt: refused
  int32_t Rollovers = 0;       // the 1,024 weeks added
};

// A GPS date against the reference (none, or a clock that was never set: taken as it is).
CheckedDate CheckDate(Micros gps, const std::optional<DateReference>& reference);

// "this computer's clock", "the time its file was written"
std::string ReferenceName(const DateReference& reference);

}  // namespace kuvo::archive
