// The set-up form's power and card estimate, GPS drift check and start position handlers.
#include <charconv>

#include "setup/QuorSetUpProc3.h"
#include "setup/gps_checks.h"
#include "setup/power_estimate.h"
#include "setup/texts.h"

namespace kuvo::setup {

using enum ControlId;

namespace {

// The additional load in milliwatts: a plain decimal number with "." as decimal point. Any
// other text (empty, negative, not a number) counts as no load.
double ReadLoadMilliwatts(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (ec != std::errc() || ptr != end || !(value >= 0)) return 0;
  return value;
}

}  // namespace

void SetUpForm::POWER() {
  SetUpState& s = state_;
  const PowerEstimate e = EstimatePower(s, Get(GPSOffCheckBox).Checked);
  // Evaluated for the gel battery only; another battery clears the warning.
  s.GelTooCold = e.GelTooCold;
  if (e.GelTooCold) {
    StartWarnTimer();
    SetStatus(Colour::Aqua, texts::kGelTooCold);
  }
  At(CellCapacityLabel).Text = ShowEstimate(e.Capacity, kCapacityWholeFrom);
  if (s.Gel) {
    At(BattWarnLabel).Text =
        e.SelfDischargeConsidered ? texts::kNoteConsidered : texts::kNoteNeglectedStart;
  }
  At(BattLifeLabel).Text = ShowEstimate(e.BatteryLife, kDaysWholeFrom);
  At(RecordCapacityLabel).Text = ShowEstimate(e.CardDays, kDaysWholeFrom);
}

void SetUpForm::BatteryRadioButtonClick(int kind) {
  SetUpState& s = state_;
  s.BatteryKind = kind;
  s.Gel = kind == 5;
  s.Alkaline = !s.Gel;
  s.WhPerAh = kWhPerAh[kind - 1];
  const bool withLoad = kind >= 4;
  if (kind == 1) {
    SetSpinValue(BattSizeSpinEdit, 17);
    At(BattWarnLabel).Text = texts::kNoteNeglectedStart;  // drop a note of another battery
  }
  SetEnabled(BattSizeSpinEdit, kind != 1);
  if (kind == 2) At(BattWarnLabel).Text = texts::kNote6V;
  if (kind == 3 || kind == 4) At(BattWarnLabel).Text = texts::kNoteNeglected;
  SetEnabled(AddLoadLabel, withLoad);
  SetEnabled(AddLoadEdit, withLoad);
  if (!withLoad) SetText(AddLoadEdit, "0");
  s.AddLoadOn = withLoad;
  POWER();
}

void SetUpForm::TemperatureSpinEditChange() {
  if (!RefillEmptySpin(TemperatureSpinEdit, 0)) state_.Temperature = SpinValue(TemperatureSpinEdit);
  POWER();
}

void SetUpForm::BattSizeSpinEditChange() {
  if (!RefillEmptySpin(BattSizeSpinEdit, 2)) state_.BatteryAh = SpinValue(BattSizeSpinEdit);
  POWER();
}

void SetUpForm::CardSizeSpinEditChange() {
  if (!RefillEmptySpin(CardSizeSpinEdit, 0)) state_.CardSizeGB = SpinValue(CardSizeSpinEdit);
  POWER();
}

void SetUpForm::AddLoadEditChange() {
  state_.AddLoadW = ReadLoadMilliwatts(Get(AddLoadEdit).Text) / 1000;
  POWER();
}

void SetUpForm::CHECK_DRIFT() {
  SetUpState& s = state_;
  const DriftCheck check = CheckDrift(s.Rate, s.GpsInterval);
  switch (check.Result) {
    case Drift::OverHalfSample:
    case Drift::OverOneSample:
      s.RecommendedText = check.RecommendedText;
      s.DriftHalfSample = true;
      s.DriftOneSample = check.Result == Drift::OverOneSample;
      StartWarnTimer();
      ShowDriftWarning();
      break;
    case Drift::WithinHalfSample:
      s.DriftHalfSample = false;
      s.DriftOneSample = false;
      SetStatus(Colour::Plain, texts::kIdleDriftOk);
      break;
    case Drift::Undecided:
      break;  // exactly half a sample: the flags stay as they were
  }
}

void SetUpForm::StartPosCheckBoxClick() {
  const bool apply = Get(StartPosCheckBox).Checked;
  state_.ApplyStartPos = apply;
  SetEnabled(LatSpinEdit, apply);
  SetEnabled(LonSpinEdit, apply);
}

void SetUpForm::READ_POS() {
  // Built from the spins' values, so a position text of any form gives a well-formed message.
  const int latitude = SpinValue(LatSpinEdit);
  const int longitude = SpinValue(LonSpinEdit);
  state_.StartPos = StartPosition(latitude, longitude);
  At(NordLabel).Text = latitude < 0 ? texts::kSouth : texts::kNorth;
  At(EastLabel).Text = longitude < 0 ? texts::kWest : texts::kEast;
}

}  // namespace kuvo::setup
