// The journal of served records: each record's ordinal, stream and times, so that a client that
// resumes from a number older than the ring gets the records it missed from the archive, with
// their own numbers. Two files of bounded length, seedlink.journal and seedlink.journal.1: when
// the current one is full it becomes the previous one. Entries in a file follow each other by
// ordinal; where the numbering skipped (a crash, a journal that could not be written for a
// while) a new file begins. The files take their full length on the disk when they are made,
// so that a disk that fills up later does not stop them.
//
// What is read back is checked, never trusted: a file of noise, numbers out of line or beyond
// any station's, times no record has, names that are no stream's are left out, and reading is
// linear and bounded whatever the files hold. A journal that cannot be written is not kept
// (the server goes on, its clients resumed from the ring only) and is tried again later.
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
  // Files in `dir`: seedlink.journal and seedlink.journal.1.
  SequenceJournal(std::filesystem::path dir, int64_t entriesPerFile = 1 << 18);
  ~SequenceJournal();
  SequenceJournal(const SequenceJournal&) = delete;
  SequenceJournal& operator=(const SequenceJournal&) = delete;

  // Reads what an earlier run left. Never fails: what the log should say (a journal that cannot
  // be written, entries left out), or empty. Only to read (`write` false), the files are left
  // exactly as they are.
  std::string Open(bool write = true);
  // The ordinal after the last one the journal gave (an entry cut short counted: its number may
  // have reached a client), or 0 when it holds none.
  int64_t End() const;
  // The numbering goes on at `next`: a journal that ends elsewhere goes on in a new file.
  void ContinueAt(int64_t next);
  // No journal for this run (its numbers are not kept): what the files hold is not served.
  void Drop();
  // The oldest ordinal held, or -1 when none.
  int64_t Oldest() const;
  // Notes a record served.
  void Append(const JournalEntry& entry);
  // About once a second: a journal that could not be written is tried again after a minute.
  // What the log should say (the first failure, and when it is written again), or empty.
  std::string Tick();
  // Calls `each` for the entries of ordinals `from` to `from + most - 1` that the journal holds,
  // oldest first (read in large pieces); the ordinal to go on from (End() when all are read).
  int64_t ForEach(int64_t from, int64_t most,
                  const std::function<void(const JournalEntry&)>& each) const;
  // The entry of an ordinal, when the journal holds it.
  std::optional<JournalEntry> Read(int64_t ordinal) const;

 private:
  struct File {
    int Fd = -1;
    int64_t First = 0;  // the ordinal of its first entry
    int64_t Count = 0;
  };
  // Opens a file and finds how many of its entries can be trusted; what was wrong, or empty.
  std::string OpenFile(const std::filesystem::path& path, File& file, bool write);
  void Rotate();
  void Fail(const std::string& text);
  std::string Path() const;

  std::filesystem::path dir_;
  int64_t perFile_;
  File current_, previous_;
  bool torn_ = false;
  bool failed_ = false;
  int ticksFailed_ = 0;
  std::string failure_;  // to be said
  bool failureSaid_ = false;
  bool recovered_ = false;  // written again after a failure that was said
};

}  // namespace kuvo::serve
