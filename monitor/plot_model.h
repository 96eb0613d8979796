// The waveform plot: every channel drawn second by second into a plot window of PlotSeconds
// seconds, with its own lane and zero line, automatic scale, zoom and amplitude steps.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "monitor/canvas.h"
#include "monitor/form_state.h"
#include "stream/stream_state.h"

namespace kuvo::monitor {

// Where the window and its boot window go on a screen of a given height, and how big the plot is.
struct WindowLayout {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int ImageWidth = 0, ImageHeight = 0;
  int BootLeft = 0, BootTop = 0, BootHeight = 0, BootMemoHeight = 0;
};

// Size constants of a viewer's window.
struct PlotGeometry {
  int WindowWidth = 1023;      // at design
  int WidthMargin = 26;        // window width less the plot's
  int HeightMargin = 221;      // window height less the plot's
  int NarrowExtra = 15;        // taken off the plot's height in a narrow window
  int TallImageHeight = 577;   // on a screen taller than 795
  int SmallImageHeight = 369;  // otherwise
};

class PlotModel {
 public:
  PlotModel(stream::StreamState& state, FormState& form, Canvas& canvas, PlotGeometry geometry);
  virtual ~PlotModel() = default;

  void SetCanvas(Canvas& canvas) { canvas_ = &canvas; }
  const PlotGeometry& WindowGeometry() const { return geometry_; }
  // The controls around the plot drawn larger for a larger font (scale 1: as designed): the
  // window is as much wider, and the plot gives up the height the controls below it gain.
  void ScaleLayout(double scale);

  // Program start: lays the windows out for the screen; then the plot's initial values.
  WindowLayout SetSize(int screenHeight);
  virtual void InitParams();
  // START: the first window of the run finds its own offsets and scale.
  virtual void StartRun();
  // A second of good blocks is complete: lay out when due, then draw it.
  void SecondComplete();
  // The acquisition parameters changed during a run: the window starts again, shortened to
  // what the sample buffer holds.
  virtual void ParametersChanged();

  virtual void RecomputeLayout();
  void PlotOneSecond();

  virtual void ZoomInPanelClick();
  virtual void ZoomOutPanelClick();
  void IncAmpPanelClick();
  void DecAmpPanelClick();
  // The window's size; returns the plot area's size. A window that keeps its size keeps its plot.
  Point FormResize(int windowWidth, int windowHeight);

  // Plot state.
  int32_t PlotWidth = 997;
  int32_t PlotHeight = 577;
  int32_t MinFullWidth = 987;
  int32_t LaneHalf = 0;
  std::array<int32_t, stream::kMaxChannels> Baseline{};
  std::array<int32_t, stream::kMaxChannels> ChannelMean{};
  std::array<int32_t, stream::kMaxChannels> ScaleDivisor{1, 1, 1};
  std::array<int32_t, stream::kMaxChannels> LastY{};
  int32_t PenX = 0;
  double SamplesPerPixel = 1;
  bool Resized = false;

  // Rows of the current window that hold samples.
  int32_t RowsFilled() const;

 protected:
  // The most samples a window may hold.
  int32_t SampleLimit() const { return s_.Capacity.Samples; }
  // Offsets (and, first, the scale) from the first second of the window; divisorFactor scales
  // the divisor that makes the first second's largest excursion span the lane.
  void MeasureFirstSecond(int32_t divisorFactor);
  void ResetOffsets();
  // Offsets from the window's first second, and the scale too when divisorFactor is not 0.
  void TakeFirstSecond(int32_t divisorFactor);
  // ScreenSamples over the plot's width, at least a fifth of a sample per pixel.
  void SetSamplesPerPixel();
  // After the second just drawn: ends the window when it is full.
  virtual void EndSecond();
  // The window is full and about to restart.
  virtual void WindowFull() {}
  void ClearDrawing();
  void DrawTraces();
  // Where a sample of channel c is drawn: clipped to the plot's top and bottom.
  int TraceY(int32_t c, int32_t sample, int32_t divisor) const;

  stream::StreamState& s_;
  FormState& form_;
  Canvas* canvas_;
  PlotGeometry geometry_;
  PlotGeometry designGeometry_;  // at the design font
  bool scaleMeasured_ = false;   // the run's first scale has been found
  bool restartTraces_ = false;   // the next second's traces begin at its own first samples
  Point windowSize_{};           // the window's size when the plot was last sized
  std::vector<Point> points_;    // reused for every trace
};

}  // namespace kuvo::monitor
