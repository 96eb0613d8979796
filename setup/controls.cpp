// The form's controls at start: captions, hints, ranges and initial state.
#include "setup/controls.h"

#include "setup/texts.h"

namespace kuvo::setup {
namespace {

using enum ControlId;
using enum ControlKind;

// Writes into a vector it does not own. The vector must already hold kControlCount elements,
// because slots are indexed by ControlId without a check. It is never resized here, so the
// references the methods return stay valid.
struct Builder {
  std::vector<Control>& controls;

  // Sets only these six fields; the rest keep Control's defaults (visible, enabled, unchecked,
  // empty Text). The returned reference lets a caller change one of them in the same statement.
  Control& Add(ControlId id, const char* name, ControlKind kind, ControlId parent,
               const char* caption, const char* hint = "") {
    Control& c = controls[static_cast<int>(id)];
    c.Kind = kind;
    c.Name = name;
    c.Parent = parent;
    c.Caption = caption;
    c.Hint = hint;
    return c;
  }
  // The start value is kept only as text, which SpinValue later parses and limits to Min..Max.
  // Nothing here checks that start lies in that range.
  Control& Spin(ControlId id, const char* name, ControlId parent, const char* label, int min,
                int max, int step, int start) {
    Control& c = Add(id, name, ControlKind::Spin, parent, label);
    c.Min = min;
    c.Max = max;
    c.Step = step;
    c.Text = std::to_string(start);
    return c;
  }
};

}  // namespace

// Expands to two arguments, the enumerator and its spelling, so a control's Name cannot drift from
// its id.
#define CONTROL(id) id, #id

// Fields are set directly and no handler runs, so a changed default does not reach the form's
// SetUpState from here. A ControlId without an entry would stay a visible, nameless Label.
std::vector<Control> InitialControls() {
  std::vector<Control> controls(kControlCount);
  Builder b{controls};

  b.Add(CONTROL(NewSetUpPanel), Panel, kNoParent, texts::kNewSetUp).Colour = Colour::Lime;
  b.Add(CONTROL(SelectBelowLabel), Label, kNoParent, texts::kSelectBelow).Text =
      texts::kSelectBelow;
  b.Add(CONTROL(SetUpFileBox), List, kNoParent, "", "  Select available SetUp");
  Control& project = b.Add(CONTROL(ProjectLabeledEdit), Edit, kNoParent, texts::kProjectLabel,
                           "  Enter Project Name and DoubleClick");
  project.MaxLength = 20;
  project.Visible = false;
  b.Add(CONTROL(SavePanel), Panel, kNoParent, texts::kSaveSetUp).Visible = false;
  b.Add(CONTROL(ExitPanel), Panel, kNoParent, texts::kExit).Visible = false;

  struct BoxSpec {
    ControlId id;
    const char* name;
    const char* caption;
  };
  // Names are written out because CONTROL(box.id) in the loop would yield the text "box.id".
  constexpr BoxSpec kBoxes[] = {{SrateBox, "SrateBox", " Sampling "},
                                {PreAmpBox, "PreAmpBox", " PreAmp "},
                                {GPSBox, "GPSBox", " GPS "},
                                {FilterBox, "FilterBox", " Filter "},
                                {ChannelBox, "ChannelBox", " Channels"},
                                {ModeBox, "ModeBox", " Mode "},
                                {PowerBox, "PowerBox", " Power Estimation "},
                                {CardBox, "CardBox", " Memory Card "}};
  // Only the boxes are hidden. The controls inside keep Visible true, since Usable also tests the
  // boxes around them, so showing a box is enough to reveal its contents.
  for (const BoxSpec& box : kBoxes) {
    b.Add(box.id, box.name, Box, kNoParent, box.caption).Visible = false;
  }
  // Nested in GPSBox and left visible, so it appears together with its parent.
  b.Add(CONTROL(GPSCycleBox), Box, GPSBox, " GPS Cycle ");

  b.Add(CONTROL(sps50RadioButton), Radio, SrateBox, "  50 sps");
  // Radio buttons exclude each other by Parent, so one per box starts checked.
  b.Add(CONTROL(sps100RadioButton), Radio, SrateBox, "100 sps").Checked = true;
  b.Add(CONTROL(sps200RadioButton), Radio, SrateBox, "200 sps");
  b.Add(CONTROL(sps400RadioButton), Radio, SrateBox, "400 sps");
  b.Add(CONTROL(sps800RadioButton), Radio, SrateBox, "800 sps");

  b.Add(CONTROL(PreAmp1RadioButton), Radio, PreAmpBox, "  1");
  b.Add(CONTROL(PreAmp2RadioButton), Radio, PreAmpBox, "  2");
  b.Add(CONTROL(PreAmp4RadioButton), Radio, PreAmpBox, "  4");
  b.Add(CONTROL(PreAmp8RadioButton), Radio, PreAmpBox, "  8");
  b.Add(CONTROL(PreAmp16RadioButton), Radio, PreAmpBox, "16").Checked = true;
  b.Add(CONTROL(PreAmp32RadioButton), Radio, PreAmpBox, "32");
  b.Add(CONTROL(PreAmp64RadioButton), Radio, PreAmpBox, "64");

  b.Add(CONTROL(GPSCycledRadioButton), Radio, GPSBox, "CYCLED",
        "  Cycled GPS reduces Power Consumption")
      .Checked = true;
  b.Add(CONTROL(GPScontiRadioButton), Radio, GPSBox, "CONTI",
        "  Continuous GPS increases Power Consumption");
  b.Spin(CONTROL(GPSCycleSpinEdit), GPSCycleBox, "GPS Interval  [min]", 3, 59, 1, 30).MaxLength = 2;
  b.Spin(CONTROL(GPSOffSpinEdit), GPSCycleBox, "GPS Off after [min]", 2, 55, 1, 5).MaxLength = 2;
  // While this is checked the estimate takes 2 minutes of GPS time per interval instead of the
  // spin's value: 2/30 of the time at the start values, not 5/30.
  b.Add(CONTROL(GPSOffCheckBox), Check, GPSCycleBox, "GPS Off after 60 Locks",
        "  Additional Reduction of Power Consumption")
      .Checked = true;
  b.Add(CONTROL(StartPosCheckBox), Check, GPSBox, "Apply Start Position").Checked = true;
  // These ranges fit the two and three digits of the position message; 52 and 13 give
  // ">SIP+52+013+0000".
  b.Spin(CONTROL(LatSpinEdit), GPSBox, "Latitude", -90, 90, 1, 52).ArrowsOnly = true;
  b.Spin(CONTROL(LonSpinEdit), GPSBox, "Longitude", -180, 180, 1, 13).ArrowsOnly = true;
  // North and East match the positive start values; READ_POS switches them for negative degrees.
  b.Add(CONTROL(NordLabel), Label, GPSBox, "").Text = texts::kNorth;
  b.Add(CONTROL(EastLabel), Label, GPSBox, "").Text = texts::kEast;

  b.Add(CONTROL(LinPhaseRadioButton), Radio, FilterBox, "lin. Phase").Checked = true;
  b.Add(CONTROL(MinPhaseRadioButton), Radio, FilterBox, "min. Phase");
  b.Add(CONTROL(HighPassCheckBox), Check, FilterBox, "High Pass");

  b.Add(CONTROL(Channel1RadioButton), Radio, ChannelBox, "Channel   1");
  b.Add(CONTROL(Channel1_2RadioButton), Radio, ChannelBox, "Channels   1   2");
  b.Add(CONTROL(Channel1_2_3RadioButton), Radio, ChannelBox, "Channels   1   2   3").Checked = true;
  b.Add(CONTROL(OneChannelCheckBox), Check, ChannelBox, "1ch Kuvo").Enabled = false;

  b.Add(CONTROL(LowPowerRadioButton), Radio, ModeBox, "Low Power",
        "  Low Power and less Resolution/Dynamic Range")
      .Checked = true;
  b.Add(CONTROL(HighResRadioButton), Radio, ModeBox, "High Resolution",
        "  High Resolution and increasedPower Consumption");
  b.Add(CONTROL(ChopperCheckBox), Check, ModeBox, "Chopper ON", "  Increased Power Consumption");

  b.Add(CONTROL(IntBattRadioButton), Radio, PowerBox, "Int. Battery  2 x 1.5 V;  Alcaline")
      .Checked = true;
  b.Add(CONTROL(Ext6VBattRadioButton), Radio, PowerBox, "Ext. Battery     6 V;  Alcaline");
  b.Add(CONTROL(Ext9VBattRadioButton), Radio, PowerBox, "Ext. Battery     9 V;  Alcaline");
  b.Add(CONTROL(Ext12VBattRadioButton), Radio, PowerBox, "Ext. Battery   12 V;  Alcaline");
  b.Add(CONTROL(Ext12VGelBattRadioButton), Radio, PowerBox, "Ext. Battery 12 V;  Gel");
  b.Spin(CONTROL(TemperatureSpinEdit), PowerBox, "Temperature   [\u00b0C]", -30, 50, 5, 20)
      .ArrowsOnly = true;
  // Disabled because the internal battery is preselected; BatteryRadioButtonClick sets the same 17
  // Ah for it and enables the spin for the other kinds.
  b.Spin(CONTROL(BattSizeSpinEdit), PowerBox, "Battery Size    [Ah]", 2, 99, 1, 17).Enabled = false;
  Control& loadLabel = b.Add(CONTROL(AddLoadLabel), Label, PowerBox, "Additional Load [mW]");
  loadLabel.Text = loadLabel.Caption;
  loadLabel.Enabled = false;
  // Enabled together with its label for the two 12 V batteries only. The others reset it to "0".
  Control& load = b.Add(CONTROL(AddLoadEdit), Edit, PowerBox, "",
                        "  Additional Load  at the Battery, e.g. Broad Band Seismometer");
  load.Text = "0";
  load.Enabled = false;
  // The result labels hold a start text until POWER writes the first estimate.
  b.Add(CONTROL(CellCapacityLabel), Label, PowerBox, texts::kTrueCapacityLabel).Text =
      texts::kResultStart;
  b.Add(CONTROL(BattLifeLabel), Label, PowerBox, texts::kBattLifeLabel).Text = texts::kResultStart;
  b.Add(CONTROL(BattWarnLabel), Label, PowerBox, "").Text = texts::kNoteNeglectedStart;

  // With 16 GB, 100 sps, three channels and the GPS on 2 of 30 minutes, about 1305 bytes a second
  // are stored, which gives 141 days.
  b.Spin(CONTROL(CardSizeSpinEdit), CardBox, "Card Size        [GByte]", 2, 64, 2, 16);
  b.Add(CONTROL(RecordCapacityLabel), Label, CardBox, texts::kCardCapacityLabel).Text =
      texts::kResultStart;
  return controls;
}

}  // namespace kuvo::setup
