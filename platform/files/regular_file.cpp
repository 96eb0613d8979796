// Opening the user's files as regular files only.
#include "platform/files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kuvo::platform {

namespace {

// The kind of a file that is not a regular one, as a user would name it.
const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  if (!S_ISREG(mode)) return "no regular file";
  return nullptr;
}

std::string Refusal(mode_t mode) {
  return std::string(KindOf(mode)) + ", not a file";
}

}  // namespace

RegularFile RegularFile::Open(const std::filesystem::path& path) {
  RegularFile f;
  struct stat before {};
  // Looked at by name first, so that a device is never opened (opening a serial line or a
  // tape has effects of its own).
  if (::stat(path.c_str(), &before) != 0) {
    f.missing_ = errno == ENOENT || errno == ENOTDIR;
    f.error_ = std::strerror(errno);
    return f;
  }
  if (KindOf(before.st_mode)) {
    f.error_ = Refusal(before.st_mode);
    return f;
  }
  // Without blocking, should the name have become a pipe in between.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    f.missing_ = errno == ENOENT || errno == ENOTDIR;
    f.error_ = std::strerror(errno);
    return f;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || KindOf(opened.st_mode)) {
    f.error_ = KindOf(opened.st_mode) ? Refusal(opened.st_mode) : std::strerror(errno);
    ::close(fd);
    return f;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  f.fd_ = fd;
  f.size_ = static_cast<uint64_t>(opened.st_size);
  return f;
}

RegularFile::RegularFile(RegularFile&& other) noexcept {
  *this = std::move(other);
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    size_ = other.size_;
    missing_ = other.missing_;
    error_ = std::move(other.error_);
    other.fd_ = -1;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::FILE* RegularFile::TakeStream() {
  if (fd_ < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd_, "rb");
  if (stream) {
    fd_ = -1;
  } else {
    error_ = std::strerror(errno);
  }
  return stream;
}

std::string SpecialKind(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  const char* kind = KindOf(st.st_mode);
  return kind ? kind : "";
}

FileRead ReadRegularFile(const std::filesystem::path& path, uint64_t maxBytes) {
  FileRead r;
  RegularFile f = RegularFile::Open(path);
  r.Missing = f.Missing();
  if (!f) {
    r.Error = f.Error();
    return r;
  }
  const auto tooLarge = [&] {
    r.TooLarge = true;
    r.Error = "larger than " + std::to_string(maxBytes) + " bytes";
    return r;
  };
  if (f.Size() > maxBytes) return tooLarge();
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(f.Fd(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.Error = std::strerror(errno);
      return r;
    }
    if (n == 0) break;
    // A file that grows while it is read stops at the limit as well.
    if (content.size() + static_cast<uint64_t>(n) > maxBytes) return tooLarge();
    content.append(buffer, static_cast<size_t>(n));
  }
  r.Content = std::move(content);
  return r;
}

std::string FileError(const std::filesystem::path& path, const std::string& error) {
  return path.string() + ": " + error;
}

}  // namespace kuvo::platform
