// The controls of the set-up form as plain state: what each shows and whether it can be used.
#pragma once

#include <string>
#include <vector>

namespace kuvo::setup {

enum class ControlKind { Panel, Label, List, Edit, Box, Radio, Check, Spin };

enum class Colour { Plain, Yellow, Fuchsia, Aqua, Red, Lime };

enum class ControlId {
  // Top row.
  NewSetUpPanel,
  SelectBelowLabel,
  SetUpFileBox,
  ProjectLabeledEdit,
  SavePanel,
  ExitPanel,
  // Group boxes.
  SrateBox,
  PreAmpBox,
  GPSBox,
  GPSCycleBox,
  FilterBox,
  ChannelBox,
  ModeBox,
  PowerBox,
  CardBox,
  // Sampling.
  sps50RadioButton,
  sps100RadioButton,
  sps200RadioButton,
  sps400RadioButton,
  sps800RadioButton,
  // PreAmp.
  PreAmp1RadioButton,
  PreAmp2RadioButton,
  PreAmp4RadioButton,
  PreAmp8RadioButton,
  PreAmp16RadioButton,
  PreAmp32RadioButton,
  PreAmp64RadioButton,
  // GPS.
  GPSCycledRadioButton,
  GPScontiRadioButton,
  GPSCycleSpinEdit,
  GPSOffSpinEdit,
  GPSOffCheckBox,
  StartPosCheckBox,
  LatSpinEdit,
  LonSpinEdit,
  NordLabel,
  EastLabel,
  // Filter.
  LinPhaseRadioButton,
  MinPhaseRadioButton,
  HighPassCheckBox,
  // Channels.
  Channel1RadioButton,
  Channel1_2RadioButton,
  Channel1_2_3RadioButton,
  OneChannelCheckBox,
  // Mode.
  LowPowerRadioButton,
  HighResRadioButton,
  ChopperCheckBox,
  // Power estimation.
  IntBattRadioButton,
  Ext6VBattRadioButton,
  Ext9VBattRadioButton,
  Ext12VBattRadioButton,
  Ext12VGelBattRadioButton,
  TemperatureSpinEdit,
  BattSizeSpinEdit,
  AddLoadLabel,
  AddLoadEdit,
  CellCapacityLabel,
  BattLifeLabel,
  BattWarnLabel,
  // Memory card.
  CardSizeSpinEdit,
  RecordCapacityLabel,
  Count
};

inline constexpr int kControlCount = static_cast<int>(ControlId::Count);
inline constexpr ControlId kNoParent = ControlId::Count;

struct Control {
  ControlKind Kind = ControlKind::Label;
  std::string Name;              // the control's name, also the window widget's object name
  ControlId Parent = kNoParent;  // the group box it lies in; radio buttons of one box exclude
  std::string Caption;           // caption, or the label beside a spin or edit
  std::string Hint;              // shown in the status bar while the mouse is over the control
  bool Checked = false;
  bool Enabled = true;
  bool Visible = true;
  std::string Text;                // text of a spin, edit or result label
  int Min = 0, Max = 0, Step = 1;  // spins
  int MaxLength = 0;               // edits and spins: longest text that can be typed, 0 any
  bool ArrowsOnly = false;         // spins whose text cannot be typed
  kuvo::setup::Colour Colour = kuvo::setup::Colour::Plain;
};

// The controls as the form shows them at start.
std::vector<Control> InitialControls();

}  // namespace kuvo::setup
