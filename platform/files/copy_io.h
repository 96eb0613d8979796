// The pieces of a verified copy that the copying and the checking share: descriptors that close
// themselves, error texts, reading a file to its end while hashing it, and a copy on its way.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/content_hash.h"
#include "platform/files/tree_copy.h"

namespace kuvo::platform::copy_io {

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
  // Closes the descriptor held and holds fd instead.
  void Replace(int fd) {
    Reset();
    fd_ = fd;
  }

 private:
  int fd_;
};

inline std::string Why(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Reads fd to its end in blocks, hashing and counting each and handing it to use(size).
template <typename Use>
bool ReadAll(int fd, const std::string& what, std::vector<char>& buffer, CopyControl& control,
             ContentHash& hash, uint64_t& total, std::string& error, Use use) {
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

// A copy on its way: written under Temp, to be renamed to Final once verified.
struct Written {
  std::string Temp;
  std::string Final;
  CopiedFile File;  // Path below the copy's target directory, size and hash of the source bytes
};

inline void Discard(const std::string& temp) {
  ::unlink(temp.c_str());
}

}  // namespace kuvo::platform::copy_io
