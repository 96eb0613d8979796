// Reading values from a recording header.
#include "archive/header_fields.h"

namespace kuvo::archive {
namespace {

// Exactly `digits` decimal digits at text[at...]; -1 otherwise.
int32_t Digits(std::string_view text, size_t at, size_t digits) {
  // Checked before any character is read, so a short text gives -1 too.
  if (at + digits > text.size()) return -1;
  int32_t value = 0;
  for (size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

// Walks the fields from left to right. In "A=1;B=2" the key B skips the field at 0 to 3, then
// finds "B=2" at 4 and returns "2". A field "B=" gives an empty string, not nullopt.
std::optional<std::string> HeaderFields::Value(std::string_view key) const {
  const std::string_view text(text_);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find(';', start);
    // The last field needs no ";" after it.
    if (end == std::string_view::npos) end = text.size();
    const std::string_view field = text.substr(start, end - start);
    // The field must be longer than the key, so that the "=" test stays inside it; that test also
    // keeps a key from matching a longer one.
    if (field.size() > key.size() && field.substr(0, key.size()) == key &&
        field[key.size()] == '=') {
      return std::string(field.substr(key.size() + 1));
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<Micros> HeaderFields::StartTime() const {
  const std::optional<std::string> date = Value("S_DATE");
  const std::optional<std::string> time = Value("S_TIME");
  // A viewer writes 11/11/11 11:11:00 until it knows the start (a recording never completed).
  if (!date || !time || (*date == "11/11/11" && *time == "11:11:00")) return std::nullopt;
  // With eight characters in each, every fixed position read below exists.
  if (date->size() != 8 || time->size() != 8 || (*date)[2] != '/' || (*date)[5] != '/' ||
      (*time)[2] != ':' || (*time)[5] != ':') {
    return std::nullopt;
  }
  CalendarTime t;
  t.Year = Digits(*date, 0, 2);
  t.Month = Digits(*date, 3, 2);
  t.Day = Digits(*date, 6, 2);
  t.Hour = Digits(*time, 0, 2);
  t.Minute = Digits(*time, 3, 2);
  t.Second = Digits(*time, 6, 2);
  // The year is tested before 2000 is added, since -1 would otherwise pass as 1999. A -1 in
  // another field goes on to FromCalendar.
  if (t.Year < 0 || t.Second > 59) return std::nullopt;
  t.Year += 2000;
  return FromCalendar(t);
}

std::optional<Position> HeaderFields::StartPosition() const {
  const std::optional<std::string> value = Value("GPS_PO");
  // ">SIP" + sign and two latitude digits + sign and three longitude digits + "+0000".
  if (!value || value->size() < 11 || value->compare(0, 4, ">SIP") != 0) return std::nullopt;
  const std::string_view v(*value);
  // In ">SIP+52+013+0000" the signs stand at 4 and 7, the digits at 5 and 8: 52 and 13. The tail
  // is not read.
  const int32_t lat = Digits(v, 5, 2);
  const int32_t lon = Digits(v, 8, 3);
  const bool latSign = v[4] == '+' || v[4] == '-';
  const bool lonSign = v[7] == '+' || v[7] == '-';
  // Digits are still unsigned here, so a negative number can only mean unreadable digits. Latitude
  // 90 is refused, longitude 180 accepted.
  if (lat < 0 || lon < 0 || !latSign || !lonSign || lat >= 90 || lon > 180) return std::nullopt;
  return Position{v[4] == '-' ? -lat : static_cast<double>(lat),
                  v[7] == '-' ? -lon : static_cast<double>(lon)};
}

}  // namespace kuvo::archive
