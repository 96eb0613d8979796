// UTC instants as microseconds since 1970 (the unit of miniSEED times), to and from calendar
// fields, and the ISO texts the archive writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kuvo::archive {

using Micros = int64_t;
constexpr Micros kMicrosPerSecond = 1'000'000;
constexpr int64_t kSecondsPerDay = 86'400;
constexpr Micros kMicrosPerDay = kSecondsPerDay * kMicrosPerSecond;

struct CalendarTime {
  int32_t Year = 1970, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
  int32_t Microsecond = 0;
};

// The instant of calendar fields; nullopt when they name no date or time of day. A second of
// 60 (a leap second) is the first second of the next minute: UTC instants have no leap seconds.
std::optional<Micros> FromCalendar(const CalendarTime& t);
CalendarTime ToCalendar(Micros t);
// 1 for 1 January.
int32_t DayOfYear(const CalendarTime& t);
// The start of the UTC day holding t.
Micros DayStart(Micros t);

// "2026-12-15T12:00:00.012500Z"; with no decimals "2026-12-15T12:00:00Z".
std::string IsoText(Micros t, int decimals = 6);
// "2026-12-15 12:00:00.0125" with the fraction only as long as it needs to be.
std::string ReadableTime(Micros t);

}  // namespace kuvo::archive
