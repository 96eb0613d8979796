// FileOps on POSIX file systems. Copies run on a worker thread so that the caller can keep its
// window live; with inline set they run to the end inside the call (tests, simple tools).
#pragma once

#include "platform/files/file_ops.h"

namespace kuvo::platform {

class PosixFileOps : public FileOps {
 public:
  explicit PosixFileOps(bool runInline = false) : runInline_(runInline) {}

  std::vector<std::string> ListSubdirs(const std::string& dir) override;
  std::vector<std::string> ListFilesEndingWith(const std::string& dir,
                                               const std::string& suffix) override;
  std::vector<std::string> ListLinksAndSpecialFiles(const std::string& dir) override;
  std::optional<std::string> FindNoCase(const std::string& dir, const std::string& name) override;
  bool IsDirectory(const std::string& path) override;
  std::unique_ptr<CopyTask> CopyTree(const std::string& src,
                                     const std::vector<std::string>& dstDirs) override;
  std::unique_ptr<CopyTask> CopyFile(const std::string& src, const std::string& dst) override;
  std::unique_ptr<CopyTask> CompareTree(const std::string& src, const std::string& dstDir) override;
  uint64_t TreeBytes(const std::string& dir) override;
  std::optional<VolumeSpace> Space(const std::string& path) override;
  bool WriteFile(const std::string& path, const std::string& bytes, std::string& error) override;
  bool MakeDirectory(const std::string& path) override;
  bool IsWithin(const std::string& root, const std::string& path) override;

 private:
  bool runInline_;
};

// Name order without regard to (ASCII) case; equal names then by their bytes.
bool LessNoCase(const std::string& a, const std::string& b);
bool EqualNoCase(const std::string& a, const std::string& b);
// dir joined with name by one "/".
std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace kuvo::platform
