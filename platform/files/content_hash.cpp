// XXH128 through the xxHash library's streaming interface.
#include "platform/files/content_hash.h"

#include <xxhash.h>

#include <new>

namespace kuvo::platform {

// Wraps xxHash's streaming state and converts its 128-bit result to and from text. Blocks go in
// through Update in file order, and Digest gives the hash of everything so far. The canonical form
// is big-endian, so the digits are the same on every machine.
std::string Hash128::Hex() const {
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH128_hash_t{Low, High});
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : canonical.digest) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

std::optional<Hash128> ParseHash128(std::string_view hex) {
  if (hex.size() != 32) return std::nullopt;
  Hash128 hash;
  for (size_t i = 0; i < hex.size(); ++i) {
    char c = hex[i];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return std::nullopt;
    // Digits 0 to 15 fill High, 16 to 31 Low; each shifts its half by four bits, so "1f" gives 1,
    // then 31.
    uint64_t& half = i < 16 ? hash.High : hash.Low;
    half = half << 4 | static_cast<uint64_t>(digit);
  }
  return hash;
}

ContentHash::ContentHash() : state_(XXH3_createState()) {
  if (!state_) throw std::bad_alloc();
  XXH3_128bits_reset(state_);
}

ContentHash::~ContentHash() {
  XXH3_freeState(state_);
}

void ContentHash::Update(const void* data, size_t size) {
  XXH3_128bits_update(state_, data, size);
}

Hash128 ContentHash::Digest() const {
  // Leaves the state unchanged, so more blocks may follow.
  XXH128_hash_t h = XXH3_128bits_digest(state_);
  return {h.high64, h.low64};
}

}  // namespace kuvo::platform
