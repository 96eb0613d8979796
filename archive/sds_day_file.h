// One day file of an SDS archive while it is written: locked against every other writer (an
// advisory flock on the file itself, so that converters and the station recorder never
// interleave), never opened through a symbolic link, its records indexed by time, and new
// records put in time order with sequence numbers that continue from those already there.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "archive/mseed_trace.h"

namespace kuvo::archive {

// Whole miniSEED records in memory, with where each lies in time.
struct RecordBatch {
  struct Entry {
    size_t Offset = 0;
    uint32_t Length = 0;
    Micros Start = 0;
    Micros Last = 0;  // the time of its last sample
    Micros Period = 0;
  };
  std::vector<char> Bytes;
  std::vector<Entry> Records;
  // When set, the records are in this file at their offsets (too many for memory), not in Bytes.
  int File = -1;

  void Add(std::span<const char> record, Micros start, Micros last, Micros period);
  void Add(std::span<const char> record, const RecordSpan& span) {
    Add(record, span.Start, span.Last(), span.Period);
  }
  std::span<const char> Of(const Entry& e) const { return {Bytes.data() + e.Offset, e.Length}; }
  // A record's bytes wherever they are (read into `scratch` from File); empty when unreadable.
  std::span<const char> Read(const Entry& e, std::vector<char>& scratch) const;
  bool Empty() const { return Records.empty(); }
  void Clear() {
    Bytes.clear();
    Records.clear();
  }
};

// Writes all of `data` at `at` (at the file's position when negative); false with errno set.
bool WriteAll(int fd, const char* data, size_t size, off_t at);

class SdsDayFile {
 public:
  // A record the file holds.
  struct Held {
    Micros Start = 0;
    Micros Last = 0;
    Micros Period = 0;
    uint64_t Offset = 0;
    uint32_t Length = 0;
  };

  explicit SdsDayFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~SdsDayFile();
  SdsDayFile(const SdsDayFile&) = delete;
  SdsDayFile& operator=(const SdsDayFile&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Opens the file (creating it and its folders when it is not there) and takes the lock, then
  // reads what the file holds now: other writers may have added to it or replaced it since.
  // Returns why the file cannot be written to, or empty.
  std::string Lock();
  // Gives the lock up; the file stays open, and is read again at the next Lock.
  void Unlock();
  // Gives the lock up and closes the file; a file this writer created and left empty is
  // removed, with the folders it created for it.
  void Close();

  // The held records, ordered by start time (valid while locked), and the latest sample held.
  // The list is made when it is first asked for: records this writer appended, after all the
  // file held, are not kept in memory until then, so that a long input appended to an empty
  // archive takes no memory for them. A file that cannot be read for it lists what was read,
  // and is not written to (Write says why).
  const std::vector<Held>& Records();
  Micros LastHeld() const { return heldLast_; }
  // Reads a held record; false when it cannot be read.
  bool Read(const Held& record, std::vector<char>& bytes) const;
  // Writes the batch's records (whole, ordered by start time) under the lock: appended when
  // they all begin after the last held sample, else the file is written anew in time order
  // through a temporary file that replaces it. Either all of the batch goes in or, on a
  // failure (returned), the file holds what it held. `sync` makes it durable before it returns.
  std::string Write(RecordBatch& batch, bool sync);

 private:
  std::string Open();
  // Reads the records from `from` to `size`: the latest sample, the sequence numbers, and with
  // `list` each record into held_.
  std::string Index(off_t from, off_t size, bool list);
  std::string Append(RecordBatch& batch, bool sync);
  std::string Rewrite(RecordBatch& batch);
  void Forget();

  std::filesystem::path path_;
  int fd_ = -1;
  bool locked_ = false;
  bool created_ = false;
  std::vector<std::filesystem::path> madeFolders_;
  // What the index was read from: the file's identity and size.
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  off_t indexed_ = -1;
  off_t listed_ = 0;  // held_ lists the records before it
  std::vector<Held> held_;
  bool ordered_ = true;                                   // held_ was read in time order
  Micros heldLast_ = std::numeric_limits<Micros>::min();  // the latest sample held
  // Why the file as it was last found cannot be written (it is not read again unchanged).
  std::string unreadable_;
  int32_t firstSequence_ = 0, lastSequence_ = 0;  // of the first and last record in the file
};

}  // namespace kuvo::archive
