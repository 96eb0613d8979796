// The plotter's row chart, zoom steps and run switches.
#include "plotter/row_chart.h"

#include <gtest/gtest.h>

#include "../monitor/model_fixture.h"
#include "plotter/plotter_model.h"
#include "plotter/plotter_texts.h"

namespace kuvo::plotter {
namespace {

using monitor::testing::RecordingCanvas;
using monitor::testing::ViewerFixture;

// Drives a RowChart directly, without a window or a model. The chart is built from s, form and
// canvas, so they are declared before it: members are constructed in that order and destroyed in
// reverse.
class RowChartTest : public ::testing::Test {
 protected:
  RowChartTest() : s(stream::kPlotterCapacity) {
    form.Add(texts::kSecsLabel, "00");
    form.Add(texts::kSecNameLabel, "sec");
  }
  // Channel count and rate are set before InitParams and ResetForRun, the height before StartRun.
  // It can be called again on a used chart: the layout test does so for its second case and
  // expects rows of 20 s again.
  void SetUpRun(int32_t channels, int32_t rate) {
    s.ChannelCount = channels;
    s.SampleRate = rate;
    chart.InitParams();
    s.ResetForRun();
    chart.PlotHeight = 657;
    chart.StartRun();
  }
  // Adds one second of samples, alternately 0 and 100 and the same on every channel, interleaved:
  // 150 values for 3 channels at 50 sps. Writing starts at SampleFill, behind whatever the chart
  // has left in the buffer.
  void Second() {
    for (int32_t r = 0; r < s.SampleRate; ++r) {
      for (int32_t c = 0; c < s.ChannelCount; ++c) s.SampleBuffer[s.SampleFill + c] = (r % 2) * 100;
      s.SampleFill += s.ChannelCount;
    }
    chart.SecondComplete();
  }
  std::string Span() const {
    return form.Get(texts::kSecsLabel).Caption + " " + form.Get(texts::kSecNameLabel).Caption;
  }
  stream::StreamState s;
  monitor::FormState form;
  RecordingCanvas canvas;
  RowChart chart{s, form, canvas};
};

// Three lanes share the height at 219 pixels each, hence the first baselines 15, 234 and 453. Rows
// lie 20 pixels apart, so a lane of 219 takes 10; the single lane of 657 stops at 30, though 32
// would fit. A page lasts its rows times 20 s: 200 s or 600 s.
TEST_F(RowChartTest, RowLayoutAt657Pixels) {
  struct Case {
    int32_t channels, rows;
    std::vector<int32_t> firstBaselines;
    int32_t pageSeconds;
  } cases[] = {{3, 10, {15, 234, 453}, 200}, {1, 30, {15}, 600}};
  for (const Case& c : cases) {
    SetUpRun(c.channels, 50);
    EXPECT_EQ(s.PlotSeconds, 20);
    EXPECT_EQ(Span(), "20 sec");
    Second();
    EXPECT_EQ(chart.RowsPerLane, c.rows);
    EXPECT_EQ(chart.LaneHalf, 10);
    for (int32_t ch = 0; ch < c.channels; ++ch) EXPECT_EQ(chart.Baseline[ch], c.firstBaselines[ch]);
    for (int sec = 1; sec < 20; ++sec) Second();
    EXPECT_EQ(chart.RowIndex, 1);  // the second row, 20 pixels lower
    EXPECT_EQ(chart.Baseline[0], c.firstBaselines[0] + 20);
    EXPECT_EQ(chart.LastY[0], chart.Baseline[0]);
    EXPECT_EQ(s.SampleFill, 0);
    EXPECT_FALSE(s.Redraw);
    // 20 seconds are in already; these bring the total to pageSeconds, the end of the lane's last
    // row.
    for (int sec = 20; sec < c.pageSeconds; ++sec) Second();
    EXPECT_EQ(chart.RowIndex, 0);  // the page is full: the next second clears it
    EXPECT_TRUE(s.Redraw);
  }
}

// The run starts at 20 s a row. Eight clicks reach 3600 s, the longest row at this rate and
// channel count, and the ninth changes nothing. Captions turn to minutes from 60 s on.
TEST_F(RowChartTest, ZoomStepsAndTheirUnits) {
  SetUpRun(3, 100);
  std::vector<std::string> spans;
  for (int i = 0; i < 9; ++i) {
    chart.ZoomOutPanelClick();
    spans.push_back(std::to_string(s.PlotSeconds) + "=" + Span());
  }
  EXPECT_EQ(spans, (std::vector<std::string>{"40=40 sec", "60=1 min", "120=2 min", "240=4 min", "480=8 min",
                                             "960=16 min", "1920=32 min", "3600=60 min", "3600=60 min"}));
  EXPECT_EQ(chart.RowIndex, chart.RowsPerLane);  // a zoom click ends the page
  EXPECT_EQ(s.PlotSecond, 3600);
  // Zooming in does not retrace the steps out: from 60 s it goes to 30 s, where zooming out came
  // through 40 s.
  s.PlotSeconds = 120;
  chart.ZoomInPanelClick();
  EXPECT_EQ(Span(), "1 min");
  chart.ZoomInPanelClick();
  EXPECT_EQ(s.PlotSeconds, 30);
  EXPECT_EQ(Span(), "30 sec");
}

TEST(PlotterModelTest, SaveListsWritesBothListsAndTheFilterStaysOff) {
  ViewerFixture<PlotterModel> f("plotter_lists");
  f.Start();
  EXPECT_EQ(f.Caption("SaveErrorCheckBox"), "Save Lists");
  EXPECT_FALSE(f.model.Form().Has("SaveShiftCheckBox"));
  EXPECT_FALSE(f.model.Form().Has("GainGroupBox"));
  EXPECT_FALSE(f.Get("FilterCheckBox").Enabled);
  EXPECT_EQ(f.model.Boot().Caption, " Quor Plotter Boot");
  f.model.CheckBoxClick("SaveErrorCheckBox", true);
  f.model.CheckBoxClick("LoadExtCheckBox", false);
  f.model.StartPanelClick();
  EXPECT_TRUE(f.Get("LoadExtCheckBox").Enabled);  // never disabled
  sim::SimOptions o;
  o.Fault.ShortBlock = 0.05;
  o.Fault.GpsWithoutTm = 0.3;
  f.Feed(sim::Simulator(o).Generate(10));
  // The second click stops the run; the lists are read only after it.
  f.model.StartPanelClick();
  EXPECT_TRUE(f.model.State().ResetOffset);
  auto read = [&](const char* name) {
    std::ifstream in(f.dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string errors = read("error.csv"), shifts = read("shift.csv");
  EXPECT_NE(errors.find(" Bytes\r\n"), std::string::npos);
  EXPECT_NE(errors.find("GPS Block error\r\n"), std::string::npos);
  EXPECT_NE(shifts.find("; shift\r\n"), std::string::npos);
  EXPECT_EQ(f.Caption("SatLabel"), "07");
}

TEST(PlotterModelTest, LongRowsAtLowRatesRecordEveryByte) {
  // A six-hour row at 50 sps and one channel gathers more than the record buffer holds before
  // the row's last second; nothing may be lost or written twice.
  ViewerFixture<PlotterModel> f("plotter_long_rows");
  f.Start();
  f.model.RadioButtonClick("Ch1RadioButton");
  f.model.RadioButtonClick("sps50RadioButton");
  for (int i = 0; i < 12; ++i) f.model.ZoomOutPanelClick();
  ASSERT_EQ(f.model.State().PlotSeconds, 21'600);
  f.model.CheckBoxClick("SaveStreamCheckBox", true);
  f.model.CheckBoxClick("LoadExtCheckBox", false);
  f.model.StartPanelClick();
  sim::SimOptions o;
  o.ChannelCount = 1;
  o.SampleRate = 50;
  sim::Simulator simulator(o);
  std::vector<uint8_t> all, second;
  // 26,000 s make one full row of 21,600 s and 4,400 s of the next, so the recording crosses a
  // row's end and is then stopped in mid-row.
  for (int s = 0; s < 26'000; ++s) {
    second.clear();
    simulator.NextSecond(second);
    all.insert(all.end(), second.begin(), second.end());
    f.model.PortData(second);
  }
  // Holds the test to its premise: with less data than the record buffer takes, the comparison
  // below would pass without the buffer ever filling up.
  ASSERT_GT(all.size(), stream::kPlotterCapacity.RecordBytes + 1'000'000u);
  f.model.StartPanelClick();
  std::ifstream in(f.model.LastRecording(), std::ios::binary);
  const std::string file(std::istreambuf_iterator<char>(in), {});
  const size_t head = 1 + f.model.State().HeaderLength();
  // The exact size shows bytes lost or doubled; the comparison after it shows changed or misplaced
  // ones, leaving out the 57 bytes behind the data.
  ASSERT_EQ(file.size(), head + all.size() + 57);
  EXPECT_EQ(file.compare(head, all.size(), std::string(all.begin(), all.end())), 0);
}

}  // namespace
}  // namespace kuvo::plotter
