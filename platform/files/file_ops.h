// The file services the copier needs: directory listings, verified copies that run while the
// window stays live, content comparisons, directory creation, small file writes and volume
// tests. Tests use the real implementation on temporary directories, or wrap it to inject
// failures.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/content_hash.h"

namespace kuvo::platform {

// One file a copy wrote: its path below the copy's target directory ("131029/DATA0002.BIN"),
// its size and the content hash of the bytes read from the source.
struct CopiedFile {
  std::string Path;
  uint64_t Size = 0;
  Hash128 Hash;
  bool operator==(const CopiedFile&) const = default;
};

// The result of one copy: Ok only when every file was written, flushed to its volume and read
// back with the same size and content hash as the source. Each file is written under a
// temporary name in its directory and takes its own name only once it is verified, so a copy
// that fails or is cut off never leaves a partial file under a real name.
struct CopyOutcome {
  bool Ok = false;
  std::string Error;  // what went wrong, for the log; empty when Ok
  uint64_t Files = 0;
  uint64_t Bytes = 0;
  std::vector<CopiedFile> Copied;  // when Ok: every file, in copy order
  // When Ok: symbolic links and special files of the source tree, left out and never followed
  // or read; paths as in Copied ("131029/link.bin").
  std::vector<std::string> Refused;
};

struct VolumeSpace {
  uint64_t Total = 0;
  uint64_t Free = 0;
};

// A copy under way. The owner polls it between event slices; it never blocks in Done().
class CopyTask {
 public:
  virtual ~CopyTask() = default;
  virtual bool Done() const = 0;
  // Bytes handled so far and in all (copying and reading back both count).
  virtual uint64_t BytesDone() const = 0;
  virtual uint64_t BytesTotal() const = 0;
  // Asks the copy to stop at its next block; Wait() then reports failure.
  virtual void Cancel() = 0;
  // Waits for the end and returns the outcome (once done, returns at once).
  virtual CopyOutcome Wait() = 0;
};

class FileOps {
 public:
  virtual ~FileOps() = default;

  // Subdirectory names of dir, without "." and "..", without hidden or system directories,
  // sorted by name without regard to case.
  virtual std::vector<std::string> ListSubdirs(const std::string& dir) = 0;
  // Names of regular files in dir whose names end with suffix (case ignored), sorted by name
  // without regard to case. A symbolic link is no regular file here, whatever it points to.
  virtual std::vector<std::string> ListFilesEndingWith(const std::string& dir,
                                                       const std::string& suffix) = 0;
  // Names of the symbolic links and special files (devices, pipes, sockets) in dir, sorted by
  // name without regard to case: what a copy from dir leaves out.
  virtual std::vector<std::string> ListLinksAndSpecialFiles(const std::string& dir) = 0;
  // The full path of the regular file (not a link) in dir whose name equals name without regard
  // to case (an exact match is preferred), or nullopt.
  virtual std::optional<std::string> FindNoCase(const std::string& dir,
                                                const std::string& name) = 0;
  virtual bool IsDirectory(const std::string& path) = 0;
  // Copies directory src itself into each of dstDirs (as dstDir/<name of src>): files replaced,
  // nothing removed, every file verified. The source is read once for all targets; the copy
  // succeeds only when every target holds it. No symbolic link in the source is followed: a
  // src that is one is refused, those below it are left out and named in Refused.
  virtual std::unique_ptr<CopyTask> CopyTree(const std::string& src,
                                             const std::vector<std::string>& dstDirs) = 0;
  // Copies one regular file to dst (replacing it), verified; a src that is a symbolic link is
  // refused. The copy is readable and writable by no one the original does not allow (its
  // owner can always read it back).
  virtual std::unique_ptr<CopyTask> CopyFile(const std::string& src, const std::string& dst) = 0;
  // Checks that dstDir/<name of src> holds every file of directory src with the same content
  // (other files there do not matter); Ok when it does, else the first difference as Error.
  virtual std::unique_ptr<CopyTask> CompareTree(const std::string& src,
                                                const std::string& dstDir) = 0;
  // Bytes of all regular files below dir (0 when it can't be read).
  virtual uint64_t TreeBytes(const std::string& dir) = 0;
  // Size and free space of the volume that holds path.
  virtual std::optional<VolumeSpace> Space(const std::string& path) = 0;
  // Writes a small file whole: through a temporary name beside it, flushed, then renamed over
  // path. False with error when it can't.
  virtual bool WriteFile(const std::string& path, const std::string& bytes, std::string& error) = 0;
  // Creates one directory; false when it can't be created.
  virtual bool MakeDirectory(const std::string& path) = 0;
  // True when path is root itself or lies below it (symbolic links resolved).
  virtual bool IsWithin(const std::string& root, const std::string& path) = 0;
};

}  // namespace kuvo::platform
