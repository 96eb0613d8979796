// Decoding of data, GPS and time-shift blocks into the stream state: samples, the high-pass
// filter, the length, sample-count and second checks, the GPS clock and the time shift.
#pragma once

#include <cstdint>
#include <string>

#include "stream/run_lists.h"
#include "stream/stream_events.h"
#include "stream/stream_state.h"

namespace kuvo::stream {

// The lead byte of the data block that begins a GPS second.
constexpr uint8_t kSecondMarkLead = 0x90;

// A 24-bit two's-complement sample from four 7-bit bytes.
inline int32_t DecodeSample(const uint8_t* b) {
  int32_t value = b[0] * 131072 + b[1] * 1024 + b[2] * 8 + b[3];
  return value > 8'388'607 ? value - 16'777'216 : value;
}

// n / d rounded to the nearest integer, ties to even (d > 0).
int64_t DivideRoundEven(int64_t n, int64_t d);

class BlockDecoder {
 public:
  BlockDecoder(StreamState& state, RunLists& lists) : s_(state), lists_(lists) {}

  // The data file that the flush point writes to (none while not recording).
  void SetRecordSink(RecordSink* sink) { sink_ = sink; }

  void SetHighPassShift();
  void HandleDataBlock();
  void HandleGpsBlock();
  void ParseTimeMessage();
  void HandleShiftBlock(uint8_t high, uint8_t low);

  // The text shown for the time shift, e.g. "312 µsec".
  static std::string ShiftText(int32_t micros);

 private:
  void StoreSamples(bool secondMark);
  void CheckSecond();
  std::string TimeStamp() const;

  StreamState& s_;
  RunLists& lists_;
  RecordSink* sink_ = nullptr;
};

}  // namespace kuvo::stream
