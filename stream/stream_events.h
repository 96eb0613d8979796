// What the decoder tells the program around it: the display updates after each block, the
// plot's once-a-second call, a received header, boot lines, and the data file's writes.
#pragma once

#include <cstdint>
#include <string_view>

namespace kuvo::stream {

class StreamEvents {
 public:
  virtual ~StreamEvents() = default;

  // The first lead byte has arrived: the stream is synchronised.
  virtual void LeadFound() {}
  // A block begins with this lead byte; everything recorded so far belongs to earlier blocks.
  // The one point where a recording can be cut in two without splitting a block.
  virtual void BlockStarting(uint8_t /*lead*/) {}
  // A data block was handled; the counters that changed are flagged in the state.
  virtual void DataBlockHandled() {}
  // A second of good data blocks is complete: lay out (when due) and draw it.
  virtual void SecondComplete() = 0;
  virtual void GpsBlockHandled() {}
  virtual void ShiftBlockHandled() {}
  // A header block is complete; the header text in the state is still the one before it.
  virtual void HeaderBlockCollected(std::string_view /*header*/) {}
  // A header block has replaced the header text. Returning true holds the stream: no further
  // byte is decoded until the reader's hold is released (the bytes wait where they are).
  virtual bool HeaderBlockReceived() { return false; }
  virtual void BootStarted() {}
  virtual void BootLineReceived(std::string_view /*line*/) {}
  virtual void BootEnded() {}
  // A byte that starts no block: a stray byte, or the lead byte or text of a block the reader
  // does not collect (the data file's end block, for one). Readers of recordings look at it.
  virtual void ByteSkipped(uint8_t /*b*/) {}
};

// Where recorded bytes go: the data file writes and empties the record buffer. It is called at
// the flush points of the plot window and whenever the buffer is full.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void FlushRecordBuffer() = 0;
};

}  // namespace kuvo::stream
