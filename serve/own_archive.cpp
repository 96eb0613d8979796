// Keeping the server's own archive to the journal's span.
#include "serve/own_archive.h"

#include <optional>
#include <string_view>

namespace kuvo::serve {
namespace {

namespace fs = std::filesystem;

// The number a run of digits spells, or -1.
int Digits(std::string_view text) {
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The day a day file's name ends in (".YEAR.DAY"), or none for another name.
std::optional<archive::Micros> DayOfName(std::string_view name) {
  if (name.size() < 10) return std::nullopt;
  const std::string_view tail = name.substr(name.size() - 9);
  if (tail[0] != '.' || tail[5] != '.') return std::nullopt;
  const int year = Digits(tail.substr(1, 4)), day = Digits(tail.substr(6, 3));
  if (year < 1970 || day < 1 || day > 366) return std::nullopt;
  const auto first = archive::FromCalendar({year, 1, 1});
  if (!first) return std::nullopt;
  return *first + (day - 1) * archive::kMicrosPerDay;
}

}  // namespace

int RemoveDaysBefore(const fs::path& root, archive::Micros keepFrom) {
  const archive::Micros keepDay = archive::DayStart(keepFrom);
  int removed = 0;
  std::error_code ec;
  // The iterator does not enter linked folders; links themselves are left alone below.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it.depth() != 4 || !it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    const auto day = DayOfName(it->path().filename().string());
    if (day && *day < keepDay && fs::remove(it->path(), ec)) ++removed;
  }
  return removed;
}

}  // namespace kuvo::serve
