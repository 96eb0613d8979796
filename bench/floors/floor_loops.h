// The floors that the commands are measured against: the least work any reader, converter or
// spectrum of the same data could do. A plain scalar loop that frames a recording by its lead
// bytes and decodes every sample; libmseed's own packing of the same samples, single-threaded;
// the FFTs of a PSD's Welch windows alone, on FFTW's best plan.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kuvo::bench {

struct PlainFraming {
  int64_t Blocks = 0;     // data blocks of the right length, decoded
  int64_t BadBlocks = 0;  // data blocks of another length
  int64_t Sum = 0;        // of every sample, so that the decoding cannot be left out
  uint64_t Bytes = 0;
};

// Reads `file` in chunks of 1 MiB (as the recording reader does), frames it by its lead bytes
// and decodes every sample of every good data block. With `keep`, also every channel's samples
// (one vector per channel).
PlainFraming FramePlainly(const std::filesystem::path& file, int channels,
                          std::vector<std::vector<int32_t>>* keep = nullptr);

struct PackFloor {
  double Seconds = 0;  // wall (one thread), packing only
  int64_t Records = 0;
};

// Every channel's samples as one trace packed by mst_pack into 512-byte Steim-2 records with
// blockettes 1000 and 1001, as the converter writes them; the records are counted, not kept.
// The samples are copied for libmseed before the clock starts.
PackFloor PackPlainly(const std::vector<std::vector<int32_t>>& channels, int rate);

// FFTW's best real-to-complex plan of `length` points, planned once with FFTW_MEASURE (before
// any clock starts), over a noise of counts.
class TransformFloor {
 public:
  explicit TransformFloor(int64_t length);
  ~TransformFloor();
  TransformFloor(const TransformFloor&) = delete;
  TransformFloor& operator=(const TransformFloor&) = delete;
  // The seconds `windows` transforms take.
  double Run(int64_t windows);

 private:
  double* in_ = nullptr;
  void* out_ = nullptr;
  void* plan_ = nullptr;
};

// The Welch windows of the PSD of one hour-long segment at `rate` (75 % overlap, windows of the
// largest power of two not above a quarter of the segment), and their length.
int64_t WelchWindowLength(int rate);
int64_t WelchWindowsPerSegment(int rate);

}  // namespace kuvo::bench
