// The set-up form's handlers of the recording settings, the project name and the warning
// rotation.
#include "setup/QuorSetUpProc3.h"
#include "setup/texts.h"

namespace kuvo::setup {

using enum ControlId;

namespace {

// Takes the user's changes to the recording settings and the project name into state_, and rotates
// the warnings on the status bar. A settings handler stores its values first and then calls the
// checks and POWER, which need them up to date. The name counts as unconfirmed from the first edit
// until the field is left, and that flag is one of those that keep the warning timer running.
constexpr size_t kProjectNameWidth = 20;
constexpr size_t kExperimentNameWidth = 14;

bool IsNameCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

// --- Handlers of the recording settings.

void SetUpForm::ChannelRadioButtonClick(int channels, bool oneChannelAllowed) {
  state_.Channels = channels;
  state_.ChannelText = std::to_string(channels);
  SetSpinValue(CardSizeSpinEdit, 16);
  SetEnabled(OneChannelCheckBox, oneChannelAllowed);
  POWER();
}

void SetUpForm::OneChannelCheckBoxClick() {
  const bool one = Get(OneChannelCheckBox).Checked;
  SetEnabled(Channel1_2RadioButton, !one);
  SetEnabled(Channel1_2_3RadioButton, !one);
  state_.OneChannelRecorder = one;
  SetSpinValue(CardSizeSpinEdit, one ? 2 : 16);
  POWER();  // also when the card size already was 2 and its handler did not run
}

void SetUpForm::SampleRateRadioButtonClick(int rate) {
  state_.Rate = rate;
  state_.RateText = std::to_string(rate);
  CHECK_DRIFT();
  POWER();
}

void SetUpForm::GPSCycledRadioButtonClick() {
  state_.GpsConti = false;
  CHECK_GPS_ON();
  CHECK_DRIFT();
  POWER();
}

void SetUpForm::GPScontiRadioButtonClick() {
  state_.GpsConti = true;
  CHECK_GPS_ON();
  POWER();
}

void SetUpForm::GPSCycleSpinEditChange() {
  // When the field was empty and has been refilled, state_ is not written here, as no typed number
  // is there to take.
  if (!RefillEmptySpin(GPSCycleSpinEdit, 3)) {
    state_.GpsInterval = SpinValue(GPSCycleSpinEdit);
    state_.GpsIntervalText = std::to_string(state_.GpsInterval);
  }
  KeepGpsOffBelowInterval();
  CHECK_DRIFT();
  POWER();
}

void SetUpForm::GPSOffSpinEditChange() {
  if (!RefillEmptySpin(GPSOffSpinEdit, 3)) {
    state_.GpsOnMinutes = SpinValue(GPSOffSpinEdit);
    state_.GpsOnText = std::to_string(state_.GpsOnMinutes);
  }
  KeepGpsOffBelowInterval();
  POWER();
}

void SetUpForm::KeepGpsOffBelowInterval() {
  const int interval = SpinValue(GPSCycleSpinEdit);
  // Keeps the second value at least one below the interval: with both at 5, 5 < 6 holds and 4 is
  // set; with 30 and 5 nothing changes.
  if (interval < SpinValue(GPSOffSpinEdit) + 1) SetSpinValue(GPSOffSpinEdit, interval - 1);
}

// --- Project name.

void SetUpForm::ProjectLabeledEditChange() {
  state_.NameUnconfirmed = true;
  StartWarnTimer();
}

void SetUpForm::ProjectLabeledEditExit() {
  std::string name;
  // Keeps ASCII letters and digits only, since the name becomes a file name: "Nord Sea-01" turns
  // into "NordSea01". If nothing is left the name is empty, and SavePanelClick refuses it.
  for (char c : Get(ProjectLabeledEdit).Text) {
    if (IsNameCharacter(c) && name.size() < kProjectNameWidth) name += c;
  }
  state_.ProjectName = name;
  SetText(ProjectLabeledEdit, name);
  state_.ExperimentName = name.substr(0, kExperimentNameWidth);
  caption_ = texts::kConfirmedCaption + name;
  state_.NameUnconfirmed = false;
  // Lets WarnTimerTimer write to the status bar again after a failed save.
  saveFailureShown_ = false;
  CHECK_STAT();
}

void SetUpForm::ExitPanelClick() {
  quitRequested_ = true;
}

// --- Warnings.

void SetUpForm::ShowDriftWarning() {
  if (state_.DriftOneSample) {
    SetStatus(Colour::Fuchsia, texts::kDriftOne + state_.RecommendedText);
  } else {
    SetStatus(Colour::Yellow, texts::kDriftHalf + state_.RecommendedText);
  }
}

std::vector<std::string> SetUpForm::ActiveWarnings() const {
  std::vector<std::string> warnings;
  const SetUpState& s = state_;
  // The two drift warnings exclude each other here; the one-sample text wins when both flags are
  // set.
  if (s.DriftOneSample) {
    warnings.push_back(texts::kDriftOne + s.RecommendedText);
  } else if (s.DriftHalfSample) {
    warnings.push_back(texts::kDriftHalf + s.RecommendedText);
  }
  if (s.NameUnconfirmed) warnings.push_back(texts::kInsertName);
  if (s.GelTooCold) warnings.push_back(texts::kGelTooCold);
  return warnings;
}

void SetUpForm::WarnTimerTimer() {
  if (saveFailureShown_) return;  // the user has to see that the file was not written
  SetUpState& s = state_;
  if (!s.DriftHalfSample && !s.DriftOneSample && !s.NameUnconfirmed && !s.GelTooCold) {
    warnTimerEnabled_ = false;
    SetStatus(Colour::Plain, texts::kIdleNoWarnings);
    return;
  }
  // Runs 1, 2, 3, 1 and so on, starting from 0. A phase whose warning is not active leaves the
  // status bar alone, so the previous text simply stays longer.
  s.WarnPhase = s.WarnPhase >= 3 ? 1 : s.WarnPhase + 1;
  if (s.WarnPhase == 1 && s.DriftHalfSample) ShowDriftWarning();
  if (s.WarnPhase == 2 && s.NameUnconfirmed) SetStatus(Colour::Yellow, texts::kInsertName);
  if (s.WarnPhase == 3 && s.GelTooCold) SetStatus(Colour::Aqua, texts::kGelTooCold);
}

}  // namespace kuvo::setup
