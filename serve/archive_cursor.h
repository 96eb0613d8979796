// Records read back from the SDS archive the live archive writes, found by their stream and
// start time: what a client missed past the ring, and time windows. A cursor remembers where
// it was in each stream's day file, so that reading on in time order reads each file once.
#pragma once

#include <cstdio>
#include <filesystem>
#include <vector>

#include "serve/served_record.h"

namespace kuvo::serve {

class ArchiveCursor {
 public:
  explicit ArchiveCursor(std::filesystem::path root) : root_(std::move(root)) {}
  ~ArchiveCursor();
  ArchiveCursor(const ArchiveCursor&) = delete;
  ArchiveCursor& operator=(const ArchiveCursor&) = delete;

  // The 512-byte record of the stream that starts at `start`; false when the archive does not
  // hold it (a day file removed, a record that could not be written).
  bool Find(const archive::StreamCode& code, archive::Micros start,
            std::array<char, kRecordBytes>& out);

 private:
  struct Open {
    archive::StreamCode Code;
    archive::Micros Day = 0;
    std::FILE* File = nullptr;
    long At = 0;
  };
  bool Scan(Open& o, long from, long to, archive::Micros start,
            std::array<char, kRecordBytes>& out);

  std::filesystem::path root_;
  std::vector<Open> open_;
};

}  // namespace kuvo::serve
