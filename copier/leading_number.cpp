// Reading of a leading number, saturating so that a long digit run never overflows.
#include "copier/leading_number.h"

#include <limits>

namespace kuvo::copier {
namespace {

// Returns -1 for a character that is no digit in this base, which is what ends the scan in
// LeadingNumber; letters count only in base 16.
int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') v = c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v;
}

}  // namespace

int64_t LeadingNumber(const std::string& name) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  size_t i = 0;
  while (i < name.size() && name[i] == ' ') ++i;
  bool negative = false;
  if (i < name.size() && (name[i] == '+' || name[i] == '-')) negative = name[i++] == '-';
  int base = 10;
  if (i < name.size() && (name[i] == '$' || name[i] == 'x' || name[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < name.size() && name[i] == '0' && (name[i + 1] == 'x' || name[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  int64_t value = 0;
  for (; i < name.size(); ++i) {
    int digit = DigitValue(name[i], base);
    if (digit < 0) break;
    // The division tests for overflow before multiplying: 922337203685477580 followed by 7 gives
    // exactly kMax, while followed by 8 it exceeds the limit of 922337203685477579 and becomes
    // kMax. Once there, value stays there for further digits.
    value = value > (kMax - digit) / base ? kMax : value * base + digit;
  }
  return negative ? -value : value;
}

}  // namespace kuvo::copier
