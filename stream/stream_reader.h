// The reader: synchronises on the first lead byte, splits the byte stream into blocks by their
// lead bytes, hands each complete block to its decoder and keeps the recorded copy of the
// stream. A push state machine: any split of the same bytes into chunks gives the same result.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "stream/block_decoder.h"
#include "stream/block_runs.h"
#include "stream/stream_events.h"
#include "stream/stream_state.h"

namespace kuvo::stream {

// Lead bytes of the block kinds.
enum Lead : uint8_t {
  kDataLead = 0x80,
  kDataLeadAlt = 0x9F,
  kGpsLead = 0xA0,
  kShiftLead = 0xB0,
  kEndTimeLead = 0xE0,
  kEndOfFileLead = 0xEF,
  kHeaderLead = 0xF0,
  kBootLead = 0xF8,
};
constexpr size_t kGpsRecordedLength = 76;  // a GPS block while recording
constexpr size_t kGpsFixedLength = 70;     // taken at once while not recording
constexpr size_t kMaxReceivedHeader = 512;
constexpr size_t kMaxBootLine = 255;

inline bool IsLead(uint8_t b) {
  return b >= 0x80;
}

class StreamReader {
 public:
  StreamReader(StreamState& state, BlockDecoder& decoder, StreamEvents& events);

  // Where recorded bytes are written when the record buffer is full (the data file).
  void SetRecordSink(RecordSink* sink) { sink_ = sink; }
  // False: no recorded copy of the stream is made at all (a reader of a file that no one keeps
  // a copy of); GPS blocks are still collected as Save Stream collects them.
  void KeepRecord(bool keep) { keepRecord_ = keep; }
  // A reader of recordings takes plain runs of data blocks in bulk (block_runs.h) while nothing
  // else is asked of them: no recorded copy, no high-pass filter, no flush point. Each run's
  // samples go to `sink` in one call instead of one HandleDataBlock and DataBlockHandled (and
  // BlockStarting) a block; the counters and the reader's state end as the blocks one by one
  // would leave them, but for the plot window's sample buffer, which a run does not fill.
  // SecondComplete still comes after the block that completes a second. The sink does not stop
  // the reader. nullptr: block by block.
  void TakeRuns(BlockRunSink* sink) { runs_ = sink; }

  // Starts a run: clears STOP and waits for the first lead byte.
  void Begin();
  // Decodes bytes in arrival order. Returns how many were taken: all of them, unless a header
  // block asked for a hold (the rest waits for the caller to feed it again) or STOP is set.
  size_t Feed(std::span<const uint8_t> bytes);
  // STOP: the block being collected is abandoned without being decoded.
  void Stop();
  // The input has ended (a file read to its end): a data block whole to its last byte is
  // decoded as the next lead byte would have ended it; one cut short stays undecoded.
  void EndOfInput();

  bool Synchronised() const { return phase_ != Phase::kSync && phase_ != Phase::kStopped; }
  bool Stopped() const { return phase_ == Phase::kStopped; }
  bool Held() const { return held_; }
  void ReleaseHold() { held_ = false; }

 private:
  enum class Phase {
    kSync,      // dropping bytes until the first lead byte
    kPass,      // between blocks: the next byte (or the pending lead) starts a pass
    kData,      // collecting a data block
    kGps,       // collecting a GPS block byte by byte (recording)
    kGpsFixed,  // taking a GPS block's 70 characters at once (not recording)
    kGpsReady,  // those 70 taken; decoded once one more byte is there
    kShift,     // collecting the two bytes of a shift block
    kHeader,    // collecting a header block
    kBoot,      // collecting boot lines
    kStopped,
  };

  void StartPass();
  // A plain run from the front of bytes, behind the pending lead byte; returns the bytes taken
  // (0: none, the pending lead byte's block is framed byte by byte).
  size_t TakeRun(std::span<const uint8_t> bytes);
  bool RunsPossible() const;
  void DataByte(uint8_t b);
  // Takes the data bytes at the front of bytes into the block being collected, and ends the
  // block when it overflows; returns how many were taken (0 when a lead byte comes first).
  size_t DataRun(std::span<const uint8_t> bytes);
  void RecordRun(std::span<const uint8_t> bytes);
  void EndDataBlock();
  void EndGpsBlock();
  void EndHeaderBlock();
  void BootByte(uint8_t b);
  void EmitBootLine();
  void PendLead(uint8_t b) {
    s_.LeadByte = b;
    s_.LeadPending = true;
  }
  // Appends a byte to the record buffer; before it would overflow, the buffer is written out.
  void Record(uint8_t b) {
    if (!s_.SaveStream || !keepRecord_) return;
    if (s_.RecordBuffer.size() == s_.RecordBuffer.capacity()) MakeRoom();
    s_.RecordBuffer.push_back(b);
  }
  void MakeRoom();

  StreamState& s_;
  BlockDecoder& decoder_;
  StreamEvents& events_;
  RecordSink* sink_ = nullptr;
  bool keepRecord_ = true;
  BlockRunSink* runs_ = nullptr;
  std::vector<int32_t> runSamples_;
  Phase phase_ = Phase::kStopped;
  bool held_ = false;
  bool haveShiftHigh_ = false;
  uint8_t shiftHigh_ = 0;
  std::string header_;  // a header block being collected; replaces the header when complete
};

// A source of stream bytes (a capture file, memory). Read returns 0 when it is exhausted.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual size_t Read(std::span<uint8_t> into) = 0;
};

// Drives a reader from a byte source until the source is exhausted or STOP is set. The pump
// runs between chunks (a window would process its events there; it may set STOP).
class SourceDriver {
 public:
  SourceDriver(StreamReader& reader, ByteSource& source, std::function<void()> pump = {});

  // Feeds until the first lead byte is found; false when the source ran out or STOP came first.
  bool WaitForLead();
  // Feeds the rest of the stream until the source is exhausted or STOP is set.
  void SeparateStream();

 private:
  // Feeds one chunk; false when nothing is left or STOP is set.
  bool FeedChunk();

  StreamReader& reader_;
  ByteSource& source_;
  std::function<void()> pump_;
  std::vector<uint8_t> chunk_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace kuvo::stream
