// A record as the SeedLink server holds it: the 512-byte miniSEED record the live archive
// wrote, its stream and times, and its ordinal. Ordinals count every record served since the
// first one, across restarts; the 24-bit SeedLink sequence number is the ordinal's low bits.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "archive/mseed_trace.h"

namespace kuvo::serve {

inline constexpr size_t kRecordBytes = 512;
inline constexpr int64_t kSequenceMask = 0xFFFFFF;
// Ordinals beyond this are not numbers a station gave (at 100 records a second it needs 89,000
// years to reach it): a state or journal that holds one is not ours.
inline constexpr int64_t kMaxOrdinal = int64_t{1} << 48;

struct ServedRecord {
  int64_t Ordinal = 0;
  archive::StreamCode Code;
  archive::Micros Start = 0;
  archive::Micros Last = 0;    // the time of its last sample
  archive::Micros Period = 0;  // its sample period
  std::array<char, kRecordBytes> Bytes{};
};

// "00A3F1": the sequence number of an ordinal as packets and INFO answers write it.
std::string SequenceText(int64_t ordinal);

// The largest ordinal up to `next` (the one the next record gets) whose low 24 bits are `seq`:
// what a client means by the sequence number it resumes from.
inline int64_t OrdinalOf(int64_t seq, int64_t next) {
  return next - ((next - seq) & kSequenceMask);
}

}  // namespace kuvo::serve
