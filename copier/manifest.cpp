// Writing and reading xxhsum manifest lines.
#include "copier/manifest.h"

#include <algorithm>

namespace kuvo::copier {

std::string OffloadBaseName(const std::string& cardLabel, std::time_t when) {
  std::string name;
  for (char c : cardLabel) {
    bool keep =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (keep) {
      name.push_back(c);
    } else if (!name.empty() && name.back() != '_') {
      name.push_back('_');  // a run of other characters becomes one "_"
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  // A label with no letter, digit or "-" has nothing left by now, so "card" stands in. " KUVO
  // 017/" has become "KUVO_017": the leading blank adds nothing to an empty name, and the trailing
  // "_" is popped.
  if (name.empty()) name = "card";
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "_%Y%m%d_%H%M%S", &local);
  return name + stamp;
}

// The files are taken by value, so sorting leaves the caller's order alone. On failure text still
// holds the lines built before the offending path, so use it only when the result is true.
bool ManifestText(std::vector<platform::CopiedFile> files, std::string& text, std::string& error) {
  std::sort(
      files.begin(), files.end(),
      [](const platform::CopiedFile& a, const platform::CopiedFile& b) { return a.Path < b.Path; });
  text.clear();
  for (const platform::CopiedFile& file : files) {
    if (file.Path.find_first_of("\r\n") != std::string::npos) {
      error = "a file name holds a line break and cannot be listed in a manifest: " + file.Path;
      return false;
    }
    text += file.Hash.Hex() + "  " + file.Path + "\n";
  }
  return true;
}

ParsedManifest ParseManifest(std::string_view text) {
  ParsedManifest parsed;
  int number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // For a last line without LF this steps past the size and ends the loop; text ending in LF
    // yields no extra empty line.
    start = end + 1;
    // Counted before empty lines are skipped, so that BadLines gives positions in the text as it
    // stands.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    std::optional<platform::Hash128> hash = platform::ParseHash128(line.substr(0, 32));
    // The length test must come before substr(32, 2), which throws on a line shorter than 32. 35
    // is 32 hash digits, two blanks and at least one character of path.
    if (!hash || line.size() < 35 || line.substr(32, 2) != "  ") {
      parsed.BadLines.push_back(number);
      continue;
    }
    parsed.Entries.push_back({std::string(line.substr(34)), *hash});
  }
  return parsed;
}

}  // namespace kuvo::copier
