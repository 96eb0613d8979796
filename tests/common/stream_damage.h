// Random damage of a recorder's byte stream, as lines and cards do it: bytes changed (to lead
// bytes of every kind too), lost or added, and runs of them zeroed. The same seed gives the same
// damage.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

namespace kuvo::testing {

inline std::vector<uint8_t> Damaged(std::vector<uint8_t> bytes, uint64_t seed, int32_t edits) {
  std::mt19937_64 random(seed);
  const uint8_t leads[] = {0x80, 0x90, 0x9F, 0xA0, 0xB0, 0xE0, 0xEF, 0xF0, 0xF8, 0x00, 0x7F};
  for (int32_t e = 0; e < edits && bytes.size() > 1000; ++e) {
    const size_t at = random() % bytes.size();
    switch (random() % 5) {
      case 0:
        bytes[at] = static_cast<uint8_t>(random());
        break;
      case 1:
        bytes[at] = leads[random() % std::size(leads)];
        break;
      case 2:
        bytes.erase(bytes.begin() + static_cast<ptrdiff_t>(at));
        break;
      case 3:
        bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at), static_cast<uint8_t>(random()));
        break;
      default: {
        const size_t n = std::min<size_t>(1 + random() % 600, bytes.size() - at);
        std::fill_n(bytes.begin() + static_cast<ptrdiff_t>(at), n, uint8_t{0});
      }
    }
  }
  return bytes;
}

}  // namespace kuvo::testing
