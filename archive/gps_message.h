// What a GPS block of a recording says: the UTC time and satellites of its TM message and the
// position of its PV message, each only when the message is whole and its checksum holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "archive/header_fields.h"
#include "archive/utc_time.h"

namespace kuvo::archive {

struct TimeMessage {
  Micros Time = 0;  // the UTC date and time, whole seconds (the milliseconds are not read)
  int32_t Satellites = 0;
  int32_t UtcOffset = 0;  // GPS - UTC, seconds
  // The receiver has a fix (fix mode 0 to 3: 2D or 3D, with or without corrections), at least
  // one satellite in use, and a valid GPS-UTC offset: only then does its time tell the truth.
  bool Fix = false;
  // 23:59:60, a positive leap second: Time is the instant of the next 00:00:00, which UTC
  // instants share with it.
  bool LeapSecond = false;
};

struct GpsBlock {
  std::string_view Text;
  // 76 characters, not cut short by the next block: the only kind that can date a second mark.
  bool Complete = false;
  // The stand-in a recording carries while no GPS time is known: never a time message.
  bool Placeholder = false;
  std::optional<TimeMessage> Time;
  std::optional<Position> Fix;
  // The GPS time of day of a whole PV message, seconds: it dates a second whose time message is
  // missing, with a GPS-UTC offset known from before.
  std::optional<int32_t> GpsTimeOfDay;
  // The recorder's temperature, in tenths of a degree Celsius, from a whole ">XPV" message.
  std::optional<int32_t> Temperature;
};

// Reads a GPS block's text as the stream reader collected it.
GpsBlock ReadGpsBlock(std::string_view text);

}  // namespace kuvo::archive
