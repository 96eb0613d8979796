// Feeds arbitrary bytes to the StationXML reader as an --inventory document. A document it
// refuses must say why; every channel it takes has a response or the reason it has none, and a
// response evaluates without a crash at any frequency.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "response/inventory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  const std::optional<kuvo::response::Inventory> inv = kuvo::response::Inventory::Parse(
      std::string_view(reinterpret_cast<const char*>(data), size), error);
  if (!inv) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (const kuvo::response::ChannelEpoch& e : inv->Channels()) {
    if (!e.Resp) {
      if (e.Refusal.empty()) std::abort();
      continue;
    }
    for (double hz : {0.0, 0.01, 1.0, 100.0}) {
      (void)e.Resp->AtInput(hz);
      (void)e.Resp->At(hz, kuvo::response::GroundUnit::kAcceleration);
    }
    (void)inv->Find(e.Id(), e.Start);
  }
  return 0;
}
