// The file services the copier needs: directory listings, verified copies that run while the
// window stays live, directory creation and volume tests. Tests use the real implementation on
// temporary directories, or wrap it to inject failures.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kuvo::platform {

// The result of one copy: Ok only when every file was written, flushed to its volume and read
// back with the same size and content hash as the source.
struct CopyOutcome {
  bool Ok = false;
  std::string Error;  // what went wrong, for the log; empty when Ok
  uint64_t Files = 0;
  uint64_t Bytes = 0;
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
  // without regard to case.
  virtual std::vector<std::string> ListFilesEndingWith(const std::string& dir,
                                                       const std::string& suffix) = 0;
  // The full path of the file in dir whose name equals name without regard to case (an exact
  // match is preferred), or nullopt.
  virtual std::optional<std::string> FindNoCase(const std::string& dir,
                                                const std::string& name) = 0;
  virtual bool IsDirectory(const std::string& path) = 0;
  // Copies directory src itself into dstDir (as dstDir/<name of src>): files replaced, nothing
  // removed, every file verified.
  virtual std::unique_ptr<CopyTask> CopyTree(const std::string& src, const std::string& dstDir) = 0;
  // Copies one file to dst (replacing it), verified.
  virtual std::unique_ptr<CopyTask> CopyFile(const std::string& src, const std::string& dst) = 0;
  // Creates one directory; false when it can't be created.
  virtual bool MakeDirectory(const std::string& path) = 0;
  // True when path is root itself or lies below it (symbolic links resolved).
  virtual bool IsWithin(const std::string& root, const std::string& path) = 0;
};

}  // namespace kuvo::platform
