// XXH64: fast enough that hashing never limits a copy, strong enough to catch any changed byte.
#include "platform/files/xxhash64.h"

#include <cstring>

namespace kuvo::platform {
namespace {

// Input runs through four 64-bit lanes in 32-byte stripes. Update keeps whatever does not fill a
// stripe in buffer_, so the hash does not depend on how the bytes were split between calls. Digest
// folds the lanes, the total length and that tail into one value and changes nothing, so more
// Update calls may follow it.
constexpr uint64_t kP1 = 0x9E3779B185EBCA87ULL;
constexpr uint64_t kP2 = 0xC2B2AE3D27D4EB4FULL;
constexpr uint64_t kP3 = 0x165667B19E3779F9ULL;
constexpr uint64_t kP4 = 0x85EBCA77C2B2AE63ULL;
constexpr uint64_t kP5 = 0x27D4EB2F165667C5ULL;

// r must be 1 to 63: a 0 would shift right by 64, which is undefined.
inline uint64_t Rotl(uint64_t x, int r) {
  return (x << r) | (x >> (64 - r));
}

inline uint64_t Read64(const unsigned char* p) {
  uint64_t v;
  // memcpy because p may be unaligned.
  std::memcpy(&v, p, 8);
  return v;  // little-endian machines only (x86-64, arm64)
}

inline uint32_t Read32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline uint64_t Round(uint64_t acc, uint64_t input) {
  acc += input * kP2;
  acc = Rotl(acc, 31);
  return acc * kP1;
}

inline uint64_t MergeRound(uint64_t acc, uint64_t val) {
  acc ^= Round(0, val);
  return acc * kP1 + kP4;
}

}  // namespace

XxHash64::XxHash64(uint64_t seed) : seed_(seed) {
  acc_[0] = seed + kP1 + kP2;
  acc_[1] = seed + kP2;
  acc_[2] = seed;
  acc_[3] = seed - kP1;
}

void XxHash64::Update(const void* data, size_t size) {
  auto p = static_cast<const unsigned char*>(data);
  total_ += size;
  // Keeps buffered_ below 32 between calls: 10 held plus 20 new makes 30, so nothing is hashed
  // yet.
  if (buffered_ + size < 32) {
    std::memcpy(buffer_ + buffered_, p, size);
    buffered_ += size;
    return;
  }
  if (buffered_ > 0) {
    // With 10 bytes held, fill is 22. This older stripe must enter the lanes before the rest of
    // the input.
    size_t fill = 32 - buffered_;
    std::memcpy(buffer_ + buffered_, p, fill);
    for (int i = 0; i < 4; ++i) acc_[i] = Round(acc_[i], Read64(buffer_ + 8 * i));
    p += fill;
    size -= fill;
    buffered_ = 0;
  }
  uint64_t v0 = acc_[0], v1 = acc_[1], v2 = acc_[2], v3 = acc_[3];
  while (size >= 32) {
    v0 = Round(v0, Read64(p));
    v1 = Round(v1, Read64(p + 8));
    v2 = Round(v2, Read64(p + 16));
    v3 = Round(v3, Read64(p + 24));
    p += 32;
    size -= 32;
  }
  acc_[0] = v0, acc_[1] = v1, acc_[2] = v2, acc_[3] = v3;
  std::memcpy(buffer_, p, size);
  buffered_ = size;
}

uint64_t XxHash64::Digest() const {
  uint64_t h;
  // Below 32 bytes no stripe has reached the lanes, so the seed starts the hash instead.
  if (total_ >= 32) {
    h = Rotl(acc_[0], 1) + Rotl(acc_[1], 7) + Rotl(acc_[2], 12) + Rotl(acc_[3], 18);
    for (int i = 0; i < 4; ++i) h = MergeRound(h, acc_[i]);
  } else {
    h = seed_ + kP5;
  }
  h += total_;
  const unsigned char* p = buffer_;
  size_t left = buffered_;
  // The tail is at most 31 bytes: 15 left take one 8-byte step, one 4-byte step and three single
  // bytes.
  while (left >= 8) {
    h ^= Round(0, Read64(p));
    h = Rotl(h, 27) * kP1 + kP4;
    p += 8;
    left -= 8;
  }
  if (left >= 4) {
    h ^= uint64_t{Read32(p)} * kP1;
    h = Rotl(h, 23) * kP2 + kP3;
    p += 4;
    left -= 4;
  }
  while (left > 0) {
    h ^= *p * kP5;
    h = Rotl(h, 11) * kP1;
    ++p;
    --left;
  }
  h ^= h >> 33;
  h *= kP2;
  h ^= h >> 29;
  h *= kP3;
  h ^= h >> 32;
  return h;
}

uint64_t HashBytes(const void* data, size_t size) {
  XxHash64 hash;
  hash.Update(data, size);
  return hash.Digest();
}

}  // namespace kuvo::platform
