// The set-up form without a window: its state, one operation per control handler, the load and
// save sequences, the estimates and the rotating warnings. A window only forwards its events here
// and shows the controls' state; the command line and the tests drive it the same way.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "setup/QuorSetUpHeader3.h"
#include "setup/controls.h"
#include "setup/setup_state.h"

namespace kuvo::setup {

class SetUpForm {
 public:
  // workDir holds the set-up files and receives config.txt; templateFallbackDir (the program's
  // own folder) is searched for config.300 when the working directory has none.
  explicit SetUpForm(std::filesystem::path workDir = ".",
                     std::filesystem::path templateFallbackDir = {});

  // --- What the window shows.
  const Control& Get(ControlId id) const { return controls_[static_cast<int>(id)]; }
  const SetUpState& State() const { return state_; }
  const std::vector<std::string>& ConfigLines() const { return configLines_; }
  size_t LineCount() const { return configLines_.size(); }
  const std::string& Caption() const { return caption_; }
  const std::string& StatusText() const { return statusText_; }
  Colour StatusColour() const { return statusColour_; }
  bool WarnTimerEnabled() const { return warnTimerEnabled_; }
  const std::vector<std::string>& SetUpFiles() const { return setUpFiles_; }
  // A message to show in a modal box; the window clears it once shown.
  const std::string& Message() const { return message_; }
  void ClearMessage() { message_.clear(); }
  // The program should end (after showing Message()).
  bool QuitRequested() const { return quitRequested_; }
  // The control that should get the keyboard focus; taking it clears the request.
  ControlId TakeFocusRequest();
  // The reason the last save step failed, empty when it succeeded.
  const std::string& SaveError() const { return saveError_; }
  // A control takes events only while it and its boxes are visible and enabled.
  bool Usable(ControlId id) const;
  // The texts of the warnings that are set, in the order the rotation shows them.
  std::vector<std::string> ActiveWarnings() const;
  // A spin's value: its text read as a number and limited to its range.
  int SpinValue(ControlId id) const;

  // --- Events from the user. Each returns false when the control cannot take it now.
  // A panel is pressed, a radio button is checked, a check box is toggled.
  bool Click(ControlId id);
  // A check box is set to the given state (does nothing when it is already so).
  bool SetCheckBox(ControlId id, bool checked);
  // The text of a spin or edit was changed by typing or by the arrows.
  bool ChangeText(ControlId id, std::string text);
  // The keyboard focus leaves the control.
  void Exit(ControlId id);
  // A double click in the project-name field.
  void DoubleClick(ControlId id);
  // A double click on a file of the set-up list.
  void SetUpFileBoxDblClick(const std::string& fileName);
  // A tick of the 2-second warning timer.
  void WarnTimerTimer();
  // Reads the list of "*.hea" files of the working directory.
  void RefreshSetUpFiles();

  // --- Load and save (the set-up files).
  void NewSetUpPanelClick();
  void SavePanelClick();
  void ExitPanelClick();

 private:
  // Programmatic changes run the control's handler exactly when its state really changes.
  void SetChecked(ControlId id, bool checked);
  void SetSpinValue(ControlId id, int value);
  void SetText(ControlId id, std::string text);
  // An emptied spin is set to valueWhenEmpty (which runs its handler again); true when it was.
  bool RefillEmptySpin(ControlId id, int valueWhenEmpty);
  void SetEnabled(ControlId id, bool enabled) { At(id).Enabled = enabled; }
  void SetVisible(ControlId id, bool visible) { At(id).Visible = visible; }
  Control& At(ControlId id) { return controls_[static_cast<int>(id)]; }
  void RunHandler(ControlId id);
  void SetStatus(Colour colour, std::string text);
  void StartWarnTimer() { warnTimerEnabled_ = true; }

  // Form methods.
  void INIT_STAT();
  bool GET_CONF();
  void SETUP2SCREEN();
  void ShowStartPos();  // the position spins and labels from StartPos
  // After SETUP2SCREEN: the values the controls could not show become those they show.
  void TakeShownValues();
  void CHECK_STAT();
  void CHECK_NAME();
  void CHECK_GPS_ON();
  void SHOW_BOXES();
  void DISABLE_BOXES();
  void EnableBoxes();  // undoes DISABLE_BOXES after a failed save
  void POWER();
  void CHECK_DRIFT();
  void READ_POS();
  void ShowDriftWarning();

  // Handlers of the settings.
  void ChannelRadioButtonClick(int channels, bool oneChannelAllowed);
  void OneChannelCheckBoxClick();
  void SampleRateRadioButtonClick(int rate);
  void GPSCycledRadioButtonClick();
  void GPScontiRadioButtonClick();
  void GPSCycleSpinEditChange();
  void GPSOffSpinEditChange();
  void KeepGpsOffBelowInterval();
  void ProjectLabeledEditChange();
  void ProjectLabeledEditExit();
  void StartPosCheckBoxClick();
  void LatLonSpinEditExit() { READ_POS(); }
  // Power and card.
  void BatteryRadioButtonClick(int kind);
  void TemperatureSpinEditChange();
  void BattSizeSpinEditChange();
  void CardSizeSpinEditChange();
  void AddLoadEditChange();

  std::filesystem::path workDir_;
  std::filesystem::path templateFallbackDir_;
  std::vector<Control> controls_;
  SetUpState state_;
  std::vector<std::string> configLines_;
  std::string SourceFileName;
  std::string TargetFileName;
  bool TemplateMissing = false;

  std::string caption_;
  std::string statusText_;
  Colour statusColour_ = Colour::Plain;
  bool warnTimerEnabled_ = false;
  std::vector<std::string> setUpFiles_;
  std::string message_;
  bool quitRequested_ = false;
  ControlId focusRequest_ = kNoParent;
  std::string saveError_;
  // A failed save's status stays up, past the warning rotation, until the next save or change.
  bool saveFailureShown_ = false;
};

}  // namespace kuvo::setup
