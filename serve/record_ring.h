// The records served most recently, in memory: a fixed number of them, each found by its
// ordinal in constant time. A client reading live keeps only an ordinal into the ring, so a
// record costs nothing per client until it is sent.
#pragma once

#include <cstdint>
#include <vector>

#include "serve/served_record.h"

namespace kuvo::serve {

class RecordRing {
 public:
  explicit RecordRing(size_t capacity);

  // The record's ordinal must be Next(); the oldest one leaves a full ring.
  void Add(ServedRecord record);
  // The record of that ordinal, or null when the ring does not hold it.
  const ServedRecord* At(int64_t ordinal) const;
  // The first ordinal held, and the one after the last (equal when empty).
  int64_t Oldest() const { return next_ - static_cast<int64_t>(count_); }
  int64_t Next() const { return next_; }
  // Where numbering goes on when the ring starts empty (after a restart).
  void StartAt(int64_t ordinal) { next_ = ordinal, count_ = 0; }
  size_t Capacity() const { return slots_.size(); }

 private:
  std::vector<ServedRecord> slots_;
  int64_t next_ = 0;
  size_t count_ = 0;
};

}  // namespace kuvo::serve
