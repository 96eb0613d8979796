// Records read back from the SDS archive the live archive writes, found by their stream and
// start time: what a client missed past the ring, and time windows. A cursor remembers where
// it was in each stream's day file, so that reading on in time order reads each file once.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

#include "serve/served_record.h"

namespace kuvo::serve {

class ArchiveCursor {
 public:
  explicit ArchiveCursor(std::filesystem::path root) : root_(std::move(root)) {}

  // The 512-byte record of the stream that starts at `start`; false when the archive does not
  // hold it (a day file removed, a record that could not be written). No file stays open
  // between calls: many clients reading back hold no descriptors.
  bool Find(const archive::StreamCode& code, archive::Micros start,
            std::array<char, kRecordBytes>& out);

 private:
  struct Place {
    archive::StreamCode Code;
    archive::Micros Day = 0;
    off_t At = 0;  // after the record found last
  };
  static bool Scan(int fd, Place& p, off_t from, off_t to, archive::Micros start,
                   std::array<char, kRecordBytes>& out);

  std::filesystem::path root_;
  std::vector<Place> places_;
};

}  // namespace kuvo::serve
