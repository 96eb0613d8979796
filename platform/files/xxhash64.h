// A streaming 64-bit content hash (the public XXH64 algorithm) used to verify copied files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kuvo::platform {

class XxHash64 {
 public:
  explicit XxHash64(uint64_t seed = 0);
  void Update(const void* data, size_t size);
  uint64_t Digest() const;

 private:
  uint64_t acc_[4];
  uint64_t seed_;
  uint64_t total_ = 0;
  unsigned char buffer_[32];
  size_t buffered_ = 0;
};

// The hash of one block of memory.
uint64_t HashBytes(const void* data, size_t size);

}  // namespace kuvo::platform
