// Checksum manifests of copies, in the format of xxhsum (Debian package xxhash): one line per
// file, the XXH128 hash in 32 hex digits, two blanks and the file's path relative to the
// manifest's directory, lines ending in LF. `xxhsum -c NAME` run in that directory re-checks a
// copy on any machine without this suite.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_ops.h"

namespace kuvo::copier {

inline constexpr std::string_view kManifestExtension = ".xxh128";
inline constexpr std::string_view kReportSuffix = "_report.txt";
inline constexpr std::string_view kPictureSuffix = "_report.png";

// The common start of the names an offload writes (manifest, report, picture): the card's label
// (letters, digits and "-"; each run of anything else becomes one "_") and the local time of the
// offload, e.g. "KUVO017_20131030_091502".
std::string OffloadBaseName(const std::string& cardLabel, std::time_t when);

// The manifest of the files, sorted by path; false with error when a path cannot stand on a
// line of its own (a line break in a name).
bool ManifestText(std::vector<platform::CopiedFile> files, std::string& text, std::string& error);

struct ManifestEntry {
  std::string Path;
  platform::Hash128 Hash;
};

struct ParsedManifest {
  std::vector<ManifestEntry> Entries;
  std::vector<int> BadLines;  // 1-based numbers of lines that are not "HASH  PATH"
};

// Reads manifest text (LF or CR LF line ends; empty lines skipped).
ParsedManifest ParseManifest(std::string_view text);

}  // namespace kuvo::copier
