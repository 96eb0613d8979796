// Everything the SeedLink server serves, fed by the live archive's records: the ring of recent
// records, their numbers kept across restarts with the journal of what was served, the SDS
// archive they were written to (for what left the ring) and, for INFO, the stations and streams
// they belong to. None of it can stop the records: a state or journal that cannot be used leaves
// the server without that part, and says why.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/mseed_trace.h"
#include "serve/record_ring.h"
#include "serve/sequence_journal.h"
#include "serve/sequence_state.h"

namespace kuvo::serve {

struct StoreSettings {
  std::filesystem::path Archive;            // the SDS archive the records are written to
  std::filesystem::path StateDir;           // the state file and the journal
  size_t RingRecords = 8192;                // about 5 MB: ten minutes at 800 sps × 3
  int64_t JournalEntriesPerFile = 1 << 19;  // 20 MiB: over half a day at 800 sps × 3
  // The archive is the server's own (the station keeps none): day files the journal no longer
  // reaches are removed.
  bool OwnArchive = false;
  // Where an earlier version kept the state of every station that shared an SDS folder (empty:
  // nowhere else), and the station served here ("NET.STA"; empty when not known yet): that
  // state is taken over when it is this station's alone.
  std::filesystem::path OldStateDir;
  std::string Station;
};

// Where a stream's samples stopped and where they went on, for INFO GAPS.
struct StreamGap {
  archive::Micros Begin = 0;  // when the next sample was due
  archive::Micros End = 0;    // the first sample after the gap
};

// A stream's first and last record held, for INFO STREAMS, and its latest gaps.
struct StreamSpan {
  archive::StreamCode Code;
  archive::Micros Begin = 0, End = 0;
  int64_t FirstOrdinal = 0, LastOrdinal = 0;
  archive::Micros Period = 0;  // the sample period, once known
  std::deque<StreamGap> Gaps;  // the latest kMaxGaps, oldest first
  static constexpr size_t kMaxGaps = 1000;
  // A station has a handful of streams: a journal that names more is not a station's.
  static constexpr size_t kMaxStreams = 256;
};

class RecordStore : public archive::RecordSink {
 public:
  explicit RecordStore(StoreSettings settings);

  // Reads what an earlier run left, in a moment whatever it holds (the journal's streams and
  // gaps are read by CatchUp). `clock`: this computer's UTC time, for numbers that cannot be
  // kept. Never fails: the lines the log should get (why numbers or the journal are not kept,
  // what was wrong with them), none when all is well.
  std::vector<std::string> Open(archive::Micros clock);
  // Reads on through the journal for the streams and gaps of INFO, at most `entries` of it;
  // true once it has caught up (records that come meanwhile are taken in their order).
  bool CatchUp(int64_t entries = INT64_MAX);
  // A record as the live archive writes it to its day file (a 512-byte record; others are
  // not served and get no number).
  void Record(const archive::StreamCode& code, const archive::RecordSpan& span,
              std::span<const char> bytes) override;
  // About once a second: a state or journal that failed is tried again, and the server's own
  // archive follows the journal. The lines the log should get.
  std::vector<std::string> Tick();

  // Called after each record added (the server wakes its clients).
  std::function<void()> OnRecord;

  const RecordRing& Ring() const { return ring_; }
  const SequenceJournal& Journal() const { return journal_; }
  const std::filesystem::path& Archive() const { return settings_.Archive; }
  int64_t Next() const { return ring_.Next(); }
  // Whether the numbers go on across restarts.
  bool Kept() const { return state_.Kept(); }
  // The oldest ordinal a client can still be given.
  int64_t Oldest() const {
    const int64_t journal = journal_.Oldest();
    return journal >= 0 ? std::min(journal, ring_.Oldest()) : ring_.Oldest();
  }
  // The stream and times of an ordinal, from the ring or the journal.
  std::optional<JournalEntry> Entry(int64_t ordinal) const;
  // The first ordinal whose record may end at `t` or later (records of different streams are
  // not strictly in time order: it may be a little early, never late).
  int64_t FirstAtOrAfter(archive::Micros t) const;
  const std::vector<StreamSpan>& Streams() const { return streams_; }
  // The latest time any record reaches.
  archive::Micros Latest() const { return latest_; }

 private:
  // `period`: the record's sample period, where known (0: from the journal, which keeps none).
  void Note(const JournalEntry& e, archive::Micros period);
  void KeepOwnArchive();

  StoreSettings settings_;
  RecordRing ring_;
  SequenceState state_;
  SequenceJournal journal_;
  std::vector<StreamSpan> streams_;
  archive::Micros latest_ = 0;
  int64_t keptFrom_ = -1;  // the oldest ordinal when the own archive was last kept to it

  // Reading the journal back: first each stream's shortest step from one record to the next
  // (its sample period: the journal keeps none), then every entry noted, on into the records
  // that came since; `noted_` is the ordinal noted next.
  enum class Reading { kSteps, kNotes, kDone } reading_ = Reading::kDone;
  int64_t scan_ = 0, openEnd_ = 0, noted_ = 0, ringStart_ = 0;
  std::map<std::string, std::pair<archive::Micros, archive::Micros>> steps_;  // last, shortest
};

}  // namespace kuvo::serve
