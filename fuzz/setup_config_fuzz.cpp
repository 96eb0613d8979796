// Feeds arbitrary bytes to the set-up editor as a configuration file: split into lines, taken
// into the set-up, shown on the form's controls and rewritten, as a load and save would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "setup/QuorSetUpHeader3.h"
#include "setup/power_estimate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines = kuvo::setup::SplitConfigLines(bytes);
  kuvo::setup::SetUpState state;
  kuvo::setup::CONF2SETUP(lines, state);
  const size_t count = lines.size();
  kuvo::setup::SETUP2CONF(state, lines);
  if (lines.size() != count) std::abort();  // a rewrite never adds or drops a line
  const auto estimate = kuvo::setup::EstimatePower(state, state.GpsLockOff);
  kuvo::setup::ShowEstimate(estimate.BatteryLife, kuvo::setup::kDaysWholeFrom);
  kuvo::setup::ShowEstimate(estimate.CardDays, kuvo::setup::kDaysWholeFrom);
  return 0;
}
