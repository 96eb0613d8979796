// Number and time formatting for the offload report.
#include "copier/report_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace kuvo::copier {

// Turns raw figures into the short strings that the report and the progress line show. The
// functions keep no state: they write into a local buffer or a growing string and return the text
// by value. FormatSize only picks between the megabyte and gigabyte forms. FormatUtc floors first,
// so a fraction of a second never moves a time forward, not even before 1970.
std::string FormatUtc(double utcSeconds, const char* format) {
  std::time_t t = static_cast<std::time_t>(std::floor(utcSeconds));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

std::string FormatMegabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

std::string FormatGigabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  return text;
}

std::string FormatSize(double bytes) {
  return bytes >= 1e9 ? FormatGigabytes(bytes) : FormatMegabytes(bytes);
}

// 0.949 gives "94 %"; 0.29 * 100 comes out a hair below 29 in binary, and the added 1e-4 brings it
// back to "29 %".
std::string FormatPercent(double share) {
  char text[32];
  // Down, so that a day just under a threshold never reads as on it (the small allowance only
  // absorbs rounding in the figures).
  std::snprintf(text, sizeof text, "%.0f %%", std::floor(share * 100 + 1e-4));
  return text;
}

std::string FormatHours(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
  return text;
}

std::string FormatProgress(uint64_t done, uint64_t total, double seconds) {
  const bool giga = total >= 1000000000;
  const double unit = giga ? 1e9 : 1e6;
  char text[96];
  int n = std::snprintf(text, sizeof text, "%.1f of %.1f %s", done / unit, total / unit,
                        giga ? "GB" : "MB");
  if (seconds >= 1 && done > 0) {
    const double rate = done / seconds;
    // 1 GB of 3 GB in 20 s is 50 MB/s, which leaves 40 s; min keeps the unsigned subtraction from
    // wrapping when done has passed total.
    const long left = static_cast<long>((total - std::min(done, total)) / rate + 0.5);
    if (left >= 3600) {
      std::snprintf(text + n, sizeof text - n, "  %.1f MB/s  %ld:%02ld:%02ld left", rate / 1e6,
                    left / 3600, left / 60 % 60, left % 60);
    } else {
      std::snprintf(text + n, sizeof text - n, "  %.1f MB/s  %ld:%02ld left", rate / 1e6, left / 60,
                    left % 60);
    }
  }
  return text;
}

std::string JoinNames(const std::vector<std::string>& names, const char* separator) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : separator) + name;
  return text;
}

}  // namespace kuvo::copier
