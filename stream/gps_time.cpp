// Date and GPS-text arithmetic for the GPS blocks written into recordings.
#include "stream/gps_time.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace kuvo::stream {
namespace {

constexpr std::array<uint16_t, 12> kDaysBeforeMonth = {0,   31,  59,  90,  120, 151,
                                                       181, 212, 243, 273, 304, 334};
constexpr int32_t kSecondsPerDay = 86'400;

bool IsLeap(uint16_t year) { return year % 4 == 0; }

// Days in a year, by the same leap-year rule on its last two digits.
int32_t DaysInYear(int32_t year) {
  return IsLeap(static_cast<uint16_t>((year % 100 + 100) % 100)) ? 366 : 365;
}

std::string ZeroPadded(int32_t value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, value);
  return text;
}

// Overwrites 1-based positions [first, first + field.size()) of text.
void Put(std::string& text, size_t first, std::string_view field) {
  text.replace(first - 1, field.size(), field);
}

std::string_view Positions(std::string_view text, size_t first, size_t last) {
  if (text.size() < first) return {};
  return text.substr(first - 1, last - first + 1);
}

}  // namespace

uint16_t DayOfYear(uint16_t day, uint16_t month, uint16_t year) {
  uint16_t leap = IsLeap(year) ? 1 : 0;
  if (month < 1 || month > 12) return static_cast<uint16_t>((month - 1) * 30 + day + leap);
  uint16_t result = static_cast<uint16_t>(kDaysBeforeMonth[month - 1] + day);
  if (month > 2) result = static_cast<uint16_t>(result + leap);
  return result;
}

DayMonth DateOfDay(uint16_t dayNumber, uint16_t year) {
  uint16_t leap = IsLeap(year) ? 1 : 0;
  if (dayNumber < 1 || dayNumber - leap > 365) return {};
  for (uint16_t month = 12; month >= 1; --month) {
    uint16_t first = static_cast<uint16_t>(kDaysBeforeMonth[month - 1] + 1 + (month > 2 ? leap : 0));
    if (dayNumber >= first) return {static_cast<uint16_t>(dayNumber - first + 1), month};
  }
  return {};
}

std::string TaipChecksum(std::string_view characters) {
  unsigned sum = 0;
  for (char c : characters) sum ^= static_cast<unsigned char>(c);
  char text[3];
  std::snprintf(text, sizeof text, "%02X", sum & 0xFF);
  return text;
}

void ShiftGpsText(std::string& text, GpsClock& clock, int32_t n) {
  // A text cut short by the next block keeps its own characters (less a trailing lead byte)
  // and takes the rest of the layout from the template, so the result is a complete block.
  if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0x80) text.pop_back();
  if (text.size() < kGpsTextLength) text += kGpsTemplateText.substr(text.size());
  text.resize(kGpsTextLength);

  // The GPS time of day and the UTC time of day move alike. The UTC time is taken from the
  // time message itself rather than from the GPS time less the offset: in the seconds before
  // UTC midnight the GPS time of day has already begun the next day, while the date has not.
  int64_t t = static_cast<int64_t>(ReadDecimal(clock.TimeOfDay)) - n;
  int64_t u = int64_t{ReadDecimal(clock.Hour)} * 3600 + int64_t{ReadDecimal(clock.Minute)} * 60 +
              ReadDecimal(clock.Second) - n;
  const int32_t day = ReadDecimal(clock.Day), month = ReadDecimal(clock.Month);
  const uint16_t twoDigitYear = static_cast<uint16_t>(ReadDecimal(clock.Year));
  int64_t d = DayOfYear(static_cast<uint16_t>(day), static_cast<uint16_t>(month), twoDigitYear);
  t = ((t % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay;
  const int64_t days = (u >= 0 ? u : u - (kSecondsPerDay - 1)) / kSecondsPerDay;  // floor
  u -= days * kSecondsPerDay;
  d += days;

  // Across New Year the date carries into the neighbouring year, and the year with it. A date
  // that was no date to begin with (a damaged text) is left to give day 0 and month 0.
  const int32_t textYear = ReadDecimal(Positions(text, 57, 60));
  int32_t year = textYear % 100 == twoDigitYear ? textYear : 2000 + twoDigitYear;
  const int32_t receivedYear = year;
  if (month >= 1 && month <= 12 && day >= 1 && day <= 31) {
    while (d < 1) d += DaysInYear(--year);
    while (d > DaysInYear(year)) d -= DaysInYear(year++);
  }
  if (year != receivedYear) {
    year = (year % 10000 + 10000) % 10000;
    clock.Year = ZeroPadded(year % 100, 2);
    Put(text, 57, ZeroPadded(year, 4));
  }
  DayMonth date = DateOfDay(static_cast<uint16_t>(std::clamp<int64_t>(d, 0, 0xFFFF)),
                            static_cast<uint16_t>(year % 100));
  clock.Day = ZeroPadded(date.Day, 2);
  clock.Month = ZeroPadded(date.Month, 2);
  clock.TimeOfDay = ZeroPadded(static_cast<int32_t>(t), 5);
  clock.Hour = ZeroPadded(static_cast<int32_t>(u / 3600), 2);
  clock.Minute = ZeroPadded(static_cast<int32_t>(u % 3600 / 60), 2);
  clock.Second = ZeroPadded(static_cast<int32_t>(u % 60), 2);

  Put(text, 5, clock.TimeOfDay);
  Put(text, 44, clock.Hour);
  Put(text, 46, clock.Minute);
  Put(text, 48, clock.Second);
  Put(text, 53, clock.Day);
  Put(text, 55, clock.Month);
  Put(text, 37, TaipChecksum(Positions(text, 1, 36)));
  Put(text, 74, TaipChecksum(Positions(text, 40, 73)));
}

std::string TwoDigits(std::string_view field) {
  std::string out = "00";
  std::string_view last = field.size() > 2 ? field.substr(0, 2) : field;
  size_t offset = 2 - last.size();
  for (size_t i = 0; i < last.size(); ++i) {
    char c = last[i];
    out[offset + i] = (c >= '0' && c <= '9') ? c : '0';
  }
  return out;
}

std::string FormatTargetName(const GpsClock& clock, std::string_view deviceNo) {
  // The recorder number comes from the stream: anything but letters and digits (a damaged
  // header, a path) would change where the file goes or what it is called.
  const bool plain =
      !deviceNo.empty() && deviceNo.size() <= kDefaultDeviceNo.size() &&
      std::all_of(deviceNo.begin(), deviceNo.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      });
  return TwoDigits(clock.Month) + TwoDigits(clock.Day) + TwoDigits(clock.Hour) +
         TwoDigits(clock.Minute) + "." + std::string(plain ? deviceNo : kDefaultDeviceNo);
}

}  // namespace kuvo::stream
