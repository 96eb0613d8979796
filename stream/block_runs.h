// Plain runs of data blocks, framed and decoded in bulk: the common case of a recording read back
// (whole data blocks of the known length, one after another, no fault, no mark) without the
// reader's byte-by-byte framing, handed on together. Everything else stays with the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kuvo::stream {

// The most blocks of one run: a second at the highest rate fits.
constexpr int32_t kMostRunBlocks = 1024;

// Where a reader hands its plain runs (StreamReader::TakeRuns).
class BlockRunSink {
 public:
  virtual ~BlockRunSink() = default;
  // `blocks` good data blocks in the order of the stream, none a second mark: ChannelCount
  // samples each, decoded as the block decoder decodes them without the high-pass filter.
  virtual void DataBlocks(const int32_t* samples, int32_t blocks) = 0;
};

struct PlainRun {
  int32_t Blocks = 0;  // whole data blocks framed
  size_t Bytes = 0;    // taken: each block's data bytes and the lead byte that ended it
};

// Frames the plain data blocks at the front of `bytes`, which begin behind the lead byte of a
// data block that is no second mark: a block is plain when its 4 bytes a channel carry no lead
// byte and the byte after them is one; the run goes on while that byte begins another data block
// that is no mark, up to `most` blocks. Their samples go to `samples` (room for `most` blocks).
// The last byte taken is the lead byte that follows the run, to be handled as the reader's
// pending lead byte.
PlainRun FramePlainRun(std::span<const uint8_t> bytes, int32_t channels, int32_t most,
                       int32_t* samples);

}  // namespace kuvo::stream
