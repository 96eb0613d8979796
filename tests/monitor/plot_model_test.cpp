// Plot geometry, scale, drawing of a second, zoom, amplitude and resizing.
#include "monitor/plot_model.h"

#include <gtest/gtest.h>

#include "model_fixture.h"
#include "stream/plot_window.h"

namespace kuvo::monitor {
namespace {

using testing::RecordingCanvas;

class PlotTest : public ::testing::Test {
 protected:
  void SetUpRun(int32_t channels, int32_t rate, int32_t seconds, int width = 997,
                int height = 577) {
    s.ChannelCount = channels;
    s.SampleRate = rate;
    s.ResetForRun();
    s.PlotSeconds = seconds;
    plot.PlotWidth = width;
    plot.PlotHeight = height;
    plot.StartRun();
  }
  // One second of rows, every channel with value(row).
  template <typename F>
  void FillSecond(F value, bool mark = true) {
    for (int32_t r = 0; r < s.SampleRate; ++r) {
      s.SecondMarks[s.SampleFill] = mark && r == 0;
      for (int32_t c = 0; c < s.ChannelCount; ++c) s.SampleBuffer[s.SampleFill + c] = value(r);
      s.SampleFill += s.ChannelCount;
    }
  }
  stream::StreamState s;
  FormState form;
  RecordingCanvas canvas;
  PlotModel plot{s, form, canvas, PlotGeometry{}};
};

TEST_F(PlotTest, DefaultLayout) {
  SetUpRun(3, 100, 8);
  FillSecond([](int r) { return r % 2 ? 1000 : -1000; });
  plot.RecomputeLayout();
  EXPECT_EQ(plot.LaneHalf, 96);
  EXPECT_EQ(plot.Baseline[0], 96);
  EXPECT_EQ(plot.Baseline[1], 288);
  EXPECT_EQ(plot.Baseline[2], 480);
  EXPECT_NEAR(plot.SamplesPerPixel, 800.0 / 997, 1e-12);
  EXPECT_EQ(plot.ScaleDivisor[0], 1000 / 95);
  plot.PlotOneSecond();
  EXPECT_EQ(plot.PenX, 124);  // one second spans about 125 pixels
}

TEST_F(PlotTest, HorizontalScaleIsLimitedToFivePixelsPerSample) {
  struct Case {
    int32_t rate;
    double samplesPerPixel;
  } cases[] = {{800, 800.0 / 997}, {50, 0.2}};
  for (const Case& c : cases) {
    SetUpRun(1, c.rate, 1);
    FillSecond([](int) { return 0; });
    plot.RecomputeLayout();
    EXPECT_NEAR(plot.SamplesPerPixel, c.samplesPerPixel, 1e-12);
  }
  plot.PlotOneSecond();
  EXPECT_EQ(plot.PenX, 250);
}

TEST_F(PlotTest, QuietFirstSecondAndClippedTraces) {
  SetUpRun(1, 100, 8);
  FillSecond([](int r) { return 1000 + (r % 3) - 1; });
  plot.RecomputeLayout();
  EXPECT_EQ(plot.ScaleDivisor[0], 1);  // Trunc(50 / 287) is 0, at least 1
  EXPECT_EQ(plot.ChannelMean[0], 1000);

  FillSecond([](int r) { return r < 50 ? 9'000'000 : -9'000'000; }, false);
  plot.PlotOneSecond();  // the first second
  canvas.Strokes.clear();
  plot.PlotOneSecond();
  const auto& trace = canvas.Strokes.front();
  ASSERT_EQ(trace.Colour, colours::kBlack);
  EXPECT_EQ(trace.Points[10].Y, 0);
  EXPECT_EQ(trace.Points[90].Y, 576);
}

TEST_F(PlotTest, SecondMarksAndTicks) {
  struct Case {
    int32_t seconds;
    int red, maroon;  // over the window's seconds 0..119 at most
  } cases[] = {{8, 8, 0}, {60, 6, 0}, {120, 12, 2}, {600, 0, 2}};
  for (const Case& c : cases) {
    SetUpRun(1, 50, c.seconds);
    int red = 0, maroon = 0, marks = 0;
    for (int sec = 0; sec < std::min(c.seconds, 120); ++sec) {
      FillSecond([](int) { return 0; });
      canvas.Strokes.clear();
      plot.SecondComplete();
      red += canvas.Count(colours::kRed);
      maroon += canvas.Count(colours::kMaroon);
      for (const auto& st : canvas.Strokes)
        marks +=
            st.Colour == colours::kGreen && st.Points[0].X == st.Points[1].X && st.Points[0].Y == 1;
    }
    EXPECT_EQ(red, c.red) << c.seconds;
    EXPECT_EQ(maroon, c.maroon) << c.seconds;
    EXPECT_EQ(marks, std::min(c.seconds, 120)) << c.seconds;
  }
}

TEST_F(PlotTest, ZoomSteps) {
  SetUpRun(3, 800, 8);
  for (int32_t expected : {16, 32, 32}) {
    plot.ZoomOutPanelClick();
    EXPECT_EQ(s.PlotSeconds, expected);
    EXPECT_EQ(s.PlotSecond, expected);
    EXPECT_TRUE(s.Redraw);
  }
  s.PlotSeconds = 1;
  plot.ZoomInPanelClick();
  EXPECT_EQ(s.PlotSeconds, 1);
}

TEST_F(PlotTest, SecondAfterAZoomClickEndsTheWindowWithoutReadingBeyondIt) {
  SetUpRun(3, 800, 32);  // a full buffer: 32 s x 800 x 3 = 76,800 samples
  for (int sec = 0; sec < 31; ++sec) {
    FillSecond([](int) { return 5; });
    plot.SecondComplete();
  }
  plot.ZoomInPanelClick();  // 16 s: the next second completes the window
  FillSecond([](int) { return 5; });
  canvas.Strokes.clear();
  plot.SecondComplete();
  EXPECT_EQ(canvas.Count(colours::kBlack), 0);
  EXPECT_EQ(s.PlotSecond, 0);
  EXPECT_EQ(s.SampleFill, 0);
}

TEST_F(PlotTest, FirstSecondOfAOneSecondWindowFindsTheScale) {
  SetUpRun(1, 100, 1);
  FillSecond([](int r) { return 20'000 + r * 100; });
  s.HeaderPending = false;  // the flush point of the window's only second has run
  plot.SecondComplete();
  EXPECT_NE(plot.ChannelMean[0], 0);
  EXPECT_GT(plot.ScaleDivisor[0], 1);
}

TEST_F(PlotTest, AmplitudeSteps) {
  struct Case {
    int32_t before, inc, dec;
  } cases[] = {{6, 2, 24}, {10, 2, 40}, {3, 1, 12}, {40'000, 10'000, 100'000}};
  for (const Case& c : cases) {
    plot.ScaleDivisor = {c.before, c.before, c.before};
    plot.IncAmpPanelClick();
    EXPECT_EQ(plot.ScaleDivisor[0], c.inc);
    plot.ScaleDivisor = {c.before, c.before, c.before};
    plot.DecAmpPanelClick();
    EXPECT_EQ(plot.ScaleDivisor[2], c.dec);
  }
}

TEST_F(PlotTest, ResizeClearsAndTheTracesGoOnAtTheirPlaceInTheNewSize) {
  SetUpRun(1, 100, 8);
  FillSecond([](int) { return 0; });
  plot.SecondComplete();
  // In a later window without "RST Offset" nothing else moves the trace's end.
  s.HeaderPending = false;
  s.ResetOffset = false;
  const int clears = canvas.Clears;
  EXPECT_EQ(plot.FormResize(800, 600).X, 774);
  EXPECT_EQ(plot.PlotHeight, 600 - 221 - 15);  // narrower than at start
  FillSecond([](int) { return 0; });
  canvas.Strokes.clear();
  plot.SecondComplete();
  EXPECT_EQ(canvas.Clears, clears + 1);
  auto trace = std::find_if(canvas.Strokes.begin(), canvas.Strokes.end(),
                            [](const auto& st) { return st.Colour == colours::kBlack; });
  ASSERT_NE(trace, canvas.Strokes.end());
  // The second second starts at 100 samples x 774/800 pixels, on the new zero line: no line
  // runs from where the trace ended in the old size (x 124, y 288).
  EXPECT_EQ(trace->Points.front().X, 96);
  EXPECT_EQ(trace->Points.front().Y, plot.Baseline[0]);
  EXPECT_EQ(plot.Baseline[0], (600 - 221 - 15) / 2);
  // The next second goes on from there as usual.
  const int penX = plot.PenX;
  FillSecond([](int) { return 0; });
  canvas.Strokes.clear();
  plot.SecondComplete();
  EXPECT_EQ(canvas.Strokes.front().Points.front().X, penX);
}

TEST_F(PlotTest, WindowLayoutForTheScreen) {
  WindowLayout tall = plot.SetSize(1080);
  EXPECT_EQ(tall.Height, 795);
  EXPECT_EQ(tall.ImageWidth, 997);
  EXPECT_EQ(tall.ImageHeight, 577);
  EXPECT_EQ(tall.BootMemoHeight, 761);
  // The window reporting the size it was given keeps the plot's; a new size applies the rule.
  EXPECT_EQ(plot.FormResize(1023, 795).Y, 577);
  EXPECT_EQ(plot.FormResize(1023, 796).Y, 575);
  WindowLayout small = plot.SetSize(768);
  EXPECT_EQ(small.Height, 595);
  EXPECT_EQ(small.ImageHeight, 374);
  EXPECT_EQ(small.BootLeft, 140);
}

}  // namespace
}  // namespace kuvo::monitor
