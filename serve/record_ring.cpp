// The ring of recent records.
#include "serve/record_ring.h"

#include <cstdio>
#include <stdexcept>

namespace kuvo::serve {

// Keeps the latest records in a fixed array, each in the slot its ordinal gives modulo the
// capacity, so that Add overwrites the oldest once the ring is full.
std::string SequenceText(int64_t ordinal) {
  char text[8];
  std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(ordinal & kSequenceMask));
  return text;
}

RecordRing::RecordRing(size_t capacity) : slots_(capacity) {
  if (capacity == 0) throw std::invalid_argument("a record ring needs room for a record");
}

void RecordRing::Add(ServedRecord record) {
  record.Ordinal = next_;
  slots_[static_cast<size_t>(next_) % slots_.size()] = std::move(record);
  ++next_;
  if (count_ < slots_.size()) ++count_;
}

const ServedRecord* RecordRing::At(int64_t ordinal) const {
  // With 4 slots and next_ at 10, ordinals 6 to 9 are held; 5 would land in the slot of 9.
  if (ordinal < Oldest() || ordinal >= next_) return nullptr;
  return &slots_[static_cast<size_t>(ordinal) % slots_.size()];
}

}  // namespace kuvo::serve
