// Battery and card estimates, the GPS drift check and the start position, driven through the
// form as a user would set them.
#include <gtest/gtest.h>

#include <functional>

#include "setup/QuorSetUpProc3.h"
#include "setup/gps_checks.h"
#include "setup/texts.h"
#include "tests/setup/setup_test_util.h"

namespace kuvo::setup {
namespace {

using enum ControlId;
using testing::DistFile;
using testing::ReadBytes;
using testing::ScratchDir;

// A form with the shipped template loaded as a new set-up.
struct LoadedForm {
  // The template has to be in the directory before the click, as that click loads it into the
  // form. Both members are already constructed when this body runs.
  LoadedForm() {
    dir.Put("config.300", DistFile("config.300"));
    form.NewSetUpPanelClick();
  }
  // ASSERT_TRUE returns from this helper alone, so the calling test carries on after a refused
  // change, though it is marked as failed.
  void Temperature(int degrees) {
    ASSERT_TRUE(form.ChangeText(TemperatureSpinEdit, std::to_string(degrees)));
  }
  // Returns a copy, so a text taken before a change can be compared with the one shown after it.
  std::string Shown(ControlId id) const { return form.Get(id).Text; }

  // Declared before the form because the form is built from its path. Destruction runs in reverse,
  // so the directory is removed only after the form is gone.
  ScratchDir dir;
  SetUpForm form{dir.Path()};
};

// Gives each TEST_F a freshly loaded form of its own. The estimate table uses LoadedForm directly,
// since it needs a new form for every row.
class EstimatesTest : public ::testing::Test, public LoadedForm {};

TEST(EstimateTableTest, ShowsTheEstimatesAsTheLabelsDo) {
  struct Case {
    const char* name;
    std::function<void(LoadedForm&)> set;
    // Compared as exact text, padding included: values with a decimal fill four characters, so 4.4
    // is expected as " 4.4", while whole numbers such as "42" have no blanks.
    const char *capacity, *life, *card, *note;
  };
  // The first row is the baseline, and the others show which estimates a setting moves. At -10
  // degrees the capacity drops from 42 to 12.6 and the life from 14.8 to 4.4, but the card stays
  // at 141.
  const Case cases[] = {
      {"defaults", [](LoadedForm&) {}, "42", "14.8", "141", texts::kNoteNeglectedStart},
      {"-10 degrees", [](LoadedForm& t) { t.Temperature(-10); }, "12.6", " 4.4", "141",
       texts::kNoteNeglectedStart},
      {"-25 degrees", [](LoadedForm& t) { t.Temperature(-25); }, " 5.7", " 2.0", "141",
       texts::kNoteNeglectedStart},
      {"gel 40 Ah",
       [](LoadedForm& t) {
         t.form.Click(Ext12VGelBattRadioButton);
         t.form.ChangeText(BattSizeSpinEdit, "40");
       },
       "489", "108", "141", texts::kNoteConsidered},
      {"gel 40 Ah at -25",
       [](LoadedForm& t) {
         // The battery type comes first, because the size field is disabled while the internal
         // battery is selected. The cold then takes the 40 Ah capacity from 489 to 272.
         t.form.Click(Ext12VGelBattRadioButton);
         t.form.ChangeText(BattSizeSpinEdit, "40");
         t.Temperature(-25);
       },
       "272", "68", "141", texts::kNoteConsidered},
      {"gel 2 Ah",
       [](LoadedForm& t) {
         // A twentieth of the 40 Ah size gives a twentieth of the capacity, 24.5 against 489. The
         // life does not scale the same way, 6.2 against 108, and the note changes too.
         t.form.Click(Ext12VGelBattRadioButton);
         t.form.ChangeText(BattSizeSpinEdit, "2");
       },
       "24.5", " 6.2", "141", texts::kNoteNeglectedStart},
      {"12 V 60 Ah and 500 mW",
       [](LoadedForm& t) {
         t.form.Click(Ext12VBattRadioButton);
         t.form.ChangeText(BattSizeSpinEdit, "60");
         t.form.ChangeText(AddLoadEdit, "500");
       },
       "594", "37", "141", texts::kNoteNeglected},
      {"800 sps on 2 GByte",
       [](LoadedForm& t) {
         t.form.Click(sps800RadioButton);
         t.form.ChangeText(CardSizeSpinEdit, "2");
       },
       "42", "14.8", " 2.2", texts::kNoteNeglectedStart},
      {"1ch Kuvo",
       [](LoadedForm& t) {
         t.form.Click(Channel1RadioButton);
         // Ticking this box also sets the card size to 2, which is why the card estimate falls to
         // 45 although a single channel is recorded.
         t.form.Click(OneChannelCheckBox);
       },
       "42", "23", "45", texts::kNoteNeglectedStart},
      {"continuous GPS", [](LoadedForm& t) { t.form.Click(GPScontiRadioButton); }, "42", " 8.0",
       "134", texts::kNoteNeglectedStart},
      {"cycled, 10 of 30 minutes",
       [](LoadedForm& t) {
         // Lands between the two neighbouring settings: a life of 11.9, against 8.0 with
         // continuous GPS and 14.8 by default.
         t.form.Click(GPSOffCheckBox);
         t.form.ChangeText(GPSOffSpinEdit, "10");
       },
       "42", "11.9", "139", texts::kNoteNeglectedStart},
      {"6 V, 10 Ah, high resolution",
       [](LoadedForm& t) {
         t.form.Click(Ext6VBattRadioButton);
         t.form.ChangeText(BattSizeSpinEdit, "10");
         t.form.Click(HighResRadioButton);
       },
       "26.3", " 5.9", "141", texts::kNote6V},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new form per row keeps one row's battery, load or temperature from leaking into the next.
    LoadedForm t;
    c.set(t);
    EXPECT_EQ(t.Shown(CellCapacityLabel), c.capacity);
    EXPECT_EQ(t.Shown(BattLifeLabel), c.life);
    EXPECT_EQ(t.Shown(RecordCapacityLabel), c.card);
    EXPECT_EQ(t.Shown(BattWarnLabel), c.note);
  }
}

TEST_F(EstimatesTest, ColdGelBatteryWarnsUntilAnotherBatteryIsChosen) {
  form.Click(Ext12VGelBattRadioButton);
  Temperature(-25);
  EXPECT_TRUE(form.State().GelTooCold);
  EXPECT_EQ(form.StatusColour(), Colour::Aqua);
  EXPECT_EQ(form.StatusText(), texts::kGelTooCold);
  EXPECT_TRUE(form.WarnTimerEnabled());

  // The temperature is still -25 here, so the change of battery alone has to clear the warning.
  form.Click(IntBattRadioButton);
  EXPECT_FALSE(form.State().GelTooCold);
  EXPECT_EQ(Shown(BattWarnLabel), texts::kNoteNeglectedStart);
  EXPECT_EQ(form.Get(BattSizeSpinEdit).Text, "17");
  EXPECT_FALSE(form.Get(BattSizeSpinEdit).Enabled);
  EXPECT_FALSE(form.Get(AddLoadEdit).Enabled);
}

TEST_F(EstimatesTest, AdditionalLoadCountsOnlyFor12VoltBatteries) {
  form.Click(Ext12VBattRadioButton);
  form.ChangeText(AddLoadEdit, "500");
  const std::string withLoad = Shown(BattLifeLabel);
  // Text that is no number must not leave the previous 500 in force, so the life shown has to
  // differ from the one with load.
  form.ChangeText(AddLoadEdit, "lots");  // not a number: no load
  EXPECT_NE(Shown(BattLifeLabel), withLoad);
  // Entered again so that the zeros checked below come from choosing the 9 V battery and not from
  // the rejected text.
  form.ChangeText(AddLoadEdit, "500");
  form.Click(Ext9VBattRadioButton);
  EXPECT_EQ(form.Get(AddLoadEdit).Text, "0");
  EXPECT_FALSE(form.State().AddLoadOn);
  EXPECT_EQ(form.State().AddLoadW, 0);
}

TEST_F(EstimatesTest, EmptySpinTextsFallBackToTheirValues) {
  form.ChangeText(CardSizeSpinEdit, "");
  EXPECT_EQ(form.Get(CardSizeSpinEdit).Text, "2");
  EXPECT_EQ(form.State().CardSizeGB, 2);
  form.ChangeText(TemperatureSpinEdit, "");
  EXPECT_EQ(form.State().Temperature, 0);
  // An external battery makes the size field editable; with the internal one it is disabled.
  form.Click(Ext9VBattRadioButton);
  form.ChangeText(BattSizeSpinEdit, "");
  EXPECT_EQ(form.State().BatteryAh, 2);
}

TEST(DriftTest, WarnsFromTheTabledIntervals) {
  struct Case {
    int rate, interval;
    Drift drift;
    const char* recommended;
  };
  // Rows sit on both sides of each limit. One sample at 800 sps lasts as long as half a sample at
  // 400 sps, 1.25 ms, so both limits fall between 41 and 42 minutes. The recommended text names
  // the longest interval without a warning and ends in a blank; a rate of 0 gives no warning.
  const Case cases[] = {
      {200, 59, Drift::WithinHalfSample, ""},       {400, 41, Drift::WithinHalfSample, ""},
      {400, 42, Drift::OverHalfSample, "41 min "},  {400, 59, Drift::OverHalfSample, "41 min "},
      {800, 20, Drift::WithinHalfSample, ""},       {800, 21, Drift::OverHalfSample, "20 min "},
      {800, 41, Drift::OverHalfSample, "20 min "},  {800, 42, Drift::OverOneSample, "20 min "},
      {1000, 30, Drift::OverHalfSample, "16 min "}, {0, 30, Drift::WithinHalfSample, ""},
  };
  for (const Case& c : cases) {
    const DriftCheck check = CheckDrift(c.rate, c.interval);
    EXPECT_EQ(check.Result, c.drift) << c.rate << " sps, " << c.interval << " min";
    EXPECT_EQ(check.RecommendedText, c.recommended) << c.rate << " sps, " << c.interval << " min";
  }
}

TEST_F(EstimatesTest, DriftWarningFollowsTheIntervalOnTheStatusBar) {
  // The loaded interval of 30 minutes is above the 20 allowed at 800 sps. No timer tick runs in
  // this test, so each status comes straight from the change.
  form.Click(sps800RadioButton);
  EXPECT_EQ(form.StatusColour(), Colour::Yellow);
  EXPECT_EQ(form.StatusText(), std::string(texts::kDriftHalf) + "20 min ");
  form.ChangeText(GPSCycleSpinEdit, "42");
  EXPECT_TRUE(form.State().DriftOneSample);
  EXPECT_EQ(form.StatusColour(), Colour::Fuchsia);
  EXPECT_EQ(form.StatusText(), std::string(texts::kDriftOne) + "20 min ");
  form.ChangeText(GPSCycleSpinEdit, "20");
  EXPECT_FALSE(form.State().DriftHalfSample);
  EXPECT_FALSE(form.State().DriftOneSample);
  EXPECT_EQ(form.StatusColour(), Colour::Plain);
  EXPECT_EQ(form.StatusText(), texts::kIdleDriftOk);
}

TEST_F(EstimatesTest, StartPositionFromTheSpins) {
  struct Case {
    const char *lat, *lon, *pos, *north, *east;
  };
  // Latitude is padded to two digits and longitude to three, always signed: -5 and 7 become -05
  // and +007. Zero counts as positive and therefore as north.
  const Case cases[] = {{"-5", "7", ">SIP-05+007+0000", "(S)", "(E)"},
                        {"0", "-180", ">SIP+00-180+0000", "(N)", "(W)"},
                        {"90", "180", ">SIP+90+180+0000", "(N)", "(E)"},
                        {"+52", "+013", ">SIP+52+013+0000", "(N)", "(E)"}};
  for (const Case& c : cases) {
    form.ChangeText(LatSpinEdit, c.lat);
    form.ChangeText(LonSpinEdit, c.lon);
    // Only the longitude field is left, yet the position must hold both new values.
    form.Exit(LonSpinEdit);
    EXPECT_EQ(form.State().StartPos, c.pos);
    EXPECT_EQ(form.Get(NordLabel).Text, c.north);
    EXPECT_EQ(form.Get(EastLabel).Text, c.east);
  }
  EXPECT_EQ(StartPosition(-90, -5), ">SIP-90-005+0000");
}

TEST_F(EstimatesTest, StartPositionIsKeptAndStarredWhenNotApplied) {
  form.Exit(LatSpinEdit);  // entered and left unchanged
  form.Exit(LonSpinEdit);
  EXPECT_EQ(form.State().StartPos, ">SIP+52+013+0000");
  // Only the latitude changes, so the longitude must stay at the template's +013.
  form.ChangeText(LatSpinEdit, "-17");
  form.Exit(LatSpinEdit);
  ASSERT_TRUE(form.Click(StartPosCheckBox));
  EXPECT_FALSE(form.Usable(LatSpinEdit));
  EXPECT_FALSE(form.Usable(LonSpinEdit));
  form.ChangeText(ProjectLabeledEdit, "Pos");
  // Leaving the field confirms the name, which the save needs for its file name.
  form.Exit(ProjectLabeledEdit);
  form.SavePanelClick();
  // The line breaks on both sides pin the whole line: the star marks the position as not applied,
  // while its value is still written.
  EXPECT_NE(ReadBytes(dir / "Pos.hea").find("\r\n*GPS_PO=>SIP-17+013+0000\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kuvo::setup
