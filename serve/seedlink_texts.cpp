// SeedLink's texts.
#include "serve/seedlink_texts.h"

#include <cstdio>
#include <sstream>
#include <vector>

namespace kuvo::serve {

std::string VersionLine() {
  return "SeedLink v3.1 (kuvo " KUVO_VERSION ") :: SLPROTO:3.1 CAP NSWILDCARD BATCH";
}

std::optional<archive::Micros> ParseSeedLinkTime(const std::string& text) {
  std::vector<int64_t> fields;
  std::string field;
  std::istringstream in(text);
  while (std::getline(in, field, ',')) {
    // Only digits pass, so signs and blanks are refused. Nine of them at most (999999999) keep
    // stoll from throwing and fit the int32_t casts below.
    if (field.empty() || field.size() > 9 ||
        field.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    fields.push_back(std::stoll(field));
  }
  if (fields.size() != 6 && fields.size() != 7) return std::nullopt;
  if (fields[0] < 1970 || fields[0] > 2999) return std::nullopt;
  archive::CalendarTime t;
  t.Year = static_cast<int32_t>(fields[0]);
  t.Month = static_cast<int32_t>(fields[1]);
  t.Day = static_cast<int32_t>(fields[2]);
  t.Hour = static_cast<int32_t>(fields[3]);
  t.Minute = static_cast<int32_t>(fields[4]);
  t.Second = static_cast<int32_t>(fields[5]);
  // The seventh field counts nanoseconds and is not a decimal fraction: 123456789 becomes 123456
  // microseconds, and 5 becomes 0. With six fields the member keeps its default.
  if (fields.size() == 7) t.Microsecond = static_cast<int32_t>(fields[6] / 1000);
  return archive::FromCalendar(t);
}

std::string InfoTime(archive::Micros t) {
  const archive::CalendarTime c = archive::ToCalendar(t);
  char text[40];
  // Four decimals are tenths of a millisecond, cut off rather than rounded: 123456 microseconds
  // print as .1234.
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d.%04d", c.Year, c.Month, c.Day,
                c.Hour, c.Minute, c.Second, c.Microsecond / 100);
  return text;
}

}  // namespace kuvo::serve
