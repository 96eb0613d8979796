// The records a station gave its servers most recently, in memory, stream by stream in time
// order and bounded in bytes: the oldest leave first. One memory serves every server; each
// server only keeps, per stream, the time up to which it has been sent. What has left memory is
// read back from the archive, which holds every record memory was given.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "archive/mseed_trace.h"

namespace kuvo::uplink {

inline constexpr archive::Micros kNever = std::numeric_limits<archive::Micros>::max();

struct HeldRecord {
  archive::StreamCode Code;
  archive::Micros Start = 0;
  archive::Micros Last = 0;  // its last sample
  std::vector<char> Bytes;
};

class RecordMemory {
 public:
  explicit RecordMemory(size_t maxBytes) : maxBytes_(maxBytes) {}

  void Add(HeldRecord record);
  size_t Streams() const { return streams_.size(); }
  const archive::StreamCode& Code(size_t stream) const { return streams_[stream].Code; }
  std::optional<size_t> Find(const archive::StreamCode& code) const;
  // The first record of the stream that begins after `after`, or null.
  const HeldRecord* After(size_t stream, archive::Micros after) const;
  // Every record of the stream that begins at this time or later is here; kNever for a stream
  // that has had no record yet.
  archive::Micros CoveredFrom(size_t stream) const { return streams_[stream].CoveredFrom; }
  // The last sample of the stream's latest record.
  archive::Micros Newest(size_t stream) const { return streams_[stream].Newest; }
  size_t Bytes() const { return bytes_; }
  size_t Records() const { return records_; }
  size_t Capacity() const { return maxBytes_; }

 private:
  struct Stream {
    archive::StreamCode Code;
    std::deque<HeldRecord> Records;  // ordered by start
    archive::Micros CoveredFrom = kNever;
    archive::Micros Newest = std::numeric_limits<archive::Micros>::min();
  };
  void Evict();

  size_t maxBytes_;
  std::vector<Stream> streams_;
  size_t bytes_ = 0, records_ = 0;
};

}  // namespace kuvo::uplink
