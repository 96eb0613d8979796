// The set-up form's logic: start state, loading onto the screen, the name rules, the GPS
// interval rule, the two save steps and the warning rotation.
#include <gtest/gtest.h>

#include "setup/QuorSetUpProc3.h"
#include "setup/texts.h"
#include "tests/setup/setup_test_util.h"

namespace kuvo::setup {
namespace {

using enum ControlId;
using testing::DistFile;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;

class FormTest : public ::testing::Test {
 protected:
  // A form with the shipped template loaded as a new set-up.
  SetUpForm& NewForm() {
    dir.Put("config.300", DistFile("config.300"));
    form.NewSetUpPanelClick();
    return form;
  }
  // A form with a set-up file of the given lines opened from the list.
  SetUpForm& Opened(const std::string& lines) {
    WriteBytes(dir / "Site.hea", lines);
    form.RefreshSetUpFiles();
    form.SetUpFileBoxDblClick("Site.hea");
    return form;
  }
  void Confirm(const std::string& name) {
    ASSERT_TRUE(form.ChangeText(ProjectLabeledEdit, name));
    form.DoubleClick(ProjectLabeledEdit);
  }

  ScratchDir dir;
  SetUpForm form{dir.Path()};
};

TEST_F(FormTest, StartsWithOnlyTheChoiceVisibleAndShowsTheBoxesAfterALoad) {
  for (ControlId id : {NewSetUpPanel, SelectBelowLabel, SetUpFileBox}) {
    EXPECT_TRUE(form.Get(id).Visible);
  }
  for (ControlId id : {ProjectLabeledEdit, SavePanel, ExitPanel, SrateBox, PreAmpBox, GPSBox,
                       FilterBox, ChannelBox, ModeBox, PowerBox, CardBox}) {
    EXPECT_FALSE(form.Get(id).Visible);
  }
  EXPECT_FALSE(form.Click(sps400RadioButton));  // hidden controls take no events

  NewForm();
  EXPECT_FALSE(form.Get(NewSetUpPanel).Visible);
  EXPECT_FALSE(form.Get(SetUpFileBox).Visible);
  EXPECT_TRUE(form.Get(ProjectLabeledEdit).Visible);
  EXPECT_EQ(form.TakeFocusRequest(), ProjectLabeledEdit);
  EXPECT_TRUE(form.Usable(sps400RadioButton));
  EXPECT_FALSE(form.Get(SavePanel).Visible);  // no name yet
  EXPECT_EQ(form.StatusColour(), Colour::Yellow);
  EXPECT_EQ(form.StatusText(), texts::kInsertName);
  EXPECT_TRUE(form.WarnTimerEnabled());
}

TEST_F(FormTest, NameRules) {
  NewForm();
  Confirm("my-site 7");
  EXPECT_EQ(form.State().ProjectName, "mysite7");
  EXPECT_EQ(form.Get(ProjectLabeledEdit).Text, "mysite7");
  EXPECT_EQ(form.State().ExperimentName, "mysite7");
  EXPECT_EQ(form.Caption(), "QUOR 3C SetUp    mysite7");
  EXPECT_FALSE(form.State().NameUnconfirmed);
  EXPECT_TRUE(form.Get(SavePanel).Visible);
  EXPECT_TRUE(form.Get(ExitPanel).Visible);

  Confirm("ABCDEFGHIJKLMNOPQR");  // 18 letters
  EXPECT_EQ(form.State().ProjectName, "ABCDEFGHIJKLMNOPQR");
  EXPECT_EQ(form.State().ExperimentName, "ABCDEFGHIJKLMN");

  // A changed, unconfirmed name: the save uses the name last confirmed.
  ASSERT_TRUE(form.ChangeText(ProjectLabeledEdit, "Other"));
  EXPECT_TRUE(form.State().NameUnconfirmed);
  form.SavePanelClick();
  EXPECT_TRUE(std::filesystem::exists(dir / "ABCDEFGHIJKLMNOPQR.hea"));
  EXPECT_NE(ReadBytes(dir / "ABCDEFGHIJKLMNOPQR.hea").find("E_NAME=ABCDEFGHIJKLMN\r\n"),
            std::string::npos);
}

TEST_F(FormTest, NameOfPunctuationOnlyIsEmptyAndCannotBeSaved) {
  NewForm();
  Confirm(" -.;, ");
  EXPECT_EQ(form.Get(ProjectLabeledEdit).Text, "");
  EXPECT_EQ(form.StatusColour(), Colour::Yellow);
  EXPECT_EQ(form.StatusText(), texts::kInsertName);
  EXPECT_FALSE(form.Get(SavePanel).Visible);

  // Once shown, the save button stays; an emptied name is refused rather than saved as ".hea".
  Confirm("Good");
  Confirm("--");
  EXPECT_TRUE(form.Get(SavePanel).Visible);
  form.SavePanelClick();
  EXPECT_FALSE(std::filesystem::exists(dir / ".hea"));
  EXPECT_EQ(form.Get(SavePanel).Caption, texts::kSaveSetUp);
  EXPECT_FALSE(form.SaveError().empty());
}

TEST_F(FormTest, GpsOffTimeStaysBelowTheInterval) {
  NewForm();
  struct Case {
    ControlId spin;
    const char* text;
    int interval, off;
  };
  const Case steps[] = {
      {GPSOffSpinEdit, "30", 30, 29},    // off raised to the interval
      {GPSCycleSpinEdit, "20", 20, 19},  // interval lowered to below the off time
      {GPSOffSpinEdit, "10", 20, 10},
      {GPSCycleSpinEdit, "", 3, 2},  // a cleared interval becomes 3
      {GPSOffSpinEdit, "", 3, 2},    // a cleared off time becomes 3, then 2
  };
  for (const Case& step : steps) {
    ASSERT_TRUE(form.ChangeText(step.spin, step.text));
    EXPECT_EQ(form.State().GpsInterval, step.interval) << step.text;
    EXPECT_EQ(form.State().GpsOnMinutes, step.off) << step.text;
    EXPECT_EQ(form.State().GpsIntervalText, std::to_string(step.interval));
    EXPECT_EQ(form.State().GpsOnText, std::to_string(step.off));
  }
  // A typed value outside the range counts as its limit and is corrected on leaving.
  ASSERT_TRUE(form.ChangeText(GPSCycleSpinEdit, "1"));
  EXPECT_EQ(form.State().GpsInterval, 3);
  form.Exit(GPSCycleSpinEdit);
  EXPECT_EQ(form.Get(GPSCycleSpinEdit).Text, "3");
}

TEST_F(FormTest, LoadedSettingsFillTheScreen) {
  Opened(
      "GPS_ON=1\r\nCH_NUM=1\r\nC_MODE=1\r\nA_PHAS=1\r\nA_FILT=1\r\nA_CHOP=0\r\n"
      "F_TIME=4\r\nGPS_TI=2\r\nGPS_PO=>SIP-33+151+0000\r\n");
  EXPECT_TRUE(form.Get(GPScontiRadioButton).Checked);
  EXPECT_FALSE(form.Get(GPSCycleBox).Visible);
  EXPECT_TRUE(form.Get(Channel1RadioButton).Checked);
  EXPECT_TRUE(form.Get(OneChannelCheckBox).Enabled);
  EXPECT_TRUE(form.Get(HighResRadioButton).Checked);
  EXPECT_TRUE(form.Get(MinPhaseRadioButton).Checked);
  EXPECT_TRUE(form.Get(HighPassCheckBox).Checked);
  EXPECT_FALSE(form.Get(ChopperCheckBox).Checked);
  // A valid loaded off time stays even though the interval was set first.
  EXPECT_EQ(form.Get(GPSCycleSpinEdit).Text, "4");
  EXPECT_EQ(form.Get(GPSOffSpinEdit).Text, "2");
  EXPECT_EQ(form.State().GpsOnText, "2");
  EXPECT_EQ(form.Get(LatSpinEdit).Text, "-33");
  EXPECT_EQ(form.Get(LonSpinEdit).Text, "+151");
  EXPECT_EQ(form.Get(NordLabel).Text, "(S)");
  EXPECT_EQ(form.Get(EastLabel).Text, "(E)");
  EXPECT_EQ(form.Caption(), "QUOR SetUp     " + (dir.Path() / "Site.hea").string());
  EXPECT_TRUE(form.Get(SavePanel).Visible);  // an opened set-up's name is confirmed
}

TEST_F(FormTest, CycledGpsShowsTheCycleBox) {
  Opened("GPS_ON=0\r\n");
  EXPECT_TRUE(form.Get(GPSCycledRadioButton).Checked);
  EXPECT_TRUE(form.Get(GPSCycleBox).Visible);
  form.Click(GPScontiRadioButton);
  EXPECT_FALSE(form.Get(GPSCycleBox).Visible);
}

TEST_F(FormTest, OneChannelRecorderLocksTheChannelButtons) {
  NewForm();
  form.Click(Channel1RadioButton);
  ASSERT_TRUE(form.Click(OneChannelCheckBox));
  EXPECT_FALSE(form.Usable(Channel1_2RadioButton));
  EXPECT_FALSE(form.Usable(Channel1_2_3RadioButton));
  EXPECT_EQ(form.Get(CardSizeSpinEdit).Text, "2");
  form.Click(OneChannelCheckBox);
  EXPECT_TRUE(form.Usable(Channel1_2_3RadioButton));
  EXPECT_EQ(form.Get(CardSizeSpinEdit).Text, "16");
}

TEST_F(FormTest, SaveStepsFreezeTheSetUpAndConfigTakesTheSavedLines) {
  NewForm();
  Confirm("Site");
  form.SavePanelClick();
  EXPECT_EQ(form.Get(SavePanel).Caption, texts::kSaveConfig);
  EXPECT_EQ(form.Get(SavePanel).Colour, Colour::Yellow);
  for (ControlId id : {ProjectLabeledEdit, PreAmpBox, FilterBox, SrateBox, GPSBox, PowerBox}) {
    EXPECT_FALSE(form.Usable(id));
  }
  for (ControlId id : {ChannelBox, ModeBox, CardBox}) EXPECT_TRUE(form.Usable(id));

  // Changes between the steps reach neither file.
  ASSERT_TRUE(form.Click(Channel1RadioButton));
  ASSERT_TRUE(form.Click(HighResRadioButton));
  form.SavePanelClick();
  EXPECT_FALSE(form.Get(SavePanel).Visible);
  EXPECT_EQ(form.StatusText(), texts::kIdleConfigSaved);
  const std::string saved = ReadBytes(dir / "Site.hea");
  EXPECT_EQ(ReadBytes(dir / "config.txt"), saved);
  EXPECT_NE(saved.find("CH_NUM=3\r\n"), std::string::npos);
  EXPECT_NE(saved.find("C_MODE=0\r\n"), std::string::npos);
}

TEST_F(FormTest, WarningsTakeTurnsAndTheTimerStopsWhenAllAreClear) {
  NewForm();
  form.Click(sps800RadioButton);  // 30 minutes at 800 sps: half-sample drift
  ASSERT_TRUE(form.State().DriftHalfSample);
  ASSERT_TRUE(form.State().NameUnconfirmed);
  const std::string drift = std::string(texts::kDriftHalf) + "20 min ";
  const std::pair<std::string, Colour> expected[] = {{drift, Colour::Yellow},
                                                     {texts::kInsertName, Colour::Yellow},
                                                     {texts::kInsertName, Colour::Yellow},
                                                     {drift, Colour::Yellow},
                                                     {texts::kInsertName, Colour::Yellow}};
  for (const auto& [text, colour] : expected) {
    form.WarnTimerTimer();
    EXPECT_EQ(form.StatusText(), text);
    EXPECT_EQ(form.StatusColour(), colour);
  }
  form.Click(sps100RadioButton);
  Confirm("Site");
  EXPECT_TRUE(form.WarnTimerEnabled());
  form.WarnTimerTimer();
  EXPECT_FALSE(form.WarnTimerEnabled());
  EXPECT_EQ(form.StatusText(), texts::kIdleNoWarnings);
  EXPECT_EQ(form.StatusColour(), Colour::Plain);
}

TEST_F(FormTest, SaveFailureStaysUntilTheNextSaveOrChange) {
  NewForm();
  form.Click(sps800RadioButton);  // a drift warning that the rotation would show
  Confirm("Blocked");
  std::filesystem::create_directory(dir / "Blocked.hea");
  const auto failed = [&] {
    return form.StatusColour() == Colour::Red &&
           form.StatusText().find("SetUp NOT saved: Blocked.hea") != std::string::npos;
  };

  form.SavePanelClick();  // the next save fails again and stays again
  form.WarnTimerTimer();
  form.SavePanelClick();
  for (int tick = 0; tick < 4; ++tick) {
    form.WarnTimerTimer();
    EXPECT_TRUE(failed()) << tick << ": " << form.StatusText();
  }
  ASSERT_TRUE(form.Click(PreAmp4RadioButton));  // a change that sets no status of its own
  EXPECT_TRUE(failed());
  form.WarnTimerTimer();
  EXPECT_EQ(form.StatusText(), std::string(texts::kDriftHalf) + "20 min ");
}

}  // namespace
}  // namespace kuvo::setup
