// The PC's local date and time, to the second.
#pragma once

#include <cstdint>

namespace kuvo::platform {

struct LocalTime {
  int32_t Year = 2000, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
};

LocalTime NowLocal();

}  // namespace kuvo::platform
