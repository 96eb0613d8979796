// Writing the run's list files.
#include "stream/run_lists.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kuvo::stream {

bool ListFile::Create(const std::filesystem::path& path) {
  return Open(path, "wb");
}

bool ListFile::Append(const std::filesystem::path& path) {
  return Open(path, "ab");
}

bool ListFile::Open(const std::filesystem::path& path, const char* mode) {
  // Closing first lets one object be reused; clearing afterwards means Failure() speaks only of
  // the file opened here.
  Close();
  failure_.clear();
  path_ = path;
  file_ = std::fopen(path.c_str(), mode);
  unsynced_ = false;
  return file_ != nullptr;
}

void ListFile::Sync() {
  if (!file_ || !unsynced_) return;
  unsynced_ = false;
  // fflush must come first: fdatasync reaches only what has already left the stdio buffer.
  if (std::fflush(file_) != 0 || fdatasync(fileno(file_)) != 0) Fail();
}

void ListFile::WriteLine(std::string_view line) {
  if (!file_) return;
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
      std::fwrite("\r\n", 1, 2, file_) != 2) {
    Fail();
    return;
  }
  unsynced_ = true;
}

void ListFile::Close() {
  if (!file_) return;
  int flushed = std::fflush(file_);
  // Taken before fclose, which may overwrite errno.
  int saved = errno;
  std::fclose(file_);
  file_ = nullptr;
  if (flushed != 0) failure_ = path_.filename().string() + ": " + std::strerror(saved);
}

void ListFile::Fail() {
  // Reads errno first, so call this directly after the failed call. The null file_ then turns
  // later WriteLine, Sync and Close calls into no-ops, which keeps this reason.
  failure_ = path_.filename().string() + ": " + std::strerror(errno);
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace kuvo::stream
