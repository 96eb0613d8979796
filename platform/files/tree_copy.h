// The verified copy itself: a directory tree or one file, written under temporary names,
// flushed, read back and only then given their own names. Also the content comparison of a
// tree with an earlier copy, and whole small-file writes. Runs on any thread; progress and
// cancellation are shared through CopyControl.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/file_ops.h"

namespace kuvo::platform {

struct CopyControl {
  std::atomic<uint64_t> BytesDone{0};
  std::atomic<uint64_t> BytesTotal{0};
  std::atomic<bool> Cancelled{false};
  // Called with the path each copy is written to (its temporary name) after it is written and
  // flushed, before it is read back (lets tests damage a copy to see that verification catches
  // it); from a checking thread, one call at a time.
  std::function<void(const std::string&)> AfterWrite;
};

// Copies directory src into dstDir/<basename of src> of every target, reading each source file
// once for all of them. A target inside the source is refused, and so is a src that is a
// symbolic link; links and special files below src are left out (the outcome's Refused). Partial
// files left in those directories by an earlier copy that was cut off are removed.
CopyOutcome CopyTreeVerified(const std::string& src, const std::vector<std::string>& dstDirs,
                             CopyControl& control);
CopyOutcome CopyTreeVerified(const std::string& src, const std::string& dstDir,
                             CopyControl& control);
// Copies one regular file to dst; a src that is a symbolic link is refused.
CopyOutcome CopyFileVerified(const std::string& src, const std::string& dst, CopyControl& control);
// Compares every file of directory src with dstDir/<basename of src>/..., by size and content.
CopyOutcome CompareTreeContent(const std::string& src, const std::string& dstDir,
                               CopyControl& control);
// The content hash and size of one file, read from its volume where the kernel allows.
bool HashFile(const std::string& path, CopyControl& control, Hash128& hash, uint64_t& size,
              std::string& error);
// How a file below a directory was found when read without following links.
enum class FileBelow {
  Hashed,      // a regular file, read whole
  Missing,     // nothing of that name (or a directory)
  Refused,     // a symbolic link on the way or at the end, or a special file: not read
  Unreadable,  // a regular file that could not be read (error says why)
};
// Hashes dir/rel when every part of rel is a directory and its last a regular file, none of
// them a symbolic link; dir itself is taken as given.
FileBelow HashFileBelow(const std::string& dir, const std::string& rel, CopyControl& control,
                        Hash128& hash, uint64_t& size, std::string& error);
// Bytes of all regular files below dir.
uint64_t TreeBytes(const std::string& dir);
// Writes bytes to path through a temporary name, flushed and renamed into place.
bool WriteFileWhole(const std::string& path, const std::string& bytes, std::string& error);

// The temporary name a copy of path is written under until it is verified: a hidden name in the
// same directory, so the rename that gives the copy its name stays on one volume.
std::string PartialPath(const std::string& path);
bool IsPartialName(const std::string& name);

}  // namespace kuvo::platform
