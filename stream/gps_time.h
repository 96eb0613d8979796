// Date and GPS-text arithmetic: day numbers, TAIP checksums, moving a GPS block's text and
// time fields by whole seconds, and the two-digit texts the data file is named and dated with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/decimal.h"

namespace kuvo::stream {

// The GPS block that stands in a recording until GPS time is known: a well-formed PV and TM
// pair dated 11/11/2011.
inline constexpr std::string_view kGpsTemplateText =
    ">RPV00015+5200000+0130000000000012;*79<>RTM0000005101111201115107100000;*61<";
constexpr int32_t kGpsTextLength = 76;

// A GPS text's time fields, as received (texts of 5 and 2 characters).
struct GpsClock {
  std::string TimeOfDay, UtcOffset, Year, Month, Day, Hour, Minute, Second;
};

// Day number of the year, 1 for 1 January; a two-digit year divisible by 4 is a leap year.
// A month outside 1 to 12 counts as 30-day months. 16-bit arithmetic throughout.
uint16_t DayOfYear(uint16_t day, uint16_t month, uint16_t year);

struct DayMonth {
  uint16_t Day = 0;
  uint16_t Month = 0;
};
// The inverse of DayOfYear; a day number outside the year gives day 0 and month 0.
DayMonth DateOfDay(uint16_t dayNumber, uint16_t year);

// The exclusive-or of a TAIP message's characters from its ">" up to and including its "*",
// as two uppercase hexadecimal digits.
std::string TaipChecksum(std::string_view characters);

// Moves a GPS text (76 characters) and its clock n seconds earlier (n < 0: later): the GPS
// time of day, the UTC time and the date follow (across New Year the year too), and both
// checksums are recomputed. A text shorter than 76 characters is completed from the template
// first.
void ShiftGpsText(std::string& text, GpsClock& clock, int32_t n);

using kuvo::ReadDecimal;

// A field of a name or time stamp as exactly two digits ("7" becomes "07"; anything that is
// not a digit becomes "0"), so that what is written keeps its length and stays 7-bit text.
std::string TwoDigits(std::string_view field);

// The recorder number of a run until the recorder sends its own.
inline constexpr std::string_view kDefaultDeviceNo = "000";

// The final name of a recording: month, day, hour, minute and "." and the recorder number,
// for example 01301523.007. A recorder number of anything but one to three letters and digits
// gives the default number.
std::string FormatTargetName(const GpsClock& clock, std::string_view deviceNo);

}  // namespace kuvo::stream
