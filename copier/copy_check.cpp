// Reads the manifests, hashes the listed files and walks the listed directories for extras.
#include "copier/copy_check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "copier/manifest.h"
#include "copier/texts.h"

namespace kuvo::copier {
namespace {

namespace fs = std::filesystem;

// Manifests of a few hundred thousand files stay far below this.
constexpr std::uintmax_t kMaxManifestBytes = 64u << 20;

bool ReadText(const std::string& path, std::string& text) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size > kMaxManifestBytes) return false;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  text = bytes.str();
  return static_cast<bool>(in) || in.eof();
}

// A path that stays inside the copy's directory: relative, without "." or ".." parts.
bool StaysInside(const std::string& path) {
  if (path.empty() || path[0] == '/') return false;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view part(path.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::vector<std::string> FindManifests(const std::string& dir) {
  std::vector<std::pair<fs::file_time_type, std::string>> found;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // A linked manifest is found too, so that its check can refuse it by name.
    const fs::file_type type = entry.symlink_status(ec).type();
    if ((type != fs::file_type::regular && type != fs::file_type::symlink) ||
        name.size() <= kManifestExtension.size() || !name.ends_with(kManifestExtension)) {
      continue;
    }
    found.emplace_back(entry.last_write_time(ec), entry.path().string());
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& [time, path] : found) paths.push_back(path);
  return paths;
}

CopyCheck CheckCopy(const std::string& dir, const std::vector<std::string>& manifests,
                    platform::CopyControl& control) {
  CopyCheck check;
  std::map<std::string, platform::Hash128> listed;
  for (const std::string& manifest : manifests) {
    std::string text;
    std::error_code ec;
    if (fs::symlink_status(manifest, ec).type() != fs::file_type::regular && !ec) {
      check.Problems.push_back(texts::kRefusedEntry + manifest);
      continue;
    }
    if (!ReadText(manifest, text)) {
      check.Problems.push_back("cannot read manifest " + manifest);
      continue;
    }
    ParsedManifest parsed = ParseManifest(text);
    // As `xxhsum -c`: a manifest without a single line to check proves nothing.
    if (parsed.Entries.empty() && parsed.BadLines.empty()) {
      check.Problems.push_back("manifest lists no file: " + manifest);
    }
    for (int line : parsed.BadLines) {
      check.Problems.push_back(manifest + ":" + std::to_string(line) + ": not a manifest line");
    }
    for (const ManifestEntry& entry : parsed.Entries) {
      if (StaysInside(entry.Path)) {
        listed[entry.Path] = entry.Hash;
      } else {
        check.Problems.push_back(manifest + ": refused path outside the copy: " + entry.Path);
      }
    }
  }
  check.Listed = listed.size();

  uint64_t total = 0;
  std::error_code ec;
  for (const auto& [path, hash] : listed) {
    const fs::path full = fs::path(dir) / path;
    if (fs::is_regular_file(fs::symlink_status(full, ec))) total += fs::file_size(full, ec);
  }
  control.BytesTotal = total;
  for (const auto& [path, hash] : listed) {
    if (control.Cancelled.load()) break;
    platform::Hash128 actual;
    uint64_t size = 0;
    std::string error;
    const platform::FileBelow found =
        platform::HashFileBelow(dir, path, control, actual, size, error);
    if (found == platform::FileBelow::Missing) {
      check.Missing.push_back(path);
      continue;
    }
    if (found == platform::FileBelow::Refused) {
      check.Problems.push_back(texts::kRefusedEntry + path);
      continue;
    }
    if (found == platform::FileBelow::Unreadable) {
      check.Problems.push_back(error);
      continue;
    }
    check.Bytes += size;
    if (actual == hash) {
      ++check.Matching;
    } else {
      check.Changed.push_back(path);
    }
  }

  // Extra files inside the directories the manifests list (a copied day, say).
  std::set<std::string> topDirs;
  for (const auto& [path, hash] : listed) {
    size_t slash = path.find('/');
    if (slash != std::string::npos) topDirs.insert(path.substr(0, slash));
  }
  // A linked directory is not walked (its listed files are refused above); a link or special
  // file found inside is named, not read.
  for (const std::string& top : topDirs) {
    fs::path root = fs::path(dir) / top;
    if (!fs::is_directory(fs::symlink_status(root, ec))) continue;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      const fs::file_type type = it->symlink_status(ec).type();
      if (type == fs::file_type::directory) continue;
      // By the names walked: a link's own name, not where it leads.
      std::string rel = top + "/" + it->path().lexically_relative(root).generic_string();
      if (listed.count(rel)) continue;
      if (type == fs::file_type::regular) {
        check.Extra.push_back(rel);
      } else {
        check.Problems.push_back(texts::kRefusedEntry + rel);
      }
    }
  }
  std::sort(check.Extra.begin(), check.Extra.end());
  return check;
}

}  // namespace kuvo::copier
