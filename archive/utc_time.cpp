// UTC instants and calendar fields.
#include "archive/utc_time.h"

#include <cstdio>

#include "common/civil_date.h"

namespace kuvo::archive {
namespace {

// Rounds the quotient down where C++ division rounds toward zero, so times before 1970 land in the
// right day: FloorDiv(-1, kMicrosPerDay) is -1, not 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// month must be 1 to 12, as it indexes the table.
int32_t DaysInMonth(int32_t year, int32_t month) {
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<Micros> FromCalendar(const CalendarTime& t) {
  // The month test has to come before DaysInMonth, and || stops at the first failure.
  if (t.Year < 1 || t.Year > 9999 || t.Month < 1 || t.Month > 12 || t.Day < 1 ||
      t.Day > DaysInMonth(t.Year, t.Month) || t.Hour < 0 || t.Hour > 23 || t.Minute < 0 ||
      t.Minute > 59 || t.Second < 0 || t.Second > 60 || t.Microsecond < 0 ||
      t.Microsecond >= kMicrosPerSecond) {
    return std::nullopt;
  }
  const int64_t days = DaysFromCivil(t.Year, t.Month, t.Day);
  // A second of 60 carries by plain addition: 23:59:60 gives 86,400, midnight of the next day.
  const int64_t seconds = days * kSecondsPerDay + t.Hour * 3600 + t.Minute * 60 + t.Second;
  return seconds * kMicrosPerSecond + t.Microsecond;
}

CalendarTime ToCalendar(Micros t) {
  const int64_t days = FloorDiv(t, kMicrosPerDay);
  // Never negative, because days was rounded down; the divisions below rely on that. For t = -1 it
  // is 86,399,999,999, the last microsecond of 1969-12-31.
  const int64_t inDay = t - days * kMicrosPerDay;
  const CivilDate date = CivilFromDays(days);
  const int64_t seconds = inDay / kMicrosPerSecond;
  return {static_cast<int32_t>(date.Year),
          static_cast<int32_t>(date.Month),
          static_cast<int32_t>(date.Day),
          static_cast<int32_t>(seconds / 3600),
          static_cast<int32_t>(seconds % 3600 / 60),
          static_cast<int32_t>(seconds % 60),
          static_cast<int32_t>(inDay % kMicrosPerSecond)};
}

int32_t DayOfYear(const CalendarTime& t) {
  return static_cast<int32_t>(DaysFromCivil(t.Year, t.Month, t.Day) - DaysFromCivil(t.Year, 1, 1) +
                              1);
}

Micros DayStart(Micros t) {
  return FloorDiv(t, kMicrosPerDay) * kMicrosPerDay;
}

std::string IsoText(Micros t, int decimals) {
  const CalendarTime c = ToCalendar(t);
  char text[48];
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", c.Year, c.Month, c.Day,
                        c.Hour, c.Minute, c.Second);
  if (decimals > 0) {
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, "%06d", c.Microsecond);
    // The precision cuts digits and does not round: 12,500 µs is padded to "012500", and 3
    // decimals give ".012".
    n += std::snprintf(text + n, sizeof text - n, ".%.*s", decimals > 6 ? 6 : decimals, fraction);
  }
  std::snprintf(text + n, sizeof text - n, "Z");
  return text;
}

std::string ReadableTime(Micros t) {
  std::string text = IsoText(t, 6);
  // Index 10 is the T, right after a date with a four-digit year.
  text[10] = ' ';
  text.pop_back();  // the Z
  while (text.back() == '0') text.pop_back();
  // The point ended the loop above, so zeros of whole seconds survive: "12:00:00.000000" becomes
  // "12:00:00".
  if (text.back() == '.') text.pop_back();
  return text;
}

}  // namespace kuvo::archive
