// Reads the manifests, hashes the listed files and walks the listed directories for extras.
#include "copier/copy_check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "copier/manifest.h"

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
    if (!entry.is_regular_file(ec) || name.size() <= kManifestExtension.size() ||
        !name.ends_with(kManifestExtension)) {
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
    if (!ReadText(manifest, text)) {
      check.Problems.push_back("cannot read manifest " + manifest);
      continue;
    }
    ParsedManifest parsed = ParseManifest(text);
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
    std::uintmax_t size = fs::file_size(fs::path(dir) / path, ec);
    if (!ec) total += size;
  }
  control.BytesTotal = total;
  for (const auto& [path, hash] : listed) {
    if (control.Cancelled.load()) break;
    const std::string full = (fs::path(dir) / path).string();
    if (!fs::is_regular_file(full, ec)) {
      check.Missing.push_back(path);
      continue;
    }
    platform::Hash128 actual;
    uint64_t size = 0;
    std::string error;
    if (!platform::HashFile(full, control, actual, size, error)) {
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
  for (const std::string& top : topDirs) {
    fs::path root = fs::path(dir) / top;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      std::string rel = fs::relative(it->path(), dir, ec).generic_string();
      if (!listed.count(rel)) check.Extra.push_back(rel);
    }
  }
  std::sort(check.Extra.begin(), check.Extra.end());
  return check;
}

}  // namespace kuvo::copier
