// The floors: plain framing, libmseed's packing, the FFTs alone.
#include "bench/floors/floor_loops.h"

#include <fftw3.h>
#include <libmseed.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace kuvo::bench {
namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr size_t kChunk = 1 << 20;

bool IsDataLead(uint8_t b) {
  return b == 0x80 || b == 0x90 || b == 0x9F;
}

// Frames bytes [0, n) from `at`; returns where a block not yet whole begins (n when none is).
// `end`: no bytes follow, so a data block may end with the input.
template <bool Keep>
size_t Frame(const uint8_t* p, size_t n, bool end, int channels, PlainFraming& r,
             std::vector<std::vector<int32_t>>* keep) {
  // Each channel takes four bytes, so with 3 channels a block is its lead byte and 12 more.
  const size_t length = 4 * static_cast<size_t>(channels);
  size_t i = 0;
  while (i < n) {
    const uint8_t b = p[i];
    if (b < 0x80) {
      ++i;  // a stray byte, or the text of a GPS, header or end block
      continue;
    }
    if (IsDataLead(b)) {
      // Holds back at most length + 1 bytes, which FramePlainly puts in front of the next chunk.
      if (i + length + 1 >= n && !end) return i;  // the block or the byte after it is to come
      if (i + length >= n) {
        ++r.BadBlocks;
        return n;
      }
      const uint8_t* q = p + i + 1;
      uint8_t high = 0;
      // Sample bytes keep their high bit clear, so OR-ing them together finds a stray lead byte
      // with a single test.
      for (size_t k = 0; k < length; ++k) high |= q[k];
      // A block counts only if a byte of 0x80 or more follows it, or if the input ends exactly
      // there.
      const bool closed = i + length + 1 == n || p[i + length + 1] >= 0x80;
      if ((high & 0x80) != 0 || !closed) {
        ++r.BadBlocks;
        // Steps over the lead byte alone, so that a good block starting inside the damaged one is
        // still found.
        ++i;
        continue;
      }
      for (int c = 0; c < channels; ++c, q += 4) {
        // Weights of 2^17, 2^10, 2^3 and 1 build a 24-bit two's complement value: 127, 127, 127, 7
        // gives 16777215, which the next line turns into -1.
        int32_t v = q[0] * 131072 + q[1] * 1024 + q[2] * 8 + q[3];
        v = v > 8'388'607 ? v - 16'777'216 : v;
        r.Sum += v;
        if constexpr (Keep) (*keep)[c].push_back(v);
      }
      ++r.Blocks;
      i += length + 1;
    } else if (b == 0xB0) {
      if (i + 2 >= n && !end) return i;
      i += 3;  // the shift's two bytes, whatever their high bits
    } else {
      ++i;
    }
  }
  return n;
}

void CopyCode(char* to, const char* text) {
  // Clearing 11 bytes and copying at most 10 leaves the code zero-terminated even when the text is
  // cut.
  std::memset(to, 0, 11);
  std::strncpy(to, text, 10);
}

void CountRecord(char*, int, void* records) {
  ++*static_cast<int64_t*>(records);
}

}  // namespace

PlainFraming FramePlainly(const std::filesystem::path& file, int channels,
                          std::vector<std::vector<int32_t>>* keep) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!in) throw std::runtime_error("cannot open " + file.string());
  if (keep) keep->assign(static_cast<size_t>(channels), {});
  PlainFraming r;
  std::vector<uint8_t> buffer(kChunk + 64);
  size_t held = 0;  // bytes of a block not yet whole, kept at the front
  for (;;) {
    // A read of nothing still runs Frame once more, with end set, so that held bytes are judged as
    // the last of the input.
    const size_t n = std::fread(buffer.data() + held, 1, kChunk, in.get());
    r.Bytes += n;
    const bool end = n == 0;
    const size_t total = held + n;
    // Keep is a template argument, so the loop that merely counts carries no test or store for
    // kept samples.
    const size_t rest = keep ? Frame<true>(buffer.data(), total, end, channels, r, keep)
                             : Frame<false>(buffer.data(), total, end, channels, r, keep);
    held = total - rest;
    // The held bytes may overlap their new place, hence memmove.
    std::memmove(buffer.data(), buffer.data() + rest, held);
    if (end) break;
  }
  return r;
}

PackFloor PackPlainly(const std::vector<std::vector<int32_t>>& channels, int rate) {
  PackFloor floor;
  const char* names[] = {"DHZ", "DHN", "DHE"};
  for (size_t c = 0; c < channels.size(); ++c) {
    MSTrace* trace = mst_init(nullptr);
    MSRecord* tmpl = msr_init(nullptr);
    if (!trace || !tmpl) throw std::bad_alloc();
    for (char* f : {trace->network, tmpl->network}) CopyCode(f, "XX");
    for (char* f : {trace->station, tmpl->station}) CopyCode(f, "BENCH");
    for (char* f : {trace->location, tmpl->location}) CopyCode(f, "");
    for (char* f : {trace->channel, tmpl->channel}) CopyCode(f, names[c % 3]);
    trace->dataquality = tmpl->dataquality = 'D';
    trace->samprate = tmpl->samprate = rate;
    trace->sampletype = 'i';
    trace->starttime = 1'797'336'000'000'000;  // 2026-12-15 12:00:00 UTC
    // Allocated with calloc because msr_free releases it with free.
    tmpl->fsdh = static_cast<fsdh_s*>(std::calloc(1, sizeof(fsdh_s)));
    blkt_1000_s b1000{};
    blkt_1001_s b1001{};
    if (!tmpl->fsdh ||
        !msr_addblockette(tmpl, reinterpret_cast<char*>(&b1000), sizeof b1000, 1000, 0) ||
        !msr_addblockette(tmpl, reinterpret_cast<char*>(&b1001), sizeof b1001, 1001, 0)) {
      throw std::bad_alloc();
    }
    tmpl->fsdh->io_flags = 0x20;
    // Blkt1001 points into the template's blockette chain and is set by msr_addblockette, so this
    // must come after it.
    tmpl->Blkt1001->timing_qual = 100;
    const std::vector<int32_t>& samples = channels[c];
    // The trace takes ownership and libmseed releases the samples with free, so they are copied
    // into malloc memory. At least one element is requested, as malloc(0) may return null.
    void* copy = std::malloc(std::max<size_t>(1, samples.size()) * sizeof(int32_t));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, samples.data(), samples.size() * sizeof(int32_t));
    trace->datasamples = copy;
    trace->numsamples = trace->samplecnt = static_cast<int64_t>(samples.size());
    int64_t packed = 0, records = 0;
    // The clock covers mst_pack alone, leaving out the setup and the copy above.
    const Clock::time_point start = Clock::now();
    // The flush argument (the 1 after &packed) also writes the last, partly filled record; without
    // it the count below would fall short.
    const int n = mst_pack(trace, &CountRecord, &records, 512, DE_STEIM2, 1, &packed, 1, 0, tmpl);
    floor.Seconds += Since(start);
    if (n < 0 || packed != static_cast<int64_t>(samples.size())) {
      throw std::runtime_error("mst_pack failed");
    }
    floor.Records += records;
    // The samples belong to the trace, so the template must not hold a pointer to them when it is
    // freed.
    tmpl->datasamples = nullptr;
    msr_free(&tmpl);
    mst_free(&trace);
  }
  return floor;
}

TransformFloor::TransformFloor(int64_t length) {
  in_ = fftw_alloc_real(static_cast<size_t>(length));
  // A real transform of length n has n / 2 + 1 distinct complex outputs, so 8 inputs give 5.
  auto* out = fftw_alloc_complex(static_cast<size_t>(length / 2 + 1));
  out_ = out;
  plan_ = fftw_plan_dft_r2c_1d(static_cast<int>(length), in_, out, FFTW_MEASURE);
  // Planning wrote over the input.
  uint32_t state = 1;
  // Repeatable pseudo-random input: state wraps modulo 2^32, and its upper 16 bits become values
  // from -32768 to 32767.
  for (int64_t i = 0; i < length; ++i) {
    state = state * 1664525u + 1013904223u;
    in_[i] = static_cast<double>(static_cast<int32_t>(state >> 16) - 32768);
  }
}

TransformFloor::~TransformFloor() {
  fftw_destroy_plan(static_cast<fftw_plan>(plan_));
  fftw_free(in_);
  fftw_free(out_);
}

double TransformFloor::Run(int64_t windows) {
  const Clock::time_point start = Clock::now();
  // An out-of-place real-to-complex plan leaves its input intact, so each pass transforms the same
  // data.
  for (int64_t w = 0; w < windows; ++w) fftw_execute(static_cast<fftw_plan>(plan_));
  return Since(start);
}

// The largest power of two within a quarter of an hour's samples: at 800 sps that is 2880000 / 4 =
// 720000, giving 524288.
int64_t WelchWindowLength(int rate) {
  const int64_t samples = 3600 * static_cast<int64_t>(rate);
  int64_t n = 1;
  while (n * 2 <= samples / 4) n *= 2;
  return n;
}

// Counts the whole windows in an hour at 75 % overlap. At 800 sps the step is 524288 - 393216 =
// 131072, and (2880000 - 524288) / 131072 rounds down to 17, so 18 windows fit.
int64_t WelchWindowsPerSegment(int rate) {
  const int64_t samples = 3600 * static_cast<int64_t>(rate), n = WelchWindowLength(rate);
  const int64_t step = n - static_cast<int64_t>(0.75 * static_cast<double>(n));
  return (samples - n) / step + 1;
}

}  // namespace kuvo::bench
