// What keeps the numbering of served records across restarts: a small state file with the next
// ordinal (replaced whole, never half written) and a journal of every record served (its
// ordinal, stream and times), so that a client that resumes from a number older than the ring
// gets the records it missed from the archive, with their own numbers. The journal is two
// files of bounded length: when the current one is full it becomes the previous one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "archive/mseed_trace.h"

namespace kuvo::serve {

struct JournalEntry {
  int64_t Ordinal = 0;
  archive::Micros Start = 0;
  archive::Micros Last = 0;
  archive::StreamCode Code;
};

class SequenceJournal {
 public:
  // Files in `dir`: seedlink.state, seedlink.journal and seedlink.journal.1.
  SequenceJournal(std::filesystem::path dir, int64_t entriesPerFile = 1 << 18);
  ~SequenceJournal();
  SequenceJournal(const SequenceJournal&) = delete;
  SequenceJournal& operator=(const SequenceJournal&) = delete;

  // Reads what an earlier run left; why it cannot keep a journal there, or empty.
  std::string Open();
  // The ordinal the next record gets.
  int64_t Next() const { return next_; }
  // The oldest ordinal the journal holds (Next() when none).
  int64_t Oldest() const;
  // Notes the record of ordinal Next().
  void Append(const JournalEntry& entry);
  // Writes the state file when the numbering moved on since it was last written.
  void SaveState();
  // Every entry held, oldest first (read in large pieces).
  void ForEach(const std::function<void(const JournalEntry&)>& each) const;
  // The entry of an ordinal, when the journal holds it.
  std::optional<JournalEntry> Read(int64_t ordinal) const;
  // The first failure to write, or empty.
  const std::string& Failure() const { return failure_; }

 private:
  struct File {
    int Fd = -1;
    int64_t First = 0;  // the ordinal of its first entry
    int64_t Count = 0;
  };
  // `torn`: the file ended in part of an entry.
  bool OpenFile(const std::filesystem::path& path, File& file, bool write, bool* torn = nullptr);
  void Rotate();
  void Fail(const std::string& text);

  std::filesystem::path dir_;
  int64_t perFile_;
  File current_, previous_;
  int64_t next_ = 0;
  int64_t saved_ = -1;
  std::string failure_;
};

}  // namespace kuvo::serve
