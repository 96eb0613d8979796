// Reading the TAIP PV and TM messages of a GPS block.
#include "archive/gps_message.h"

#include "stream/gps_time.h"
#include "stream/stream_reader.h"

namespace kuvo::archive {
namespace {

// Positions first..last (1-based) as a number, when they are all digits.
std::optional<int32_t> Number(std::string_view text, size_t first, size_t last) {
  if (text.size() < last) return std::nullopt;
  int32_t value = 0;
  for (size_t i = first - 1; i < last; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// A TAIP message at positions first..last: ">" ... ";*" two hex digits "<", checksum right.
bool Whole(std::string_view text, size_t first, size_t last) {
  if (text.size() < last || text[first - 1] != '>' || text[last - 1] != '<' ||
      text[last - 5] != ';' || text[last - 4] != '*') {
    return false;
  }
  return stream::TaipChecksum(text.substr(first - 1, last - 3 - first + 1)) ==
         text.substr(last - 3, 2);
}

std::optional<TimeMessage> ReadTime(std::string_view text) {
  if (text.substr(39, 4) != ">RTM" || !Whole(text, 40, 76)) return std::nullopt;
  CalendarTime t;
  const auto hour = Number(text, 44, 45), minute = Number(text, 46, 47),
             second = Number(text, 48, 49), day = Number(text, 53, 54),
             month = Number(text, 55, 56), year = Number(text, 57, 60),
             offset = Number(text, 61, 62), satellites = Number(text, 64, 65);
  if (!hour || !minute || !second || !day || !month || !year || !offset || !satellites) {
    return std::nullopt;
  }
  t = {*year, *month, *day, *hour, *minute, *second, 0};
  const std::optional<Micros> time = FromCalendar(t);
  if (!time) return std::nullopt;
  const char mode = text[62], offsetFlag = text[65];
  const bool fix = mode >= '0' && mode <= '3' && *satellites > 0 && offsetFlag == '1';
  return TimeMessage{*time, *satellites, *offset, fix, *second == 60};
}

// The position of a whole PV message.
std::optional<Position> ReadFix(std::string_view text) {
  // Latitude: sign, 2 + 5 digits of degrees; longitude: sign, 3 + 5 digits; then speed,
  // heading, the fix's source and the age of its data (0: not available).
  const auto lat = Number(text, 11, 17), lon = Number(text, 19, 26);
  const char latSign = text[9], lonSign = text[17], age = text[33];
  if (!lat || !lon || (latSign != '+' && latSign != '-') || (lonSign != '+' && lonSign != '-') ||
      age == '0' || *lat >= 9'000'000 || *lon > 18'000'000) {
    return std::nullopt;
  }
  return Position{(latSign == '-' ? -*lat : *lat) / 1e5, (lonSign == '-' ? -*lon : *lon) / 1e5};
}

// The temperature a ">XPV" message carries in its five characters ("+23.5", "-04.0", "21.25"):
// a sign, digits and at most one decimal point, in tenths of a degree.
std::optional<int32_t> ReadTemperature(std::string_view field) {
  int32_t tenths = 0, decimals = -1, digits = 0;
  bool negative = false;
  for (size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (i == 0 && (c == '+' || c == '-')) {
      negative = c == '-';
    } else if (c == '.' && decimals < 0) {
      decimals = 0;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (decimals >= 1) continue;  // hundredths and below are not kept
      tenths = tenths * 10 + (c - '0');
      if (decimals == 0) decimals = 1;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  if (decimals < 1) tenths *= 10;  // no tenths given
  return negative ? -tenths : tenths;
}

}  // namespace

GpsBlock ReadGpsBlock(std::string_view text) {
  GpsBlock block;
  block.Text = text;
  block.Complete = text.size() == stream::kGpsRecordedLength && !stream::IsLead(text.back());
  block.Placeholder = text == stream::kGpsTemplateText;
  if (!block.Complete || block.Placeholder) return block;
  block.Time = ReadTime(text);
  const std::string_view kind = text.substr(0, 4);
  if ((kind != ">RPV" && kind != ">XPV") || !Whole(text, 1, 39)) return block;
  block.Fix = ReadFix(text);
  // The temperature form carries the temperature where the time of day stands.
  const auto tod = kind == ">RPV" ? Number(text, 5, 9) : std::nullopt;
  if (tod && *tod < kSecondsPerDay) block.GpsTimeOfDay = *tod;
  if (kind == ">XPV") block.Temperature = ReadTemperature(text.substr(4, 5));
  return block;
}

}  // namespace kuvo::archive
