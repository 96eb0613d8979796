// The set-up form's controls: user events, programmatic changes that run the handlers, and the
// form methods that load the screen and show or freeze the boxes.
#include "setup/QuorSetUpProc3.h"

#include <algorithm>
#include <utility>

#include "setup/gps_checks.h"
#include "setup/texts.h"

namespace kuvo::setup {

using enum ControlId;

namespace {

// Drives the set-up form, a tree of controls with one SetUpState behind it. User events first
// check that the control is usable, then go through SetChecked or SetText, which store the change
// and call RunHandler; programmatic changes take the same way, so both have the same effects on
// the state. SETUP2SCREEN carries the state to the controls, and TakeShownValues brings the state
// back in line with what they show. Setting a value a control already has runs no handler.
struct Choice {
  int Value;
  ControlId Button;
};

// SETUP2SCREEN and TakeShownValues both walk these tables, so a button stands for the same value
// in either direction. RunHandler names the values again in its cases, which must agree with them.
constexpr Choice kChannelButtons[] = {
    {1, Channel1RadioButton}, {2, Channel1_2RadioButton}, {3, Channel1_2_3RadioButton}};
constexpr Choice kRateButtons[] = {{50, sps50RadioButton},
                                   {100, sps100RadioButton},
                                   {200, sps200RadioButton},
                                   {400, sps400RadioButton},
                                   {800, sps800RadioButton}};
constexpr Choice kGainButtons[] = {{1, PreAmp1RadioButton},   {2, PreAmp2RadioButton},
                                   {4, PreAmp4RadioButton},   {8, PreAmp8RadioButton},
                                   {16, PreAmp16RadioButton}, {32, PreAmp32RadioButton},
                                   {64, PreAmp64RadioButton}};

}  // namespace

SetUpForm::SetUpForm(std::filesystem::path workDir, std::filesystem::path templateFallbackDir)
    : workDir_(std::move(workDir)),
      templateFallbackDir_(std::move(templateFallbackDir)),
      controls_(InitialControls()),
      caption_(texts::kFormCaption),
      statusText_(texts::kIdleStart) {
  RefreshSetUpFiles();
}

ControlId SetUpForm::TakeFocusRequest() {
  // A request is handed out once: reading it puts back kNoParent, which here stands for no
  // request.
  return std::exchange(focusRequest_, kNoParent);
}

// Walks up to the root, so hiding or disabling a box also locks every control inside it.
bool SetUpForm::Usable(ControlId id) const {
  for (ControlId at = id; at != kNoParent; at = Get(at).Parent) {
    if (!Get(at).Visible || !Get(at).Enabled) return false;
  }
  return true;
}

int SetUpForm::SpinValue(ControlId id) const {
  const Control& spin = Get(id);
  // A number outside the range counts as the nearest limit: with limits 1 and 60, a typed 75 gives
  // 60. The text itself stays as it is.
  return std::clamp<int>(ReadDecimal(spin.Text), spin.Min, spin.Max);
}

// --- Events from the user.

bool SetUpForm::Click(ControlId id) {
  if (!Usable(id)) return false;
  switch (Get(id).Kind) {
    case ControlKind::Radio:
      SetChecked(id, true);
      return true;
    case ControlKind::Check:
      SetChecked(id, !Get(id).Checked);
      return true;
    case ControlKind::Panel:
      // A panel has no state that could change, so its handler runs directly on every click.
      RunHandler(id);
      return true;
    default:
      return false;
  }
}

bool SetUpForm::SetCheckBox(ControlId id, bool checked) {
  if (!Usable(id) || Get(id).Kind != ControlKind::Check) return false;
  SetChecked(id, checked);
  return true;
}

bool SetUpForm::ChangeText(ControlId id, std::string text) {
  const Control& c = Get(id);
  if (!Usable(id) || (c.Kind != ControlKind::Spin && c.Kind != ControlKind::Edit)) return false;
  // A text that is too long is cut rather than refused, and a MaxLength of 0 sets no limit.
  if (c.MaxLength > 0 && text.size() > static_cast<size_t>(c.MaxLength)) text.resize(c.MaxLength);
  SetText(id, std::move(text));
  return true;
}

void SetUpForm::Exit(ControlId id) {
  if (!Usable(id)) return;
  const Control& c = Get(id);
  // A typed spin value outside the range is brought into it when the field is left.
  if (c.Kind == ControlKind::Spin && (c.Text.empty() || ReadDecimal(c.Text) != SpinValue(id))) {
    // The correction goes through SetText, so the spin's handler runs with the value that is now
    // shown. Text that already reads as a number in range stays as typed.
    SetSpinValue(id, SpinValue(id));
  }
  if (id == ProjectLabeledEdit) ProjectLabeledEditExit();
  // Comes after the range correction, so the handler finds both the text and its number settled
  // for the field just left.
  if (id == LatSpinEdit || id == LonSpinEdit) LatLonSpinEditExit();
}

void SetUpForm::DoubleClick(ControlId id) {
  if (id == ProjectLabeledEdit && Usable(id)) ProjectLabeledEditExit();
}

// --- Programmatic changes.

void SetUpForm::SetChecked(ControlId id, bool checked) {
  Control& c = At(id);
  // Besides saving work, this keeps a click on the radio button already chosen from running its
  // handler again.
  if (c.Checked == checked) return;
  if (c.Kind == ControlKind::Radio) {
    if (!checked) {  // unchecking a radio button runs nothing
      c.Checked = false;
      return;
    }
    // The other buttons of the group are cleared directly, without their handlers, so one choice
    // runs one handler. The loop also passes over the chosen button, which is why its own mark is
    // set afterwards.
    for (Control& peer : controls_) {
      if (peer.Kind == ControlKind::Radio && peer.Parent == c.Parent) peer.Checked = false;
    }
  }
  // Stored before the handler runs, since the check box cases in RunHandler read the new mark from
  // the control.
  c.Checked = checked;
  RunHandler(id);
}

void SetUpForm::SetSpinValue(ControlId id, int value) {
  const Control& spin = Get(id);
  SetText(id, std::to_string(std::clamp(value, spin.Min, spin.Max)));
}

// True tells the calling handler that its spin was empty and that the handler has already run
// again, nested, with the filled-in value.
bool SetUpForm::RefillEmptySpin(ControlId id, int valueWhenEmpty) {
  if (!Get(id).Text.empty()) return false;
  SetSpinValue(id, valueWhenEmpty);  // runs the spin's handler again with the value
  return true;
}

void SetUpForm::SetText(ControlId id, std::string text) {
  if (Get(id).Text == text) return;
  // The text is in place before the handler runs, so a handler may read it and may even set the
  // same control again; that nested call ends once the text no longer changes.
  At(id).Text = std::move(text);
  RunHandler(id);
}

void SetUpForm::SetStatus(Colour colour, std::string text) {
  statusColour_ = colour;
  statusText_ = std::move(text);
}

void SetUpForm::RunHandler(ControlId id) {
  saveFailureShown_ = false;  // a handler runs only when something changed
  // The radio button cases need not look at Checked, because SetChecked runs no handler when a
  // radio button is cleared.
  switch (id) {
    case NewSetUpPanel:
      NewSetUpPanelClick();
      break;
    case SavePanel:
      SavePanelClick();
      break;
    case ExitPanel:
      ExitPanelClick();
      break;
    case ProjectLabeledEdit:
      ProjectLabeledEditChange();
      break;

    case sps50RadioButton:
      SampleRateRadioButtonClick(50);
      break;
    case sps100RadioButton:
      SampleRateRadioButtonClick(100);
      break;
    case sps200RadioButton:
      SampleRateRadioButtonClick(200);
      break;
    case sps400RadioButton:
      SampleRateRadioButtonClick(400);
      break;
    case sps800RadioButton:
      SampleRateRadioButtonClick(800);
      break;

    case PreAmp1RadioButton:
      state_.GainText = "1";
      break;
    case PreAmp2RadioButton:
      state_.GainText = "2";
      break;
    case PreAmp4RadioButton:
      state_.GainText = "4";
      break;
    case PreAmp8RadioButton:
      state_.GainText = "8";
      break;
    case PreAmp16RadioButton:
      state_.GainText = "16";
      break;
    case PreAmp32RadioButton:
      state_.GainText = "32";
      break;
    case PreAmp64RadioButton:
      state_.GainText = "64";
      break;

    case GPSCycledRadioButton:
      GPSCycledRadioButtonClick();
      break;
    case GPScontiRadioButton:
      GPScontiRadioButtonClick();
      break;
    case GPSCycleSpinEdit:
      GPSCycleSpinEditChange();
      break;
    case GPSOffSpinEdit:
      GPSOffSpinEditChange();
      break;
    case GPSOffCheckBox:
      state_.GpsLockOff = Get(GPSOffCheckBox).Checked;
      // Called after the field is stored, so that it works with the new setting; the two mode
      // buttons below keep the same order.
      POWER();
      break;
    case StartPosCheckBox:
      StartPosCheckBoxClick();
      break;

    case LinPhaseRadioButton:
      state_.MinPhase = false;
      break;
    case MinPhaseRadioButton:
      state_.MinPhase = true;
      break;
    case HighPassCheckBox:
      state_.HighPass = Get(HighPassCheckBox).Checked;
      break;

    case Channel1RadioButton:
      ChannelRadioButtonClick(1, true);
      break;
    case Channel1_2RadioButton:
      ChannelRadioButtonClick(2, false);
      break;
    case Channel1_2_3RadioButton:
      ChannelRadioButtonClick(3, false);
      break;
    case OneChannelCheckBox:
      OneChannelCheckBoxClick();
      break;

    case LowPowerRadioButton:
      state_.HighRes = false;
      POWER();
      break;
    case HighResRadioButton:
      state_.HighRes = true;
      POWER();
      break;
    case ChopperCheckBox:
      state_.Chopper = Get(ChopperCheckBox).Checked;
      break;

    case IntBattRadioButton:
      BatteryRadioButtonClick(1);
      break;
    case Ext6VBattRadioButton:
      BatteryRadioButtonClick(2);
      break;
    case Ext9VBattRadioButton:
      BatteryRadioButtonClick(3);
      break;
    case Ext12VBattRadioButton:
      BatteryRadioButtonClick(4);
      break;
    case Ext12VGelBattRadioButton:
      BatteryRadioButtonClick(5);
      break;
    case TemperatureSpinEdit:
      TemperatureSpinEditChange();
      break;
    case BattSizeSpinEdit:
      BattSizeSpinEditChange();
      break;
    case AddLoadEdit:
      AddLoadEditChange();
      break;
    case CardSizeSpinEdit:
      CardSizeSpinEditChange();
      break;
    default:
      break;  // the position spins and the labels have no handler
  }
}

// --- Form methods.

void SetUpForm::INIT_STAT() {
  // Everything goes back to its default except the five fields copied here. A field added to
  // SetUpState is reset as well unless it is copied too.
  SetUpState fresh;
  fresh.ProjectName = state_.ProjectName;
  fresh.ExperimentName = state_.ExperimentName;
  fresh.GelTooCold = state_.GelTooCold;
  fresh.RecommendedText = state_.RecommendedText;
  fresh.AddLoadW = state_.AddLoadW;
  state_ = fresh;
}

void SetUpForm::SETUP2SCREEN() {
  // This is a reference and not a copy: handlers run by the calls below may change the state, and
  // later lines then read the changed values.
  const SetUpState& s = state_;
  SetChecked(s.HighRes ? HighResRadioButton : LowPowerRadioButton, true);
  SetChecked(ChopperCheckBox, s.Chopper);
  for (auto [channels, id] : kChannelButtons) {
    if (s.Channels == channels) SetChecked(id, true);
  }
  for (auto [rate, id] : kRateButtons) {
    // The text is compared, not the number. A rate such as "300" matches no button and leaves the
    // earlier choice standing, which TakeShownValues later writes into the state.
    if (s.RateText == std::to_string(rate)) SetChecked(id, true);
  }
  for (auto [gain, id] : kGainButtons) {
    if (s.GainText == std::to_string(gain)) SetChecked(id, true);
  }
  SetChecked(HighPassCheckBox, s.HighPass);
  SetChecked(s.MinPhase ? MinPhaseRadioButton : LinPhaseRadioButton, true);
  const int onMinutes = s.GpsOnMinutes;  // the interval spin's handler may move the off time
  SetSpinValue(GPSCycleSpinEdit, s.GpsInterval);
  SetSpinValue(GPSOffSpinEdit, onMinutes);
  SetChecked(s.GpsConti ? GPScontiRadioButton : GPSCycledRadioButton, true);
  SetChecked(GPSOffCheckBox, s.GpsLockOff);
  ShowStartPos();
  SetChecked(StartPosCheckBox, s.ApplyStartPos);
  // Set here directly because SetChecked runs no handler when the box already has the right mark.
  SetEnabled(LatSpinEdit, s.ApplyStartPos);
  SetEnabled(LonSpinEdit, s.ApplyStartPos);
}

void SetUpForm::ShowStartPos() {
  // The position spins have no change handler: StartPos stays as it is.
  const std::string& pos = state_.StartPos;
  // Latitude takes three characters from index 4 and longitude four from index 7, signs included:
  // "abcd+47+011" shows "+47" and "+011", with the labels for north and east. A text too short for
  // a part leaves its spin empty.
  At(LatSpinEdit).Text = pos.size() > 4 ? pos.substr(4, 3) : std::string();
  At(LonSpinEdit).Text = pos.size() > 7 ? pos.substr(7, 4) : std::string();
  At(NordLabel).Text = pos.size() > 4 && pos[4] == '+' ? texts::kNorth : texts::kSouth;
  At(EastLabel).Text = pos.size() > 7 && pos[7] == '+' ? texts::kEast : texts::kWest;
}

void SetUpForm::TakeShownValues() {
  SetUpState& s = state_;
  // The number and the text to be written must both say what the control shows: a rate of
  // 100000 under the 100 button, or a text "003" beside the number 30, would not.
  const auto follow = [](std::string& text, int32_t* number, int shown) {
    // When text and number both agree with the control, the text keeps its form. With the text
    // "100", the number 100000 and the 100 button chosen, the number differs, so both are set to
    // 100.
    if (ReadDecimal(text) == shown && (number == nullptr || *number == shown)) return;
    text = std::to_string(shown);
    if (number != nullptr) *number = shown;
  };
  for (auto [channels, id] : kChannelButtons) {
    if (Get(id).Checked) follow(s.ChannelText, &s.Channels, channels);
  }
  for (auto [rate, id] : kRateButtons) {
    if (Get(id).Checked) follow(s.RateText, &s.Rate, rate);
  }
  for (auto [gain, id] : kGainButtons) {
    if (Get(id).Checked) follow(s.GainText, nullptr, gain);
  }
  // SpinValue clamps, so a spin still holding an out-of-range number enters the state as the
  // nearest limit.
  follow(s.GpsIntervalText, &s.GpsInterval, SpinValue(GPSCycleSpinEdit));
  follow(s.GpsOnText, &s.GpsOnMinutes, SpinValue(GPSOffSpinEdit));

  std::string& pos = s.StartPos;
  // A valid position with text behind it is cut to length, one of the exact form stays untouched,
  // and anything else is rebuilt from the two spins.
  if (pos.size() > kStartPositionLength &&
      IsStartPosition(std::string_view(pos).substr(0, kStartPositionLength))) {
    pos.resize(kStartPositionLength);  // text after the position, dropped as after any value
  } else if (!IsStartPosition(pos)) {
    pos = StartPosition(SpinValue(LatSpinEdit), SpinValue(LonSpinEdit));
    // Shows the rebuilt text at once, so that spins and labels agree with the position that will
    // be written.
    ShowStartPos();
  }
}

void SetUpForm::CHECK_STAT() {
  POWER();
  CHECK_DRIFT();
  // Last on purpose of order: it sets the status line in both of its branches, so its message is
  // the one that remains.
  CHECK_NAME();
}

void SetUpForm::CHECK_NAME() {
  // An empty name only changes the status; panels that were already visible are not hidden again.
  if (!Get(ProjectLabeledEdit).Text.empty()) {
    SetVisible(SavePanel, true);
    SetVisible(ExitPanel, true);
    SetStatus(Colour::Plain, texts::kIdleNameOk);
  } else {
    SetStatus(Colour::Yellow, texts::kInsertName);
  }
}

void SetUpForm::CHECK_GPS_ON() {
  // A hidden box also fails the check in Usable, so controls inside it take no user events while
  // GPS runs continuously.
  SetVisible(GPSCycleBox, !state_.GpsConti);
}

void SetUpForm::SHOW_BOXES() {
  SetVisible(NewSetUpPanel, false);
  SetVisible(SelectBelowLabel, false);
  SetVisible(SetUpFileBox, false);
  SetVisible(ProjectLabeledEdit, true);
  // Only noted here; the request waits until TakeFocusRequest collects it.
  focusRequest_ = ProjectLabeledEdit;
  for (ControlId box :
       {ChannelBox, ModeBox, PreAmpBox, FilterBox, SrateBox, GPSBox, PowerBox, CardBox}) {
    SetVisible(box, true);
  }
}

void SetUpForm::DISABLE_BOXES() {
  // Disabling a box is enough to freeze its contents, since Usable checks the parents. ChannelBox,
  // ModeBox and CardBox, which SHOW_BOXES also shows, are not in the list and keep their state.
  for (ControlId id : {ProjectLabeledEdit, PreAmpBox, FilterBox, SrateBox, GPSBox, PowerBox}) {
    SetEnabled(id, false);
  }
}

void SetUpForm::EnableBoxes() {
  // Must name the same controls as DISABLE_BOXES, or one frozen there would stay frozen.
  for (ControlId id : {ProjectLabeledEdit, PreAmpBox, FilterBox, SrateBox, GPSBox, PowerBox}) {
    SetEnabled(id, true);
  }
}

}  // namespace kuvo::setup
