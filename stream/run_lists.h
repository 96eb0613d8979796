// The error list "error.csv" and the shift list "shift.csv" of a run: one line per event,
// single-byte text, CR LF line ends, recreated empty by every run that writes them (a run that
// continues another after the port came back appends to them).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace kuvo::stream {

inline constexpr const char* kErrorListName = "error.csv";
inline constexpr const char* kShiftListName = "shift.csv";

class ListFile {
 public:
  ListFile() = default;
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;
  ~ListFile() { Close(); }

  // Creates the file anew; false when it cannot be created (the run goes on without it).
  bool Create(const std::filesystem::path& path);
  // Opens the file to add lines behind those it has, creating it when it is not there.
  bool Append(const std::filesystem::path& path);
  bool IsOpen() const { return file_ != nullptr; }
  // Appends the line and CR LF. A failed write closes the list and keeps the reason.
  void WriteLine(std::string_view line);
  // Writes what is buffered and makes it durable, so that a crash loses no line written before.
  void Sync();
  // Closes the file; a failure to write what was buffered is kept as the reason.
  void Close();
  // Why the list stopped being written, or empty.
  const std::string& Failure() const { return failure_; }

 private:
  bool Open(const std::filesystem::path& path, const char* mode);
  void Fail();

  std::FILE* file_ = nullptr;
  bool unsynced_ = false;
  std::filesystem::path path_;
  std::string failure_;
};

// The two lists of a run, in the run's working directory.
struct RunLists {
  ListFile ErrorList;
  ListFile ShiftList;

  void CloseAll() {
    ErrorList.Close();
    ShiftList.Close();
  }
  void SyncAll() {
    ErrorList.Sync();
    ShiftList.Sync();
  }
};

}  // namespace kuvo::stream
