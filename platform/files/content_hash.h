// The content hash of copied files: XXH128 from the xxHash library, fed block by block. It is
// the hash the copy manifests carry, so that `xxhsum -c` (which checks XXH128 lines of 32 hex
// digits) re-checks a copy anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct XXH3_state_s;

namespace kuvo::platform {

struct Hash128 {
  uint64_t High = 0;
  uint64_t Low = 0;
  bool operator==(const Hash128&) const = default;
  // 32 lower-case hex digits, high half first (as xxhsum prints it).
  std::string Hex() const;
};

// The hash read back from 32 hex digits (either case); nullopt for anything else.
std::optional<Hash128> ParseHash128(std::string_view hex);

class ContentHash {
 public:
  ContentHash();
  ~ContentHash();
  ContentHash(const ContentHash&) = delete;
  ContentHash& operator=(const ContentHash&) = delete;
  void Update(const void* data, size_t size);
  Hash128 Digest() const;

 private:
  XXH3_state_s* state_;
};

}  // namespace kuvo::platform
