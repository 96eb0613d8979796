// Feeds arbitrary bytes to the weights reader as a weights file. A file it takes must name
// channels with weights of 0 or more; one it refuses must say why.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "detect/coincidence.h"
#include "fuzz/scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const kuvo::fuzz::ScratchDir dir("kuvo-fuzz-weights");
  const std::filesystem::path file = dir.path / "weights.txt";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::string why;
  const kuvo::detect::Weights w = kuvo::detect::ReadWeights(file, why);
  if (!w) {
    if (why.empty()) std::abort();
    return 0;
  }
  if (w->empty()) std::abort();
  for (const auto& [id, weight] : *w) {
    if (id.empty() || !std::isfinite(weight) || weight < 0) std::abort();
  }
  return 0;
}
