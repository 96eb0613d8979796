// Parser for /proc/self/mountinfo lines:
// "id parent major:minor root mountpoint options [optional...] - fstype source superoptions".
#include "platform/drives/mount_table.h"

#include <charconv>

namespace kuvo::platform {
namespace {

// Cuts the mount table into lines and each line into blank-separated fields, then builds an entry
// from the fields at known places. Lines with too few fields or a bad device number are dropped
// and parsing goes on with the next. Runs of blanks count as one separator, so no field is empty.
std::vector<std::string_view> SplitBlanks(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// The whole text must be digits: "8" passes, while "8x" and an empty text fail.
bool ParseNumber(std::string_view text, unsigned& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string UnescapeMountField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {  // three octal digits follow
      bool octal = true;
      int value = 0;
      for (size_t k = 1; k <= 3; ++k) {
        char c = field[i + k];
        if (c < '0' || c > '7') octal = false;
        value = value * 8 + (c - '0');
      }
      // "\040" gives 4 * 8 = 32, a blank. "\400" would give 256, which fits no byte, so it stays
      // as written.
      if (octal && value < 256) {
        out.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> entries;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::vector<std::string_view> f = SplitBlanks(text.substr(pos, end - pos));
    // Advanced before the checks, so that a skipped line cannot stall the loop.
    pos = end + 1;
    // At least: id parent dev root point options "-" type source.
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    // Optional fields vary in number, so type and source are found from the "-". Without one, dash
    // ends at or beyond f.size() and the line is skipped.
    if (f.size() < 6 || dash + 2 >= f.size()) continue;
    std::string_view dev = f[2];
    size_t colon = dev.find(':');
    MountEntry entry;
    if (colon == std::string_view::npos || !ParseNumber(dev.substr(0, colon), entry.Major) ||
        !ParseNumber(dev.substr(colon + 1), entry.Minor)) {
      continue;
    }
    // Decoded only after splitting; a decoded blank would otherwise cut a path in two.
    entry.Root = UnescapeMountField(f[3]);
    entry.MountPoint = UnescapeMountField(f[4]);
    entry.FsType = UnescapeMountField(f[dash + 1]);
    entry.Source = UnescapeMountField(f[dash + 2]);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace kuvo::platform
