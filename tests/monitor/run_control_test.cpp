// Program start, port scan, START and STOP, and how a run ends.
#include <gtest/gtest.h>

#include "model_fixture.h"
#include "recording/data_file.h"

namespace kuvo::monitor {
namespace {

using testing::ViewerFixture;

// Builds a fresh simulator for each call, so two calls with the same options start the recorder's
// stream from its beginning again. A test that needs one continuous stream over several feeds has
// to keep its own Simulator and call NextSecond, as the port-came-back test does.
std::vector<uint8_t> Seconds(int n, sim::SimOptions o = {}) {
  return sim::Simulator(o).Generate(n);
}

// Opened in binary so that "\r\n" and block bytes such as 0xEF come back unchanged. A file that
// cannot be opened reads as an empty string, which makes the EXPECT_NE(find, npos) checks fail
// instead of throwing.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fixture is not started here, so these are the values the model has straight from
// construction, before a port scan has reported anything.
TEST(RunControlTest, InitialWindow) {
  ViewerFixture f("initial");
  EXPECT_EQ(f.Caption("StatusBar"), "     Scanning Ports...   WAIT ");
  EXPECT_FALSE(f.Get("PortComboBox").Enabled);
  EXPECT_EQ(f.Caption("PortComboBox"), "No ser. Port");
  EXPECT_TRUE(f.Get("Gain16RadioButton").Checked);
  EXPECT_TRUE(f.Get("OffsetCheckBox").Checked);
  EXPECT_FALSE(f.Get("SaveStreamCheckBox").Checked);
  EXPECT_EQ(f.Get("SaveShiftCheckBox").Hint, " Save Shift Values to 'shift.csv'");
  // Compares just the first 13 characters, the length of "KUVO  Monitor" with its two spaces, so
  // whatever follows in the title is left open.
  EXPECT_EQ(f.model.Caption().substr(0, 13), "KUVO  Monitor");
  EXPECT_EQ(f.model.Boot().Caption, " Quor Monitor Boot");
  EXPECT_FALSE(f.model.Boot().Visible);
}

TEST(RunControlTest, ScanOffersTheOpenablePortsAndPreselectsTheLast) {
  ViewerFixture f("scan");
  f.Start({"ttyS0", "ttyUSB0"});
  EXPECT_EQ(f.Get("PortComboBox").Items, (std::vector<std::string>{"ttyS0", "ttyUSB0"}));
  EXPECT_EQ(f.Caption("PortComboBox"), "ttyUSB0");
  EXPECT_TRUE(f.Get("PortComboBox").Enabled);
  EXPECT_EQ(f.Caption("StatusBar"), "  Check Port No.");
  EXPECT_EQ(f.Get("StatusBar").Colour, colours::kYellow);
  EXPECT_EQ(f.Get("StartPanel").Colour, colours::kAqua);
  EXPECT_EQ(f.Get("FilterCheckBox").Hint, " 1st Order High Pass @ 0.5 Hz");

  // An empty scan result needs a second fixture, because the first one already holds ports; the
  // combo box must then keep its initial text.
  ViewerFixture none("scan_none");
  none.Start({});
  EXPECT_EQ(none.Caption("PortComboBox"), "No ser. Port");
}

// Hands the port to StartTimerTimer directly instead of calling Start() and clicking START. The
// state is checked after the pending timers have fired, and by then the run must have opened
// exactly the port named in the argument.
TEST(RunControlTest, PortArgumentStartsARunAtOnce) {
  ViewerFixture f("argument");
  f.model.StartTimerTimer({"/dev/ttyUSB3"}, 1080);
  f.timers.RunPending();
  EXPECT_EQ(f.port.Opened, "/dev/ttyUSB3");
  EXPECT_EQ(f.model.Run(), RunState::kWaiting);
  EXPECT_EQ(f.Caption("StatusBar"), "  waiting for KUVO... ");
  EXPECT_EQ(f.Get("StatusBar").Colour, colours::kSilver);
  EXPECT_EQ(f.Caption("StartPanel"), "STOP");
  EXPECT_FALSE(f.Get("SrateGroupBox").Enabled);
}

// Held separates this refusal from an ordinary open failure: the model falls back to kReady by
// itself and START can be clicked again, whereas PortThatCannotBeOpened gets a message and a panel
// that still reads STOP.
TEST(RunControlTest, APortThatAnotherProgramHoldsIsRefusedAtOnceInTheStatusBar) {
  ViewerFixture f("held");
  f.Start();
  f.port.Failure = "/dev/ttyUSB0 is in use by kuvo record (process 4711)";
  f.port.Held = true;
  // Unticking this box skips the search for config.txt. Left ticked, the missing file would put
  // the two-second pause between the click and the opening of the port, and the checks right after
  // the click would see kStarting.
  f.model.CheckBoxClick("LoadExtCheckBox", false);
  f.model.StartPanelClick();
  EXPECT_EQ(f.model.TakeMessage(), std::nullopt);  // no message box: the status bar says it
  EXPECT_EQ(f.model.Run(), RunState::kReady);
  EXPECT_EQ(f.Caption("StatusBar"), "/dev/ttyUSB0 is in use by kuvo record (process 4711)");
  EXPECT_EQ(f.Get("StatusBar").Colour, colours::kRed);
  EXPECT_EQ(f.Caption("StartPanel"), "START");
  EXPECT_TRUE(f.Get("StartPanel").Enabled);
  EXPECT_TRUE(f.Get("PortComboBox").Enabled);
  // Emptied so that a later attempt to open the port would show: if a timer retried, Opened would
  // hold a name again.
  f.port.Opened.clear();
  f.timers.RunPending();  // nothing is awaited
  EXPECT_EQ(f.port.Opened, "");
  EXPECT_EQ(f.model.Run(), RunState::kReady);
  // Free again: START records.
  f.port.Failure.reset();
  f.model.StartPanelClick();
  EXPECT_EQ(f.model.Run(), RunState::kWaiting);
}

TEST(RunControlTest, PortThatCannotBeOpened) {
  ViewerFixture f("open_failed");
  f.Start();
  f.port.Failure = "Permission denied";
  f.model.CheckBoxClick("LoadExtCheckBox", false);
  f.model.StartPanelClick();
  EXPECT_EQ(f.model.TakeMessage(), "The port could not be opened: Permission denied");
  EXPECT_EQ(f.Caption("StartPanel"), "STOP");
  // After this kind of failure the panel stays on STOP, and it takes this second click to reach
  // kReady and unlock the parameter groups.
  f.model.StartPanelClick();
  EXPECT_EQ(f.model.Run(), RunState::kReady);
  EXPECT_EQ(f.Caption("StartPanel"), "START");
  EXPECT_TRUE(f.Get("SrateGroupBox").Enabled);
}

TEST(RunControlTest, MissingConfigFileIsShownThenTheScreenTakesOver) {
  ViewerFixture f("missing_config");
  f.Start();
  // Picks a rate other than the 100 that a stream state starts with, so the 200 checked below can
  // only have come from the screen.
  f.model.RadioButtonClick("sps200RadioButton");
  f.model.StartPanelClick();
  EXPECT_EQ(f.model.Run(), RunState::kStarting);  // two seconds of red first
  EXPECT_EQ(f.Caption("StatusBar"), " Ext. Header File missed; Screen Params loaded ");
  EXPECT_EQ(f.Get("LoadExtCheckBox").Colour, colours::kRed);
  EXPECT_FALSE(f.Get("LoadExtCheckBox").Checked);
  f.timers.RunPending();
  EXPECT_EQ(f.model.Run(), RunState::kWaiting);
  EXPECT_EQ(f.model.State().SampleRate, 200);

  // STOP while waiting: back to Ready at once, nothing decoded.
  f.model.StartPanelClick();
  EXPECT_EQ(f.model.Run(), RunState::kReady);
  EXPECT_FALSE(f.port.IsOpen);
  // The missing file has unticked LoadExtCheckBox, so this click goes straight to kWaiting without
  // the pause.
  f.model.StartPanelClick();  // the next START does not look for the file
  EXPECT_EQ(f.model.Run(), RunState::kWaiting);
}

// A STOP during the pause is remembered rather than carried out: the state stays kStarting until
// the timer fires, and then the run ends in kReady instead of going on to kWaiting.
TEST(RunControlTest, StopDuringTheMissingConfigPauseEndsTheRunWhenThePauseIsOver) {
  ViewerFixture f("stop_in_pause");
  f.Start();
  f.model.StartPanelClick();
  ASSERT_EQ(f.model.Run(), RunState::kStarting);
  f.model.StartPanelClick();                      // on the greyed panel
  EXPECT_EQ(f.model.Run(), RunState::kStarting);  // the message keeps its two seconds
  f.timers.RunPending();
  EXPECT_EQ(f.model.Run(), RunState::kReady);
  EXPECT_FALSE(f.port.IsOpen);
  EXPECT_EQ(f.Caption("StartPanel"), "START");
  EXPECT_EQ(f.Caption("StatusBar"), "  Check Port No.");
  EXPECT_TRUE(f.Get("SrateGroupBox").Enabled);
}

TEST(RunControlTest, ConfigFileSetsTheScreen) {
  ViewerFixture f("config");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before START reads it.
  std::ofstream(f.dir / "config.txt") << "S_RATE=200\r\nP_AMPL=16\r\nCH_NUM=1\r\n";
  f.Start();
  f.model.StartPanelClick();
  // No timer has to run first: a file that is found and fits the header causes no pause.
  EXPECT_EQ(f.model.Run(), RunState::kWaiting);
  EXPECT_EQ(f.Get("LoadExtCheckBox").Colour, colours::kLime);
  EXPECT_TRUE(f.Get("Ch1RadioButton").Checked);
  EXPECT_TRUE(f.Get("sps200RadioButton").Checked);
}

TEST(RunControlTest, RunWithListsAndRecording) {
  ViewerFixture f("recording");
  f.Start();
  for (const char* box : {"SaveStreamCheckBox", "SaveErrorCheckBox", "SaveShiftCheckBox"})
    f.model.CheckBoxClick(box, true);
  f.model.CheckBoxClick("LoadExtCheckBox", false);
  f.model.StartPanelClick();
  sim::SimOptions o;
  // Short blocks give the error label and error.csv something to report. The label is compared
  // with the model's own BadBlocks, so the test does not depend on how many faults the simulator
  // produces.
  o.Fault.ShortBlock = 0.01;
  f.Feed(Seconds(20, o));
  EXPECT_EQ(f.Caption("StatusBar"), "  Connected to KUVO ... ");
  EXPECT_EQ(f.Caption("BlockErrorLabel"), std::to_string(f.model.State().BadBlocks));
  // The simulated clock starts at 12:00:00, so the twentieth second is 12:00:19.
  EXPECT_EQ(f.Caption("GPSLabel"), "12:00:19");
  EXPECT_EQ(f.Caption("SatLabel"), "07");
  EXPECT_NE(f.Caption("Noise1Label"), "");  // two windows ended
  f.model.StartPanelClick();
  // The name follows the recorder's date and time, 12/15 12:00, and the extension is the default
  // number because no DEV_NO was received.
  EXPECT_EQ(f.model.LastRecording().filename(), "12151200.000");
  EXPECT_TRUE(std::filesystem::exists(f.dir / "12151200.000"));
  EXPECT_NE(ReadText(f.dir / "error.csv").find(" Bytes\r\n"), std::string::npos);
  EXPECT_NE(ReadText(f.dir / "shift.csv").find("; shift\r\n"), std::string::npos);
  EXPECT_FALSE(f.port.IsOpen);
}

TEST(RunControlTest, PulledPortEndsTheRunAndKeepsTheRecording) {
  ViewerFixture f("pulled");
  f.Start();
  f.model.CheckBoxClick("SaveStreamCheckBox", true);
  f.model.CheckBoxClick("SaveErrorCheckBox", true);
  f.model.CheckBoxClick("LoadExtCheckBox", false);
  f.model.StartPanelClick();
  const auto bytes = Seconds(5);
  f.Feed(bytes);
  // This fixture is not watched, so a lost port leads to kReady; with watched set, the same call
  // leads to kReconnecting, as in the next test.
  f.model.PortFailed("Input/output error");
  EXPECT_EQ(f.model.Run(), RunState::kReady);
  EXPECT_EQ(f.Caption("StartPanel"), "START");
  EXPECT_EQ(f.Get("StatusBar").Colour, colours::kRed);
  EXPECT_EQ(f.Caption("StatusBar"),
            " Port lost: Input/output error - run ended, recording kept as 12151200.000");
  const std::string file = ReadText(f.dir / "12151200.000");
  // The closing 0xEF shows that the recording was finished properly although no STOP click ended
  // the run.
  EXPECT_EQ(file.back(), '\xEF');
  // Every byte received is in the file, behind the header block.
  EXPECT_NE(file.find(std::string(bytes.begin(), bytes.end())), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(f.dir / "error.csv"));
}

TEST(RunControlTest, ARunAfterThePortCameBackNamesOnlyItsOwnRecording) {
  ViewerFixture f("port_back", /*watched=*/true);
  f.Start();
  f.model.CheckBoxClick("SaveStreamCheckBox", true);
  f.model.CheckBoxClick("LoadExtCheckBox", false);
  f.model.StartPanelClick();
  // One simulator serves both runs, so the second continues where the first broke off, as a
  // recorder does that kept running while the port was away.
  sim::Simulator recorder(sim::SimOptions{});
  auto next = [&recorder](int seconds) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < seconds; ++i) recorder.NextSecond(bytes);
    return bytes;
  };
  f.Feed(next(3));
  // Set before PortFailed, so that the port already counts as gone when the model handles the
  // failure and waits for its return.
  f.watch.There = false;
  f.model.PortFailed("Input/output error");
  ASSERT_EQ(f.model.Run(), RunState::kReconnecting);
  const std::string first = f.model.LastRecording().filename().string();
  EXPECT_EQ(f.Caption("RecordingLabel"), " Recorded as " + first + " ");

  f.watch.There = true;
  f.timers.RunWaiting();  // the port is back: a new run, into a new file
  ASSERT_EQ(f.model.Run(), RunState::kWaiting);
  EXPECT_TRUE(f.model.Acquisition().Recording());
  // The earlier name must disappear as soon as the new run starts, or it would look like the name
  // of the file now being written.
  EXPECT_EQ(f.Caption("RecordingLabel"), "");
  f.Feed(next(3));
  EXPECT_EQ(f.Caption("RecordingLabel"), "");

  f.model.StartPanelClick();  // STOP
  const std::string second = f.model.LastRecording().filename().string();
  // The recorder's clock has moved on by mere seconds, so a name made from date, hour and minute
  // alone could repeat. The second recording must still get a name of its own.
  EXPECT_NE(second, first);
  EXPECT_EQ(f.Caption("RecordingLabel"), " Recorded as " + second + " ");
}

// The high pass and the offset reset exclude each other: ticking the filter clears and locks the
// offset box and drops ResetOffset, and unticking it brings all three back.
TEST(RunControlTest, FilterAndOffsetBoxes) {
  ViewerFixture f("filter");
  f.Start();
  f.model.CheckBoxClick("FilterCheckBox", true);
  EXPECT_TRUE(f.model.State().HighPassOn);
  EXPECT_FALSE(f.Get("OffsetCheckBox").Checked);
  EXPECT_FALSE(f.Get("OffsetCheckBox").Enabled);
  EXPECT_FALSE(f.model.State().ResetOffset);
  f.model.CheckBoxClick("FilterCheckBox", false);
  EXPECT_TRUE(f.Get("OffsetCheckBox").Checked);
  EXPECT_TRUE(f.Get("OffsetCheckBox").Enabled);
  EXPECT_TRUE(f.model.State().ResetOffset);
}

TEST(RunControlTest, BootLinesShowTheBootWindow) {
  ViewerFixture f("boot");
  f.Start();
  f.model.CheckBoxClick("LoadExtCheckBox", false);
  f.model.StartPanelClick();
  sim::SimOptions o;
  o.BootLines = true;
  f.Feed(Seconds(1, o));
  EXPECT_TRUE(f.model.Boot().Visible);
  EXPECT_EQ(f.model.Boot().Lines.front(), "KUVO boot");
  // An exact count, so a request repeated within the same feed would fail as well.
  EXPECT_EQ(f.model.Boot().RaiseMainRequests, 1);
}

TEST(RunControlTest, RecordingThatCannotStartIsShownInRed) {
  ViewerFixture f("cannot_record");
  f.Start();
  f.model.CheckBoxClick("SaveStreamCheckBox", true);
  f.model.CheckBoxClick("LoadExtCheckBox", false);
  std::filesystem::remove_all(f.dir);  // the working folder is gone: nothing can be created
  // The click is what tries to create streamdat.bin, so the folder has to be removed before it.
  f.model.StartPanelClick();
  const std::string reason = " Not recorded: Creating streamdat.bin: No such file or directory";
  EXPECT_EQ(f.Caption("StatusBar"), reason);
  EXPECT_EQ(f.Get("StatusBar").Colour, colours::kRed);
  EXPECT_EQ(f.Get("SaveStreamCheckBox").Colour, colours::kRed);
  EXPECT_FALSE(f.Get("SaveStreamCheckBox").Checked);
  f.Feed(Seconds(3));
  // Three seconds at 100 sps are 300 blocks; the last one is not counted because no lead byte has
  // followed to end it.
  EXPECT_EQ(f.model.State().GoodBlocks, 299);  // the run goes on unrecorded
  f.model.StartPanelClick();
  EXPECT_EQ(f.Caption("StatusBar"), reason);  // and says so again when it ends
  EXPECT_EQ(f.Get("StatusBar").Colour, colours::kRed);

  // The next run, not recording, ends as usual.
  f.model.CheckBoxClick("SaveStreamCheckBox", false);
  f.model.StartPanelClick();
  f.Feed(Seconds(1));
  f.model.StartPanelClick();
  // The usual text is back, so the earlier reason for not recording does not carry over into a
  // later run.
  EXPECT_EQ(f.Caption("StatusBar"), "  Check Port No.");
}

TEST(RunControlTest, ConfigThatDoesNotFitTheHeaderIsNamedAndRecordedReadably) {
  ViewerFixture f("config_shortened");
  // Binary mode keeps 0xB0 and "\r\n" as written. The hex escape ends before N, which is no hex
  // digit; a letter from A to F in that place would be taken into the escape.
  std::ofstream(f.dir / "config.txt", std::ios::binary)
      << "GPS_PO=47\xB0N\r\nS_RATE=200\r\nCH_NUM=1\r\n";
  f.Start();
  f.model.CheckBoxClick("SaveStreamCheckBox", true);
  f.model.StartPanelClick();
  EXPECT_EQ(f.model.Run(), RunState::kStarting);  // the note stays two seconds
  EXPECT_EQ(f.Caption("StatusBar"),
            " Ext. Header loaded; left out of the file header: GPS_PO (non-ASCII) ");
  EXPECT_EQ(f.Get("StatusBar").Colour, colours::kYellow);
  EXPECT_EQ(f.Get("LoadExtCheckBox").Colour, colours::kLime);
  f.timers.RunPending();
  ASSERT_EQ(f.model.Run(), RunState::kWaiting);
  sim::SimOptions o;
  // Channel count and rate must match config.txt: one channel makes 4-byte blocks, while the
  // simulator's default of three makes 12-byte ones.
  o.ChannelCount = 1;
  o.SampleRate = 200;
  f.Feed(Seconds(2, o));
  f.model.StartPanelClick();
  // The file's header block ends where a reader ends it, with the rate and start time whole.
  const std::string file = ReadText(f.model.LastRecording());
  // The search starts at 1 to pass over the header block's own lead byte, then stops at the first
  // byte that begins another block. 0xB0 is in this set, so the degree sign from config.txt,
  // written unchanged, would end the header early and cut off the start time.
  const size_t end = file.find_first_of("\x80\x90\x9F\xA0\xB0\xE0\xEF", 1);
  const std::string header = file.substr(1, end - 1);
  EXPECT_NE(header.find(";S_RATE=200;"), std::string::npos) << header;
  // Just the non-ASCII byte is dropped: 47\xB0N becomes 47N and the fields behind it stay intact.
  EXPECT_NE(header.find(";GPS_PO=47N;S_TIME=12:00:00;S_DATE=26/12/15;"), std::string::npos)
      << header;
}

TEST(RunControlTest, BootFloodKeepsTheMemoBounded) {
  ViewerFixture f("boot_flood");
  f.Start();
  f.model.CheckBoxClick("LoadExtCheckBox", false);
  f.model.StartPanelClick();
  // Each 0xF8 opens a boot line and ends the one before it, so this makes 200,000 empty lines, and
  // the text appended below makes one more.
  std::vector<uint8_t> flood(200'000, 0xF8);
  const std::string last = "\xF8_last line__";
  flood.insert(flood.end(), last.begin(), last.end());
  // The last line is complete only when another lead byte follows, here that of a data block.
  flood.push_back(0x80);
  f.Feed(flood);
  const BootForm& boot = f.model.Boot();
  EXPECT_LE(boot.Lines.size(), kBootMemoLines);
  EXPECT_EQ(boot.LinesDropped + boot.Lines.size(),
            200'001u);  // every line counted, the recent kept
  // The first and the last character behind the lead byte are not part of the text: "_last line__"
  // is kept as "last line_".
  EXPECT_EQ(boot.Lines.back(), "last line_");
}

}  // namespace
}  // namespace kuvo::monitor
