// Feeds arbitrary bytes to the poles-and-zeros reader as a sensor file. A file it takes must
// give a finite response at its normalisation frequency; one it refuses must say why.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "response/sensor_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  const std::optional<kuvo::response::SensorResponse> r = kuvo::response::ParsePolesZeros(
      std::string_view(reinterpret_cast<const char*>(data), size), error);
  if (!r) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (!std::isfinite(std::abs(r->At(r->PassbandHz())))) std::abort();
  // Elsewhere it may overflow for absurd poles, but must not crash.
  for (double hz : {0.01, 1.0, 100.0}) (void)r->At(hz);
  return 0;
}
