// Natural order of device names: letter runs by length then bytes, digit runs by value.
#include "platform/drives/drive_order.h"

#include <cctype>

namespace kuvo::platform {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool DeviceNameLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    bool digits = IsDigit(a[i]);
    if (digits != IsDigit(b[j])) return digits;  // digits before letters
    size_t ei = i, ej = j;
    while (ei < a.size() && IsDigit(a[ei]) == digits) ++ei;
    while (ej < b.size() && IsDigit(b[ej]) == digits) ++ej;
    std::string ra = a.substr(i, ei - i), rb = b.substr(j, ej - j);
    if (digits) {
      while (ra.size() > 1 && ra[0] == '0') ra.erase(0, 1);
      while (rb.size() > 1 && rb[0] == '0') rb.erase(0, 1);
    }
    if (ra.size() != rb.size()) return ra.size() < rb.size();
    if (ra != rb) return ra < rb;
    i = ei;
    j = ej;
  }
  return (a.size() - i) < (b.size() - j);
}

}  // namespace kuvo::platform
