// Feeds arbitrary bytes to the set-up editor as a configuration file: split into lines, taken
// into the set-up, shown on the form's controls and rewritten, as a load and save would. A file
// the form takes must be saved exactly as the form shows it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "common/decimal.h"
#include "fuzz/scratch_dir.h"
#include "setup/QuorSetUpHeader3.h"
#include "setup/QuorSetUpProc3.h"
#include "setup/gps_checks.h"
#include "setup/power_estimate.h"

namespace {

using kuvo::setup::ControlId;
using kuvo::setup::SetUpForm;

// The value of the checked button of a group, or -1 when none is checked.
int Checked(const SetUpForm& form, std::initializer_list<std::pair<int, ControlId>> buttons) {
  for (auto [value, id] : buttons) {
    if (form.Get(id).Checked) return value;
  }
  return -1;
}

// Every line the save would write says what the form shows.
void CheckSavedAsShown(const SetUpForm& form) {
  using enum ControlId;
  const int rate = Checked(form, {{50, sps50RadioButton},
                                  {100, sps100RadioButton},
                                  {200, sps200RadioButton},
                                  {400, sps400RadioButton},
                                  {800, sps800RadioButton}});
  const int gain = Checked(form, {{1, PreAmp1RadioButton},
                                  {2, PreAmp2RadioButton},
                                  {4, PreAmp4RadioButton},
                                  {8, PreAmp8RadioButton},
                                  {16, PreAmp16RadioButton},
                                  {32, PreAmp32RadioButton},
                                  {64, PreAmp64RadioButton}});
  const int channels = Checked(
      form, {{1, Channel1RadioButton}, {2, Channel1_2RadioButton}, {3, Channel1_2_3RadioButton}});
  const std::pair<std::string_view, int> shown[] = {{"S_RATE=", rate},
                                                    {"P_AMPL=", gain},
                                                    {"CH_NUM=", channels},
                                                    {"F_TIME=", form.SpinValue(GPSCycleSpinEdit)},
                                                    {"GPS_TI=", form.SpinValue(GPSOffSpinEdit)}};
  if (form.State().Rate != rate || form.State().Channels != channels) std::abort();

  std::vector<std::string> lines = form.ConfigLines();
  kuvo::setup::SETUP2CONF(form.State(), lines);
  for (const std::string& line : lines) {
    const std::string_view value = std::string_view(line).substr(std::min<size_t>(line.size(), 7));
    for (auto [prefix, number] : shown) {
      if (line.starts_with(prefix) && kuvo::ReadDecimal(value) != number) std::abort();
    }
    if (line.starts_with("GPS_PO=") && !kuvo::setup::IsStartPosition(value)) std::abort();
    if (line.starts_with("*GPS_PO=") && !kuvo::setup::IsStartPosition(value.substr(1))) {
      std::abort();
    }
  }
}

}  // namespace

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

  // The same bytes opened on the form.
  static const kuvo::fuzz::ScratchDir dir("kuvo-fuzz-setup");
  std::ofstream(dir.path / "f.hea", std::ios::binary | std::ios::trunc) << bytes;
  SetUpForm form(dir.path);
  form.SetUpFileBoxDblClick("f.hea");
  const bool setUp = kuvo::setup::IsSetUpText(bytes, kuvo::setup::SplitConfigLines(bytes));
  if (form.QuitRequested() == setUp) std::abort();  // refused exactly when it cannot be a set-up
  if (!form.QuitRequested()) CheckSavedAsShown(form);
  return 0;
}
