// Re-checking a copy against the manifests written beside it: files missing, changed, or extra
// in the directories the manifests list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/tree_copy.h"

namespace kuvo::copier {

struct CopyCheck {
  size_t Listed = 0;                                 // files the manifests list
  size_t Matching = 0;                               // of them, present with the listed content
  uint64_t Bytes = 0;                                // bytes read
  std::vector<std::string> Missing, Changed, Extra;  // paths relative to the copy's directory
  std::vector<std::string> Problems;  // unreadable or refused files, manifests and lines
  bool Ok() const {
    return Missing.empty() && Changed.empty() && Extra.empty() && Problems.empty();
  }
};

// The manifests in dir (names ending in ".xxh128", links among them), oldest first.
std::vector<std::string> FindManifests(const std::string& dir);

// Checks the files below dir against the manifests (full paths). Where several manifests list a
// path, the last one counts. A path that would lead out of dir (absolute, or with "..") is
// refused, not read; so is a manifest, or a listed file, that is a symbolic link, lies behind
// one, or is a special file. A manifest that lists no file fails the check. Extra files are
// those inside the directories the manifests list that no manifest lists. control gives
// progress and cancellation.
CopyCheck CheckCopy(const std::string& dir, const std::vector<std::string>& manifests,
                    platform::CopyControl& control);

}  // namespace kuvo::copier
