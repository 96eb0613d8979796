// Opening a file of the user's that must be a regular file: a named pipe, a device, a socket
// or a directory in its place is refused at once with the reason, never opened, read or
// waited for (a pipe would hold the program until someone writes into it, /dev/zero would
// fill its memory).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace kuvo::platform {

// An open regular file, read only. Open never blocks: the kind of the file is taken from its
// name before it is opened, and checked again on the open descriptor.
class RegularFile {
 public:
  static RegularFile Open(const std::filesystem::path& path);

  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  explicit operator bool() const { return fd_ >= 0; }
  // Why it is not open: "a named pipe, not a file", "No such file or directory", ...
  const std::string& Error() const { return error_; }
  // The file (or a folder on its way) does not exist: callers that have a default for a
  // missing file tell this apart from a file that is there and refused.
  bool Missing() const { return missing_; }
  int Fd() const { return fd_; }
  uint64_t Size() const { return size_; }
  // Hands the descriptor to a stdio stream ("rb"); the RegularFile is closed afterwards.
  std::FILE* TakeStream();

 private:
  RegularFile() = default;
  int fd_ = -1;
  uint64_t size_ = 0;
  bool missing_ = false;
  std::string error_;
};

// What a path is when it is no regular file ("a named pipe", "a character device", ...), or
// empty for a regular file or one that cannot be looked at.
std::string SpecialKind(const std::filesystem::path& path);

// The whole of a regular file of at most a given size.
struct FileRead {
  std::optional<std::string> Content;  // none on failure
  std::string Error;                   // why, on failure
  bool Missing = false;                // the file does not exist
  bool TooLarge = false;               // larger than allowed (Error says so too)
};
FileRead ReadRegularFile(const std::filesystem::path& path, uint64_t maxBytes);

// The reason as one phrase after the file's name: "p.017: a named pipe, not a file".
std::string FileError(const std::filesystem::path& path, const std::string& error);

}  // namespace kuvo::platform
