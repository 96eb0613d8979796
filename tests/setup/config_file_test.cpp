// The configuration file: reading numbers and lines, taking values, rewriting and saving, and
// the load and save sequences of the form with their failures.
#include <gtest/gtest.h>

#include <functional>

#include "setup/QuorSetUpHeader3.h"
#include "setup/QuorSetUpProc3.h"
#include "setup/texts.h"
#include "tests/common/fifo_guard.h"
#include "tests/setup/setup_test_util.h"

namespace kuvo::setup {
namespace {

using enum ControlId;
using testing::DataFile;
using testing::DistFile;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;

// Blanks before the number are skipped, one sign is taken, and digits are read up to the first
// other character, so "  42x" gives 42 and "1 000" gives 1. The sign must touch its digit: "- 5"
// holds no number and reads as 0, just like "" and "abc". A leading zero does not mean octal.
TEST(ReadDecimalTest, FollowsTheDecimalRule) {
  // Numbers beyond 32 bits stop at the nearest limit instead of wrapping. The lower limit is
  // written as -2147483647 - 1 because 2147483648 does not fit an int literal.
  const std::pair<const char*, int32_t> cases[] = {
      {"100", 100},
      {"  42x", 42},
      {"-17", -17},
      {"+5", 5},
      {"", 0},
      {"abc", 0},
      {"- 5", 0},
      {"1 000", 1},
      {"0100", 100},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
  };
  for (auto [text, value] : cases) EXPECT_EQ(ReadDecimal(text), value) << text;
}

TEST(SplitConfigLinesTest, EndsLinesAtCrLfOrLf) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(SplitConfigLines("a\r\nb\nc"), (Lines{"a", "b", "c"}));
  // A line end closes its line and does not open another: two CR LF pairs give "a" and one empty
  // line, not a third entry.
  EXPECT_EQ(SplitConfigLines("a\r\n\r\n"), (Lines{"a", ""}));
  // A CR without an LF after it is ordinary text and stays inside the line.
  EXPECT_EQ(SplitConfigLines("a\rb\r\n"), (Lines{"a\rb"}));
  EXPECT_EQ(SplitConfigLines(""), Lines{});
}

TEST(ConfigValuesTest, TakesAndRewritesTheKnownLines) {
  // The lines mix what a hand-edited file can hold: a flag other than 0 or 1, an empty value, a
  // rate too long for its text, a repeated key with and without the star, an overlong name and a
  // remark after a value.
  std::vector<std::string> lines = {"A_FILT=2",
                                    "A_PHAS=",
                                    "S_RATE=1000",
                                    "GPS_PO=>SIP+01+002+0000",
                                    "*GPS_PO=>SIP-03+004+0000",
                                    "E_NAME=12345678901234567890",
                                    "C_MODE=1 note",
                                    "* comment",
                                    ""};
  SetUpState state;
  CONF2SETUP(lines, state);
  EXPECT_TRUE(state.HighPass);
  EXPECT_FALSE(state.MinPhase);
  // Text and number part here: the number keeps the 1000 of the file while the text is "100", and
  // it is the text that SETUP2CONF writes back.
  EXPECT_EQ(state.RateText, "100");
  EXPECT_EQ(state.Rate, 1000);
  // Both position lines are read and the later one wins. Its star means the position is kept but
  // not applied, hence the false flag below.
  EXPECT_EQ(state.StartPos, ">SIP-03+004+0000");
  EXPECT_FALSE(state.ApplyStartPos);
  // The experiment name holds at most 14 characters, so the 20 digits are cut after the second
  // "4".
  EXPECT_EQ(state.ExperimentName, "12345678901234");
  EXPECT_TRUE(state.HighRes);

  SETUP2CONF(state, lines);
  // Each known line is rebuilt from the state, which normalises 2 to 1, an empty flag to 0, and
  // drops " note". Both position lines receive the same value and star, so the first one loses its
  // own position. The comment and the empty line pass through untouched.
  EXPECT_EQ(lines,
            (std::vector<std::string>{"A_FILT=1", "A_PHAS=0", "S_RATE=100",
                                      "*GPS_PO=>SIP-03+004+0000", "*GPS_PO=>SIP-03+004+0000",
                                      "E_NAME=12345678901234", "C_MODE=1", "* comment", ""}));

  // Switching the position on removes the star from both lines; the position itself is unchanged.
  state.ApplyStartPos = true;
  SETUP2CONF(state, lines);
  EXPECT_EQ(lines[3], "GPS_PO=>SIP-03+004+0000");
  EXPECT_EQ(lines[4], "GPS_PO=>SIP-03+004+0000");
}

TEST(ConfigValuesTest, KeyWithoutLineKeepsDefaultAndIsNotWritten) {
  // A key must match in full and in case: "S_RAT" is too short and "s_rate" is lower case, so
  // neither counts as a rate.
  std::vector<std::string> lines = {"* nothing known", "S_RAT=1", "s_rate=200"};
  SetUpState state;
  CONF2SETUP(lines, state);
  EXPECT_EQ(state.RateText, "100");
  EXPECT_EQ(state.StartPos, ">SIP+52+013+0000");
  const auto before = lines;
  // Rewriting only replaces lines that are already there. With no known key in the list, nothing
  // is changed and nothing is appended.
  SETUP2CONF(state, lines);
  EXPECT_EQ(lines, before);
}

// The form's load and save, on a scratch working directory.
class ConfigFileTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no test sees files left by another.
  ScratchDir dir;
};

TEST_F(ConfigFileTest, WorkedExampleTemplateRoundTripsByteForByte) {
  dir.Put("config.300", DataFile("example.300"));
  SetUpForm form(dir.Path());
  form.NewSetUpPanelClick();
  EXPECT_EQ(form.State().GainText, "16");
  EXPECT_TRUE(form.Get(PreAmp16RadioButton).Checked);
  EXPECT_EQ(form.State().Rate, 200);
  EXPECT_TRUE(form.Get(sps200RadioButton).Checked);
  EXPECT_FALSE(form.State().GpsConti);
  EXPECT_EQ(form.State().StartPos, ">SIP-33+151+0000");
  EXPECT_FALSE(form.State().ApplyStartPos);

  // Confirming a name also sets the experiment name, so the comparison below can only hold if an
  // E_NAME line in the template already says EXAMPLE.
  ASSERT_TRUE(form.ChangeText(ProjectLabeledEdit, "EXAMPLE"));
  form.DoubleClick(ProjectLabeledEdit);
  // The same button does two steps in order: the first click writes EXAMPLE.hea, the second writes
  // config.txt.
  form.SavePanelClick();
  form.SavePanelClick();
  const std::string original = ReadBytes(DataFile("example.300"));
  EXPECT_EQ(ReadBytes(dir / "EXAMPLE.hea"), original);
  EXPECT_EQ(ReadBytes(dir / "config.txt"), original);
}

TEST_F(ConfigFileTest, ShippedTemplateRoundTripsAndHoldsEveryKey) {
  const std::string shipped = ReadBytes(DistFile("config.300"));
  std::vector<std::string> lines = SplitConfigLines(shipped);
  EXPECT_LE(lines.size(), 70u);
  for (std::string_view key : {"E_NAME=", "P_AMPL=", "S_RATE=", "A_FILT=", "A_PHAS=", "GPS_ON=",
                               "F_TIME=", "GPS_TI=", "GPS_OF=", "A_CHOP=", "CH_NUM=", "C_MODE=",
                               "GPS_PO=", "D_FILT=", "ACQ_ON=", "PLL_XO=", "V_TCXO="}) {
    // The key has to start the line, so a commented or starred line is not counted. GPS_PO= must
    // therefore stand in the shipped template without its star.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.rfind(key, 0) == 0; }),
              1)
        << key;
  }
  // Opened as a saved set-up (its name stays confirmed, E_NAME stays), saved unchanged.
  dir.Put("config.hea", DistFile("config.300"));
  SetUpForm form(dir.Path());
  form.SetUpFileBoxDblClick("config.hea");
  form.SavePanelClick();
  EXPECT_EQ(ReadBytes(dir / "config.hea"), shipped);
}

TEST_F(ConfigFileTest, OddFileIsReadWholeCutAndWrittenBackAsExpected) {
  dir.Put("odd.hea", DataFile("odd.hea"));
  SetUpForm form(dir.Path());
  // The list of set-ups is filled when the form is built, which is why the file is put in the
  // directory first.
  ASSERT_EQ(form.SetUpFiles(), std::vector<std::string>{"odd.hea"});
  form.SetUpFileBoxDblClick("odd.hea");
  EXPECT_EQ(form.LineCount(), 78u);
  // What the form cannot show is taken as it shows it, and listed.
  EXPECT_TRUE(form.Get(sps100RadioButton).Checked);
  // CONF2SETUP alone would leave the number at 1000. After a load through the form, the number
  // follows the button shown, so later estimates and the saved file agree with the screen.
  EXPECT_EQ(form.State().Rate, 100);
  EXPECT_TRUE(form.Get(PreAmp16RadioButton).Checked);  // no gain button matches "32x"
  EXPECT_EQ(form.State().GainText, "16");
  EXPECT_FALSE(form.State().DriftOneSample);
  EXPECT_EQ(form.Message(),
            "The form cannot show some values of \"odd.hea\".\n"
            "They are shown, and will be saved, as follows:\n"
            "line 3:  S_RATE=1000  ->  S_RATE=100\n"
            "line 7:  GPS_PO=>SIP+47+008+0000  ->  *GPS_PO=>SIP-12+034+0000\n"
            "line 9:  P_AMPL=32x  ->  P_AMPL=16\n"
            "line 75:  GPS_TI=50  ->  GPS_TI=44");
  // Corrected values are only reported; unlike a failed load, they leave the form open for work.
  EXPECT_FALSE(form.QuitRequested());
  // The experiment name comes from the file and is cut to 14 characters, while the project name
  // comes from the file name without ".hea".
  EXPECT_EQ(form.State().ExperimentName, "ABCDEFGHIJKLMN");
  EXPECT_EQ(form.State().ProjectName, "odd");

  form.SavePanelClick();
  form.SavePanelClick();
  // The project name is "odd", so the first save overwrites the very file that was opened.
  EXPECT_EQ(ReadBytes(dir / "odd.hea"), ReadBytes(DataFile("odd_expected.hea")));
  EXPECT_EQ(ReadBytes(dir / "config.txt"), ReadBytes(DataFile("odd_expected.hea")));
}

TEST_F(ConfigFileTest, ValuesTheFormCannotShowAreListedAndSavedAsShown) {
  // F_TIME=0030 is the odd one out: it equals 30 as a number, so it is saved as 30 but does not
  // appear in the message. The other four have no counterpart on the screen.
  WriteBytes(dir / "config.300",
             "S_RATE=100000\r\nP_AMPL=-7\r\nCH_NUM=99\r\nF_TIME=0030\r\nGPS_PO=N/A\r\n");
  SetUpForm form(dir.Path());
  form.NewSetUpPanelClick();
  EXPECT_TRUE(form.Get(sps100RadioButton).Checked);
  EXPECT_TRUE(form.Get(PreAmp16RadioButton).Checked);
  EXPECT_TRUE(form.Get(Channel1_2_3RadioButton).Checked);
  EXPECT_EQ(form.Get(LatSpinEdit).Text, "+00");
  EXPECT_EQ(form.Message(),
            "The form cannot show some values of \"config.300\".\n"
            "They are shown, and will be saved, as follows:\n"
            "line 1:  S_RATE=100000  ->  S_RATE=100\n"
            "line 2:  P_AMPL=-7  ->  P_AMPL=16\n"
            "line 3:  CH_NUM=99  ->  CH_NUM=3\n"
            "line 5:  GPS_PO=N/A  ->  GPS_PO=>SIP+00+000+0000");
  EXPECT_FALSE(form.QuitRequested());
  form.ChangeText(ProjectLabeledEdit, "Shown");
  // Typing alone leaves the name unconfirmed; leaving the field confirms it, as a double click
  // does.
  form.Exit(ProjectLabeledEdit);
  form.SavePanelClick();
  form.SavePanelClick();
  const std::string shown =
      "S_RATE=100\r\nP_AMPL=16\r\nCH_NUM=3\r\nF_TIME=30\r\nGPS_PO=>SIP+00+000+0000\r\n";
  // The name appears nowhere in the result because the template has no E_NAME line to carry it.
  EXPECT_EQ(ReadBytes(dir / "config.txt"), shown);

  // The estimates are those of the values shown; a file of them is listed with nothing.
  WriteBytes(dir / "Same.hea", shown);
  SetUpForm same(dir.Path());
  same.SetUpFileBoxDblClick("Same.hea");
  EXPECT_EQ(same.Message(), "");
  // One form corrected its values, the other read them already correct. Equal labels show that the
  // estimates were worked out after the correction, not from the raw 100000 or 99.
  for (ControlId id : {CellCapacityLabel, BattLifeLabel, RecordCapacityLabel}) {
    EXPECT_EQ(form.Get(id).Text, same.Get(id).Text);
  }
  EXPECT_EQ(form.State().DriftHalfSample, same.State().DriftHalfSample);

  // Values that differ from what is written only in form are not listed.
  WriteBytes(dir / "Form.hea",
             "CH_NUM= 2\r\nC_MODE=1 note\r\nA_FILT=2\r\nGPS_PO=>SIP+52+013+0000 here\r\n");
  SetUpForm form2(dir.Path());
  form2.SetUpFileBoxDblClick("Form.hea");
  EXPECT_EQ(form2.Message(), "");
  form2.SavePanelClick();
  // The blank before 2, the remarks and the flag value 2 disappear on saving although no message
  // announced it, since the meaning stays the same.
  EXPECT_EQ(ReadBytes(dir / "Form.hea"),
            "CH_NUM=2\r\nC_MODE=1\r\nA_FILT=1\r\nGPS_PO=>SIP+52+013+0000\r\n");
}

// A key given twice: the last line counts, and the earlier one is named as a repeat, not as a
// value the form cannot show; a last value the form cannot show is still listed as such.
TEST_F(ConfigFileTest, ARepeatedKeyIsToldAsARepeat) {
  WriteBytes(dir / "Twice.hea", "S_RATE=100\r\nS_RATE=400\r\nP_AMPL=4\r\nP_AMPL=-7\r\n");
  SetUpForm form(dir.Path());
  form.SetUpFileBoxDblClick("Twice.hea");
  EXPECT_TRUE(form.Get(sps400RadioButton).Checked);
  EXPECT_TRUE(form.Get(PreAmp16RadioButton).Checked);
  EXPECT_EQ(form.Message(),
            "The form cannot show some values of \"Twice.hea\".\n"
            "They are shown, and will be saved, as follows:\n"
            "line 4:  P_AMPL=-7  ->  P_AMPL=16\n"
            "\n"
            "Some keys are given more than once in \"Twice.hea\"; the last line of each counts.\n"
            "The earlier lines will be saved as follows:\n"
            "line 1:  S_RATE=100  ->  S_RATE=400  (as line 2)\n"
            "line 3:  P_AMPL=4  ->  P_AMPL=16  (as line 4)");
}

TEST_F(ConfigFileTest, FileThatIsNoSetUpIsRefused) {
  // The binary case needs its length given: 12 bytes of a valid rate line plus 3 more. Without it
  // the string would end at the zero byte and become an acceptable set-up. A starred rate line
  // does not count as a setting.
  const std::pair<const char*, std::string> refused[] = {
      {"empty", ""},
      {"blank lines", "\r\n\r\n"},
      {"comments only", "* S_RATE=100\r\n"},
      {"binary", std::string("S_RATE=200\r\n\0\x01\x02", 15)},
  };
  for (const auto& [what, bytes] : refused) {
    WriteBytes(dir / "Bad.hea", bytes);
    // A refused load asks the program to end, so every case starts with a new form.
    SetUpForm form(dir.Path());
    form.SetUpFileBoxDblClick("Bad.hea");
    EXPECT_EQ(form.Message(), "File \"Bad.hea\" is not a set-up file") << what;
    EXPECT_TRUE(form.QuitRequested()) << what;
    EXPECT_FALSE(form.Get(SrateBox).Visible) << what;
  }
  // Single-byte text beyond ASCII is text.
  WriteBytes(dir / "Degree.hea", "* 47\xb0N\r\nS_RATE=200\r\n");
  SetUpForm form(dir.Path());
  form.SetUpFileBoxDblClick("Degree.hea");
  EXPECT_FALSE(form.QuitRequested());
  EXPECT_EQ(form.State().Rate, 200);
}

TEST_F(ConfigFileTest, TemplateWithoutPositionLineNeverGetsOne) {
  dir.Put("config.300", DataFile("nopos.300"));
  SetUpForm form(dir.Path());
  form.NewSetUpPanelClick();
  // This switches the start position on, the setting most likely to tempt a save into adding a
  // line. Saving still only rewrites existing lines.
  form.Click(StartPosCheckBox);
  form.ChangeText(ProjectLabeledEdit, "NoPos");
  form.Exit(ProjectLabeledEdit);
  form.SavePanelClick();
  EXPECT_EQ(ReadBytes(dir / "NoPos.hea").find("GPS_PO"), std::string::npos);
}

TEST_F(ConfigFileTest, SeventeenCharacterNameOpensAgainUnderThatName) {
  dir.Put("config.300", DistFile("config.300"));
  {
    SetUpForm form(dir.Path());
    form.NewSetUpPanelClick();
    form.ChangeText(ProjectLabeledEdit, "Station17Letters1");
    form.Exit(ProjectLabeledEdit);
    form.SavePanelClick();
  }
  SetUpForm again(dir.Path());
  ASSERT_EQ(again.SetUpFiles(), std::vector<std::string>{"Station17Letters1.hea"});
  again.SetUpFileBoxDblClick("Station17Letters1.hea");
  // The full name can only come from the file name, since the experiment name keeps just 14 of the
  // 17 characters. Taking it from E_NAME would make the next save write Station17Lette.hea
  // instead.
  EXPECT_EQ(again.State().ProjectName, "Station17Letters1");
  EXPECT_EQ(again.Get(ProjectLabeledEdit).Text, "Station17Letters1");
  EXPECT_EQ(again.State().ExperimentName, "Station17Lette");
  EXPECT_TRUE(again.Get(SavePanel).Visible);
  EXPECT_FALSE(again.State().NameUnconfirmed);
}

TEST_F(ConfigFileTest, MissingFilesEndTheProgramWithAMessage) {
  {
    SetUpForm form(dir.Path());
    form.NewSetUpPanelClick();
    EXPECT_EQ(form.Message(), "Default file \"config.300\" missed");
    EXPECT_TRUE(form.QuitRequested());
    EXPECT_FALSE(form.Get(SrateBox).Visible);
  }
  {
    WriteBytes(dir / "Gone.hea", "S_RATE=200\r\n");
    SetUpForm form(dir.Path());
    // The file is removed after the form has listed it, so the name is still offered and the
    // failure comes at loading.
    std::filesystem::remove(dir / "Gone.hea");
    form.SetUpFileBoxDblClick("Gone.hea");
    EXPECT_EQ(form.Message(), "SetUp file \"Gone.hea\" missed");
    EXPECT_TRUE(form.QuitRequested());
  }
}

TEST_F(ConfigFileTest, TemplateIsFoundBesideTheProgram) {
  ScratchDir programDir;
  programDir.Put("config.300", DataFile("example.300"));
  // The working directory holds no template here, so the one in the second directory, that of the
  // program, is used.
  SetUpForm form(dir.Path(), programDir.Path());
  form.NewSetUpPanelClick();
  EXPECT_TRUE(form.Message().empty());
  EXPECT_EQ(form.State().Rate, 200);
}

TEST_F(ConfigFileTest, OversizedFileIsRefused) {
  // One byte over the limit. Stars alone hold no setting either, so the message about size shows
  // that this is checked before the contents.
  WriteBytes(dir / "Huge.hea", std::string(kMaxConfigBytes + 1, '*'));
  SetUpForm form(dir.Path());
  form.SetUpFileBoxDblClick("Huge.hea");
  EXPECT_EQ(form.Message(), "File \"Huge.hea\" is too large for a configuration file");
  EXPECT_TRUE(form.QuitRequested());
}

// A pipe or a device in place of the template or a set-up is refused at once, with what it is:
// the form never waits for a writer (or reads /dev/zero for ever).
TEST_F(ConfigFileTest, APipeOrADeviceIsRefusedAtOnce) {
  kuvo::testing::MakeFifo(dir / "config.300");
  // The refusal looks through the link: the message names the character device behind Zero.hea.
  std::filesystem::create_symlink("/dev/zero", dir / "Zero.hea");
  const struct {
    std::function<void(SetUpForm&)> Load;
    std::string Message;
  } cases[] = {
      {[](SetUpForm& f) { f.NewSetUpPanelClick(); },
       "File \"config.300\" could not be read: a named pipe, not a file"},
      {[](SetUpForm& f) { f.SetUpFileBoxDblClick("Zero.hea"); },
       "File \"Zero.hea\" could not be read: a character device, not a file"},
  };
  for (const auto& c : cases) {
    SetUpForm form(dir.Path());
    // Opening a pipe for reading normally blocks until a writer appears, so the load runs under a
    // guard. The checks after it make sense only if the load came back, hence ASSERT.
    ASSERT_TRUE(kuvo::testing::ReturnsWithoutAWriter(dir / "config.300", [&] { c.Load(form); }));
    EXPECT_EQ(form.Message(), c.Message);
    EXPECT_TRUE(form.QuitRequested());
    EXPECT_FALSE(form.Get(SrateBox).Visible);
  }
}

TEST_F(ConfigFileTest, FailedWritesAreReportedAndCanBeRetried) {
  dir.Put("config.300", DistFile("config.300"));
  // A directory standing under the target name makes each write fail without depending on file
  // permissions.
  std::filesystem::create_directory(dir / "Blocked.hea");
  std::filesystem::create_directory(dir / "config.txt");
  SetUpForm form(dir.Path());
  form.NewSetUpPanelClick();
  form.ChangeText(ProjectLabeledEdit, "Blocked");
  form.Exit(ProjectLabeledEdit);

  form.SavePanelClick();
  EXPECT_EQ(form.StatusColour(), Colour::Red);
  EXPECT_NE(form.StatusText().find("SetUp NOT saved: Blocked.hea"), std::string::npos);
  EXPECT_FALSE(form.SaveError().empty());
  // The caption still names the first step, so the next click tries Blocked.hea again instead of
  // moving on to config.txt.
  EXPECT_EQ(form.Get(SavePanel).Caption, texts::kSaveSetUp);
  EXPECT_TRUE(form.Usable(SavePanel));
  EXPECT_TRUE(form.Usable(SrateBox));  // the set-up can still be changed and renamed

  // Only the first obstacle is cleared; config.txt is still a directory, so the second step fails
  // in its turn.
  std::filesystem::remove(dir / "Blocked.hea");
  form.SavePanelClick();
  EXPECT_TRUE(form.SaveError().empty());
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "Blocked.hea"));

  form.SavePanelClick();
  EXPECT_EQ(form.StatusColour(), Colour::Red);
  EXPECT_NE(form.StatusText().find("config.txt NOT saved"), std::string::npos);
  // A failure in the second step does not fall back to the first: the button stays on config.txt
  // and remains usable.
  EXPECT_EQ(form.Get(SavePanel).Caption, texts::kSaveConfig);
  EXPECT_TRUE(form.Usable(SavePanel));
  // The failed step leaves no config.txt.new behind in the working directory.
  EXPECT_FALSE(std::filesystem::exists(dir / "config.txt.new"));
}

}  // namespace
}  // namespace kuvo::setup
