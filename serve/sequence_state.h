// The number the next served record gets, kept in seedlink.state so that the numbering goes on
// across restarts and no number is ever given to two records. The file always holds a number
// above every number given: numbers are reserved a block at a time, and the block is written and
// synced before its first number is given, so a crash or a power cut skips the rest of a block
// and never repeats a number; a clean end writes the exact next number. While a server uses the
// file it holds a lock on it (a second server on the same folder cannot take its numbers) and
// writes it in place, a few bytes within its one block, so that a disk that fills up later does
// not stop it.
//
// Where the file cannot be used (a read-only folder, a directory in its place, a disk already
// full, another server holding it), the numbers are not kept: the server goes on, its numbers
// taken from this computer's clock far past the last kept number, so that runs without a kept
// state give none of another run's numbers (within days), nor the numbers a later run with a
// kept state gives for weeks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "archive/utc_time.h"
#include "serve/served_record.h"

namespace kuvo::serve {

// The number a state file's text ("NEXT 12345" and its line end) holds; none when it holds
// none (a number cut short has lost its line end).
std::optional<int64_t> ParseStateText(std::string_view text);

class SequenceState {
 public:
  static constexpr int64_t kBlock = 1 << 14;  // numbers reserved at a time: about half an hour

  explicit SequenceState(std::filesystem::path dir);
  // Writes the exact next number when the numbers are kept.
  ~SequenceState();
  SequenceState(const SequenceState&) = delete;
  SequenceState& operator=(const SequenceState&) = delete;

  // Takes the file, reads the number an earlier run left and reserves the first block. Once the
  // file is taken (or found not to be), `journal(kept)` opens the journal (to write only where
  // the numbers are kept: never another server's) and gives the number after its last entry;
  // the numbering starts above that and above `floor` too (a number an older place of the state
  // reached). `clock`: this computer's UTC time, for numbers that cannot be kept. Never fails:
  // what the log should say (why the numbers are not kept, what was wrong with the file), or
  // empty.
  std::string Open(const std::function<int64_t(bool kept)>& journal, int64_t floor,
                   archive::Micros clock);
  bool Kept() const { return fd_ >= 0; }
  int64_t Next() const { return next_; }
  // The number for the next record; none while kept numbers cannot be reserved (the file could
  // not be written when the block ran out: the numbers given so far stay the only ones).
  std::optional<int64_t> Take();
  // About once a second: a reservation that failed is tried again. What the log should say (the
  // first failure, and when it works again), or empty.
  std::string Tick();

 private:
  bool Write(int64_t value);
  std::string Path() const;

  std::filesystem::path dir_;
  int fd_ = -1;
  int64_t next_ = 0;
  int64_t reserved_ = 0;  // what the file holds: above every number given
  std::string failure_;   // of the last reservation, while it fails
  bool failureSaid_ = false;
};

}  // namespace kuvo::serve
