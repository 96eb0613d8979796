// Directory listings, case-blind name look-ups and threaded verified copies on POSIX.
#include "platform/files/posix_file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/files/tree_copy.h"

namespace kuvo::platform {
namespace {

// Bytes outside A to Z pass unchanged whatever the locale, so non-ASCII letters in UTF-8 names
// match only byte for byte.
unsigned char Lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// A copy on its own thread; the thread is joined by Wait() or by the destructor.
class ThreadCopyTask : public CopyTask {
 public:
  template <typename Work>
  explicit ThreadCopyTask(Work work, bool runInline) {
    if (runInline) {
      outcome_ = work(control_);
      // Set after outcome_ is stored, here and on the thread, so a true Done() means the outcome
      // is complete.
      done_ = true;
      return;
    }
    // The thread holds this, so the task must stay at its address until the thread is joined. It
    // starts in the constructor body, when every member it uses already exists.
    thread_ = std::thread([this, work]() {
      outcome_ = work(control_);
      done_ = true;
    });
  }
  // Destroying a joinable std::thread ends the program, so an unawaited copy is cancelled, then
  // joined; the join must come before control_ and outcome_ go away.
  ~ThreadCopyTask() override {
    if (thread_.joinable()) {
      control_.Cancelled = true;
      thread_.join();
    }
  }
  bool Done() const override { return done_.load(); }
  uint64_t BytesDone() const override { return control_.BytesDone.load(); }
  uint64_t BytesTotal() const override { return control_.BytesTotal.load(); }
  void Cancel() override { control_.Cancelled = true; }
  CopyOutcome Wait() override {
    // After the first call, or an inline run, there is nothing to join and the stored outcome is
    // returned again.
    if (thread_.joinable()) thread_.join();
    return outcome_;
  }

 private:
  CopyControl control_;
  CopyOutcome outcome_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Hidden or system: a dot name, or the FAT attributes where the file system reports them.
bool IsHiddenOrSystem(int dirFd, const std::string& name) {
  if (!name.empty() && name[0] == '.') return true;
  int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that can't be opened is treated as visible.
  if (fd < 0) return false;
  uint32_t attrs = 0;
  // Where the ioctl is not supported it fails and attrs is not consulted, so only the dot rule
  // hides a name there.
  bool flagged =
      ::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attrs) == 0 && (attrs & (ATTR_HIDDEN | ATTR_SYS)) != 0;
  ::close(fd);
  return flagged;
}

// Entries of dir that pass keep(dirFd, name, stat), sorted without regard to case. With follow
// a symbolic link is judged by what it points to, else as the link itself.
template <typename Keep>
std::vector<std::string> List(const std::string& dir, bool follow, Keep keep) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  // A directory that can't be opened gives the same empty list as one without matches.
  if (!d) return names;
  while (dirent* entry = ::readdir(d)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // Skips entries that vanished since readdir and, with follow, links whose target is missing.
    if (::fstatat(dirfd(d), name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (keep(dirfd(d), name, st)) names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end(), LessNoCase);
  return names;
}

}  // namespace

// The first differing byte decides after lowering: "a.txt" comes before "B.txt" (97 < 98), though
// plain byte order would reverse them. A prefix comes first, and the final byte comparison puts
// "A" before "a", so the order of distinct names never depends on how the directory was read.
bool LessNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = Lower(static_cast<unsigned char>(a[i]));
    unsigned char y = Lower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  // Lower maps one byte to one byte, so names of different length can't be equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(static_cast<unsigned char>(a[i])) != Lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::vector<std::string> PosixFileOps::ListSubdirs(const std::string& dir) {
  // The directory views open linked directories as a file manager does; a copy never follows
  // them (CopyTree).
  return List(dir, true, [](int dirFd, const std::string& name, const struct stat& st) {
    // The type is tested first, so IsHiddenOrSystem opens directories only.
    return S_ISDIR(st.st_mode) && !IsHiddenOrSystem(dirFd, name);
  });
}

std::vector<std::string> PosixFileOps::ListFilesEndingWith(const std::string& dir,
                                                           const std::string& suffix) {
  return List(dir, false, [&suffix](int, const std::string& name, const struct stat& st) {
    // The length test keeps the subtraction from wrapping below zero. For "DATA.BIN" and ".bin", 8
    // - 4 = 4 and the tail ".BIN" matches; an empty suffix matches every regular file.
    return S_ISREG(st.st_mode) && name.size() >= suffix.size() &&
           EqualNoCase(name.substr(name.size() - suffix.size()), suffix);
  });
}

std::vector<std::string> PosixFileOps::ListLinksAndSpecialFiles(const std::string& dir) {
  // Links must not be followed here, or one to a regular file would pass as that file and go
  // unreported.
  return List(dir, false, [](int, const std::string&, const struct stat& st) {
    return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  });
}

std::optional<std::string> PosixFileOps::FindNoCase(const std::string& dir,
                                                    const std::string& name) {
  std::vector<std::string> matches =
      List(dir, false, [&name](int, const std::string& entry, const struct stat& st) {
        return S_ISREG(st.st_mode) && EqualNoCase(entry, name);
      });
  if (matches.empty()) return std::nullopt;
  for (const std::string& match : matches) {
    if (match == name) return JoinPath(dir, match);
  }
  // A case-sensitive file system can hold several matches; without an exact one the first in
  // LessNoCase order is taken, so "DATA.BIN" wins over "data.bin".
  return JoinPath(dir, matches.front());
}

bool PosixFileOps::IsDirectory(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a directory counts as one.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::unique_ptr<CopyTask> PosixFileOps::CopyTree(const std::string& src,
                                                 const std::vector<std::string>& dstDirs) {
  // The paths are captured by value because the thread can outlive this call and the caller's
  // strings.
  return std::make_unique<ThreadCopyTask>(
      [src, dstDirs](CopyControl& control) { return CopyTreeVerified(src, dstDirs, control); },
      runInline_);
}

std::unique_ptr<CopyTask> PosixFileOps::CopyFile(const std::string& src, const std::string& dst) {
  return std::make_unique<ThreadCopyTask>(
      [src, dst](CopyControl& control) { return CopyFileVerified(src, dst, control); }, runInline_);
}

std::unique_ptr<CopyTask> PosixFileOps::CompareTree(const std::string& src,
                                                    const std::string& dstDir) {
  return std::make_unique<ThreadCopyTask>(
      [src, dstDir](CopyControl& control) { return CompareTreeContent(src, dstDir, control); },
      runInline_);
}

uint64_t PosixFileOps::TreeBytes(const std::string& dir) {
  // The qualifier selects the free function; without it the member would call itself.
  return platform::TreeBytes(dir);
}

std::optional<VolumeSpace> PosixFileOps::Space(const std::string& path) {
  struct statvfs st;
  if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  // Blocks are counted in units of f_frsize and widened before multiplying: 1000 blocks of 4096
  // bytes give 4096000. f_bavail leaves out blocks reserved for privileged users.
  return VolumeSpace{static_cast<uint64_t>(st.f_blocks) * st.f_frsize,
                     static_cast<uint64_t>(st.f_bavail) * st.f_frsize};
}

bool PosixFileOps::WriteFile(const std::string& path, const std::string& bytes,
                             std::string& error) {
  return WriteFileWhole(path, bytes, error);
}

bool PosixFileOps::MakeDirectory(const std::string& path) {
  // An existing directory or a missing parent also gives false; the umask narrows the mode.
  return ::mkdir(path.c_str(), 0777) == 0;
}

bool PosixFileOps::IsWithin(const std::string& root, const std::string& path) {
  // realpath allocates its result with malloc, hence std::free. It fails for a path that does not
  // exist, and then the answer is false.
  std::unique_ptr<char, void (*)(void*)> a(::realpath(root.c_str(), nullptr), std::free);
  std::unique_ptr<char, void (*)(void*)> b(::realpath(path.c_str(), nullptr), std::free);
  if (!a || !b) return false;
  std::string r = a.get(), p = b.get();
  // The added slash keeps "/media/card2" from counting as inside "/media/card"; "/" already ends
  // in one. Searching from position 0 only makes rfind a prefix test.
  return p == r || p.rfind(r == "/" ? r : r + "/", 0) == 0;
}

}  // namespace kuvo::platform
