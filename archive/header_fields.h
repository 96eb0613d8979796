// The fields of a recording header ("KEY=value;KEY=value..."), by key, and the values the
// archive takes from them: the start time and the start position.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "archive/utc_time.h"

namespace kuvo::archive {

struct Position {
  double Latitude = 0;
  double Longitude = 0;
};

class HeaderFields {
 public:
  HeaderFields() = default;
  explicit HeaderFields(std::string text) : text_(std::move(text)) {}

  const std::string& Text() const { return text_; }
  // The value of the first field with this key (without "="), up to its ";".
  std::optional<std::string> Value(std::string_view key) const;

  // S_DATE (YY/MM/DD) and S_TIME (hh:mm:ss) as an instant of the years 2000 to 2099;
  // nullopt when either is missing or names no date or time (a recorder writes 00/00/00), or
  // still holds the placeholder 11/11/11 11:11:00 of a recording that was never completed.
  std::optional<Micros> StartTime() const;
  // GPS_PO, the start position in whole degrees (">SIP+52+013+0000"); nullopt for N/A.
  std::optional<Position> StartPosition() const;

 private:
  std::string text_;
};

}  // namespace kuvo::archive
