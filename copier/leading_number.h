// The leading number of a directory name, which picks the last recorded day for Copy Last.
#pragma once

#include <cstdint>
#include <string>

namespace kuvo::copier {

// Leading blanks skipped, an optional sign, then decimal digits up to the first other character
// ("131029" -> 131029, "2013_10_29" -> 2013, "LOGS" -> 0). A name starting "$", "x", "X" or
// "0x" (after the sign) is read as hexadecimal digits. Saturates instead of overflowing.
int64_t LeadingNumber(const std::string& name);

}  // namespace kuvo::copier
