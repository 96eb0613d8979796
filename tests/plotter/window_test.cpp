// QuorPlotter's real window on the offscreen platform, fed by the simulated recorder over a
// pseudo-terminal: what it records equals what kuvo decode --plotter makes of the same bytes.
#include "../monitor/window_harness.h"
#include "plotter/plotter_texts.h"
#include "plotter/ui/QuorPlotter1.h"

namespace kuvo::plotter::ui {
namespace {

using PlotterWindowTest = monitor::ui::testing::WindowTest<TQuorPlotterForm>;
using monitor::ui::testing::ReadFile;
using monitor::ui::testing::Recorder;
namespace texts = monitor::texts;

// The recorder writes the bytes it sends to capture.bin too, so the window and kuvo decode work
// from the same input, short blocks and other faults included. The switches are clicked before
// recording starts, and decode gets the matching options.
TEST_F(PlotterWindowTest, RecordsWhatDecodeRecordsAndSurvivesAPulledPort) {
  const auto capture = dir / "capture.bin";
  Recorder recorder({"--rate", "200", "--boot-lines", "--header", "--seconds", "40", "--speed", "8", "--hold",
                     "--short-blocks", "0.001", "--no-tm", "0.05", "--capture", QString::fromStdString(capture.string())});
  Widget<QCheckBox>(texts::kSaveStreamCheckBox)->click();
  Widget<QCheckBox>(texts::kSaveErrorCheckBox)->click();  // "Save Lists"
  Click(texts::kZoomInPanel);  // rows of 10 s
  EXPECT_EQ(Caption(plotter::texts::kSecsLabel), "10");
  RecordAll(recorder);
  EXPECT_EQ(Caption(texts::kSatLabel), "07");
  // Stopped before anything is compared, so that the recording and lists are read after the run
  // has ended.
  Click(texts::kStartPanel);  // STOP
  const auto recording = form->Model().LastRecording();
  ASSERT_FALSE(recording.empty());

  // The row length is passed on as well: the window was zoomed from 20 s to 10 s.
  ASSERT_EQ(Decode(capture, {"--plotter", "--save-stream", "--save-lists", "--plot-seconds", "10"}), 0);
  EXPECT_EQ(monitor::ui::testing::Difference(ReadFile(recording), ReadFile(dir / "decode" / recording.filename())), "");
  for (const char* list : {"error.csv", "shift.csv"}) {
    const std::string written = ReadFile(dir / "window" / list);
    // Two empty lists would also be equal, so each must hold something first.
    EXPECT_FALSE(written.empty()) << list;
    EXPECT_EQ(written, ReadFile(dir / "decode" / list)) << list;
  }
  // Comes last, when the files have been compared and a lost port can no longer affect them.
  PullPort();
}

TEST_F(PlotterWindowTest, StartWithoutConfigFileGoesOnAfterTheMessage) { StartWithoutConfigFile(); }

TEST_F(PlotterWindowTest, APortHasOneOwnerWhicheverProgramCameFirst) { OnePortOneOwner(); }

TEST_F(PlotterWindowTest, ARecorderThatComesBackIsRecordedOnByItself) {
  PortComesBack({"--rate", "200", "--channels", "1"});
}

// The same height and first baselines as in the row chart's layout test: three lanes of 219 pixels
// in 657.
TEST_F(PlotterWindowTest, PlotAtTheStartSizeAndEveryControlWholeAtTheSmallest) { CheckWindowSizes(657, {15, 234, 453}); }

// Whatever the display: every caption and value whole, the window and its START on the
// screen; as designed at the default font.
TEST_F(PlotterWindowTest, EveryTextWholeAndTheWindowOnItsScreen) {
  CheckTextsAndScreen({{texts::kStartPanel, {848, 36, 166, 70}, true},
                       {"SrateGroupBox", {112, 6, 150, 76}, true}});
}

TEST_F(PlotterWindowTest, EveryTextWholeAtALargerFontAndAtAScaleFactor) {
  CheckLargerFontAndScaleFactor("PlotterWindowTest.EveryTextWholeAndTheWindowOnItsScreen");
}

}  // namespace
}  // namespace kuvo::plotter::ui
