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
};

struct GpsBlock {
  std::string_view Text;
  // 76 characters, not cut short by the next block: the only kind that can date a second mark.
  bool Complete = false;
  // The stand-in a recording carries while no GPS time is known: never a time message.
  bool Placeholder = false;
  std::optional<TimeMessage> Time;
  std::optional<Position> Fix;
};

// Reads a GPS block's text as the stream reader collected it.
GpsBlock ReadGpsBlock(std::string_view text);

}  // namespace kuvo::archive
