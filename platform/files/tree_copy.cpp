// Verified copying: each file is hashed while it is read from the source, the target's volume is
// flushed, the cached pages of the copy are dropped, and the copy is read back and compared.
#include "platform/files/tree_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/files/xxhash64.h"

namespace kuvo::platform {
namespace {

constexpr size_t kBlock = 1 << 20;

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Closes now and reports the close's own error (a deferred write error shows up here).
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string Why(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::string BaseName(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

struct Item {
  std::string Rel;  // path below the copied directory ("" is the directory itself)
  bool IsDir = false;
  uint64_t Size = 0;
};

// Lists the tree below src (directories before their contents); false with error on failure.
bool Walk(const std::string& root, const std::string& rel, std::vector<Item>& items,
          std::string& error) {
  std::string dirPath = rel.empty() ? root : Join(root, rel);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(dirPath.c_str()), ::closedir);
  if (!dir) {
    error = Why("cannot read directory", dirPath);
    return false;
  }
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (errno != 0) {
    error = Why("cannot read directory", dirPath);
    return false;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string childRel = rel.empty() ? name : Join(rel, name);
    struct stat st;
    if (::fstatat(dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      error = Why("cannot read", Join(root, childRel));
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      items.push_back({childRel, true, 0});
      if (!Walk(root, childRel, items, error)) return false;
    } else if (S_ISREG(st.st_mode)) {
      items.push_back({childRel, false, static_cast<uint64_t>(st.st_size)});
    } else {
      // A card holds only files and directories; anything else is not silently left behind.
      error = "not a file or directory: " + Join(root, childRel);
      return false;
    }
  }
  return true;
}

// Reads fd to its end in blocks, hashing and counting each and handing it to use(size).
template <typename Use>
bool ReadAll(int fd, const std::string& what, std::vector<char>& buffer, CopyControl& control,
             XxHash64& hash, uint64_t& total, std::string& error, Use use) {
  for (;;) {
    if (control.Cancelled.load()) return error = "cancelled", false;
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return error = what + ": " + std::strerror(errno), false;
    if (got == 0) return true;
    hash.Update(buffer.data(), static_cast<size_t>(got));
    if (!use(got)) return false;
    total += static_cast<uint64_t>(got);
    control.BytesDone += static_cast<uint64_t>(got);
  }
}

struct Written {
  std::string Path;
  uint64_t Size;
  uint64_t Hash;
};

// Copies one file, hashing what it reads; the copy takes the source's modification time.
bool CopyOne(const std::string& src, const std::string& dst, bool flush, std::vector<char>& buffer,
             CopyControl& control, Written& written, std::string& error) {
  Fd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.Valid()) return error = Why("cannot open", src), false;
  struct stat st;
  if (::fstat(in.Get(), &st) != 0) return error = Why("cannot read", src), false;
  ::posix_fadvise(in.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  Fd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out.Valid()) return error = Why("cannot write", dst), false;
  XxHash64 hash;
  uint64_t total = 0;
  bool ok = ReadAll(
      in.Get(), "cannot read " + src, buffer, control, hash, total, error, [&](ssize_t got) {
        for (ssize_t put = 0; put < got;) {
          ssize_t n = ::write(out.Get(), buffer.data() + put, static_cast<size_t>(got - put));
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) return error = Why("cannot write", dst), false;
          put += n;
        }
        return true;
      });
  if (!ok) return false;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out.Get(), times);  // a lost time stamp does not put the data in doubt
  if (flush && ::fdatasync(out.Get()) != 0) return error = Why("cannot flush", dst), false;
  if (!out.Close()) return error = Why("cannot write", dst), false;
  written = {dst, total, hash.Digest()};
  return true;
}

// Reads a copy back from its volume (not from the page cache where the kernel allows) and
// compares it with what was read from the source.
bool Verify(const Written& file, std::vector<char>& buffer, CopyControl& control,
            std::string& error) {
  Fd in(::open(file.Path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.Valid()) return error = Why("cannot read back", file.Path), false;
  ::posix_fadvise(in.Get(), 0, 0, POSIX_FADV_DONTNEED);
  XxHash64 hash;
  uint64_t total = 0;
  if (!ReadAll(in.Get(), "cannot read back " + file.Path, buffer, control, hash, total, error,
               [](ssize_t) { return true; })) {
    return false;
  }
  if (total != file.Size) {
    error = "size differs after copy: " + file.Path;
    return false;
  }
  if (hash.Digest() != file.Hash) {
    error = "content differs after copy: " + file.Path;
    return false;
  }
  return true;
}

// Flushes the target volume; a write error the kernel met while writing back shows up here.
bool SyncVolume(int dirFd, const std::string& path, std::string& error) {
  if (::syncfs(dirFd) != 0) return error = Why("cannot flush", path), false;
  return true;
}

// Flushes each copy to its volume and checks it, on threads of their own, while the next files
// are being copied: reading the card and reading back the copies then overlap. With several
// checkers one copy's write-back goes on while others are read back, which keeps the target
// busier than a flush and a read-back taking turns (bench/copy: two were about 13% faster than
// one, three about 8% faster than two).
constexpr int kCheckers = 3;

class Verifier {
 public:
  explicit Verifier(CopyControl& control) : control_(control) {
    for (int i = 0; i < kCheckers; ++i) threads_.emplace_back([this]() { Run(); });
  }
  ~Verifier() {
    std::string ignored;
    Finish(ignored);
  }
  void Add(const Written& file) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(file);
    ready_.notify_one();
  }
  bool Failed() const { return failed_.load(); }
  // Waits until every queued copy is checked; false with the first error.
  bool Finish(std::string& error) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
      ready_.notify_all();
    }
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    error = error_;
    return !failed_.load();
  }

 private:
  void Run() {
    std::vector<char> buffer(kBlock);
    for (;;) {
      Written file;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this]() { return !queue_.empty() || done_; });
        if (queue_.empty()) return;
        file = queue_.front();
        queue_.pop_front();
      }
      if (failed_.load()) continue;
      std::string error;
      bool ok = Flush(file.Path, error);
      if (ok && control_.AfterWrite) {
        std::lock_guard<std::mutex> lock(hookMutex_);  // the hook need not be thread-safe
        control_.AfterWrite(file.Path);
      }
      ok = ok && Verify(file, buffer, control_, error);
      if (!ok) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failed_.load()) error_ = error;  // the first failure is the one reported
        failed_ = true;
      }
    }
  }
  static bool Flush(const std::string& path, std::string& error) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid() || ::fdatasync(fd.Get()) != 0) return error = Why("cannot flush", path), false;
    return true;
  }

  CopyControl& control_;
  std::mutex mutex_;
  std::mutex hookMutex_;
  std::condition_variable ready_;
  std::deque<Written> queue_;
  bool done_ = false;
  std::atomic<bool> failed_{false};
  std::string error_;
  std::vector<std::thread> threads_;
};

// True when candidate is path itself or lies below it (both already resolved).
bool IsInside(const std::string& candidate, const std::string& path) {
  if (candidate == path) return true;
  std::string prefix = path == "/" ? path : path + "/";
  return candidate.compare(0, prefix.size(), prefix) == 0;
}

std::string RealPath(const std::string& path) {
  std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

CopyOutcome Fail(std::string error) {
  CopyOutcome outcome;
  outcome.Error = std::move(error);
  return outcome;
}

bool MakeDir(const std::string& path, std::string& error) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  struct stat st;
  if (errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  error = Why("cannot create directory", path);
  return false;
}

}  // namespace

CopyOutcome CopyTreeVerified(const std::string& src, const std::string& dstDir,
                             CopyControl& control) {
  std::string realSrc = RealPath(src);
  std::string realDstDir = RealPath(dstDir);
  if (realSrc.empty()) return Fail(Why("cannot find", src));
  if (realDstDir.empty()) return Fail(Why("cannot find", dstDir));
  std::string target = Join(realDstDir, BaseName(realSrc));
  if (IsInside(target, realSrc) || IsInside(realDstDir, realSrc)) {
    return Fail("cannot copy " + src + " into itself (" + dstDir + ")");
  }
  // Opened first, so that the flush at the end reports write errors of this whole copy.
  Fd dstFd(::open(realDstDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dstFd.Valid()) return Fail(Why("cannot open", dstDir));

  std::vector<Item> items;
  std::string error;
  if (!Walk(realSrc, "", items, error)) return Fail(error);
  uint64_t total = 0;
  for (const Item& item : items) total += item.Size;
  control.BytesTotal = 2 * total;

  std::vector<char> buffer(kBlock);
  uint64_t files = 0;
  if (!MakeDir(target, error)) return Fail(error);
  Verifier verifier(control);
  for (const Item& item : items) {
    if (verifier.Failed()) break;
    std::string from = Join(realSrc, item.Rel);
    std::string to = Join(target, item.Rel);
    if (item.IsDir) {
      if (!MakeDir(to, error)) return Fail(error);
      continue;
    }
    Written file;
    if (!CopyOne(from, to, false, buffer, control, file, error)) return Fail(error);
    verifier.Add(file);
    ++files;
  }
  if (!verifier.Finish(error)) return Fail(error);
  // Catches write-back errors of the whole copy that no read-back could see.
  if (!SyncVolume(dstFd.Get(), dstDir, error)) return Fail(error);
  CopyOutcome outcome;
  outcome.Ok = true;
  outcome.Files = files;
  outcome.Bytes = total;
  return outcome;
}

CopyOutcome CopyFileVerified(const std::string& src, const std::string& dst, CopyControl& control) {
  struct stat srcSt, dstSt;
  if (::stat(src.c_str(), &srcSt) != 0) return Fail(Why("cannot find", src));
  if (!S_ISREG(srcSt.st_mode)) return Fail("not a file: " + src);
  if (::stat(dst.c_str(), &dstSt) == 0 && dstSt.st_dev == srcSt.st_dev &&
      dstSt.st_ino == srcSt.st_ino) {
    return Fail("cannot copy " + src + " onto itself");
  }
  control.BytesTotal = 2 * static_cast<uint64_t>(srcSt.st_size);
  std::vector<char> buffer(kBlock);
  Written file;
  std::string error;
  if (!CopyOne(src, dst, true, buffer, control, file, error)) return Fail(error);
  if (control.AfterWrite) control.AfterWrite(file.Path);
  if (!Verify(file, buffer, control, error)) return Fail(error);
  CopyOutcome outcome;
  outcome.Ok = true;
  outcome.Files = 1;
  outcome.Bytes = file.Size;
  return outcome;
}

}  // namespace kuvo::platform
