// The texts of the SeedLink protocol as this server speaks them: its version line, the times
// clients send (YYYY,MM,DD,hh,mm,ss) and the times its INFO answers write.
#pragma once

#include <optional>
#include <string>

#include "archive/utc_time.h"

namespace kuvo::serve {

// The first line of the answer to HELLO: the server, its version and the capabilities.
std::string VersionLine();
// "2026,12,15,08,30,00" (a seventh field, nanoseconds, is taken too); nullopt when it is not.
std::optional<archive::Micros> ParseSeedLinkTime(const std::string& text);
// "2026/12/15 08:30:00.0000".
std::string InfoTime(archive::Micros t);

}  // namespace kuvo::serve
