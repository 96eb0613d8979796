// Framing plain runs of data blocks in bulk.
#include "stream/block_runs.h"

#include <cstring>

#include "stream/block_decoder.h"
#include "stream/stream_reader.h"

namespace kuvo::stream {
namespace {

// The high bits of a block's data bytes, read a word at a time: not zero where one is a lead byte.
template <size_t kData>
uint64_t HighBits(const uint8_t* q) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  uint32_t a = 0;
  uint64_t b = 0;
  if constexpr (kData == 4) {
    std::memcpy(&a, q, 4);
    return a & kHigh;
  } else if constexpr (kData == 8) {
    std::memcpy(&b, q, 8);
    return b & kHigh;
  } else {
    static_assert(kData == 12);
    std::memcpy(&b, q, 8);
    std::memcpy(&a, q + 8, 4);
    return (b | a) & kHigh;
  }
}

template <int32_t kChannels>
PlainRun Frame(std::span<const uint8_t> bytes, int32_t most, int32_t* samples) {
  constexpr size_t kData = static_cast<size_t>(kBytesPerChannel * kChannels);
  constexpr size_t kBlock = kData + 1;  // and the lead byte behind it
  const uint8_t* p = bytes.data();
  const size_t size = bytes.size();
  int32_t blocks = 0;
  size_t at = 0;
  while (blocks < most && at + kBlock <= size) {
    const uint8_t* q = p + at;
    const uint8_t lead = q[kData];
    // A lead byte among the data bytes ends the block short; a data byte behind them, long.
    if (HighBits<kData>(q) != 0 || !IsLead(lead)) break;
#pragma GCC unroll 3
    for (int32_t c = 0; c < kChannels; ++c) samples[c] = DecodeSample(q + kBytesPerChannel * c);
    samples += kChannels;
    ++blocks;
    at += kBlock;
    if (lead != kDataLead && lead != kDataLeadAlt) break;  // a mark, or a block of another kind
  }
  return {blocks, at};
}

}  // namespace

PlainRun FramePlainRun(std::span<const uint8_t> bytes, int32_t channels, int32_t most,
                       int32_t* samples) {
  switch (channels) {
    case 1:
      return Frame<1>(bytes, most, samples);
    case 2:
      return Frame<2>(bytes, most, samples);
    case 3:
      return Frame<3>(bytes, most, samples);
    default:
      return {};
  }
}

}  // namespace kuvo::stream
