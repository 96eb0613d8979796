// The decimal reading rule of configuration values, shared by the programs that read them:
// leading blanks skipped, an optional sign, digits up to the first character that is not one;
// no digits read as 0. Values beyond 32 bits saturate.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

namespace kuvo {

inline int32_t ReadDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min(value * 10 + (text[i] - '0'), kLimit);
  }
  if (negative) return static_cast<int32_t>(-value);
  return static_cast<int32_t>(std::min<int64_t>(value, kLimit - 1));
}

}  // namespace kuvo
