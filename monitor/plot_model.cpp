// Drawing the live plot, one second at a time.
#include "monitor/plot_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "common/window_fit.h"
#include "stream/block_decoder.h"
#include "stream/plot_window.h"

namespace kuvo::monitor {
namespace {

constexpr int32_t kMinDeviation = 50;  // counts; a quieter first second is not magnified more
constexpr int32_t kMaxScaleDivisor = 100'000;
constexpr double kMinSamplesPerPixel = 0.2;  // at most five pixels per sample

}  // namespace

PlotModel::PlotModel(stream::StreamState& state, FormState& form, Canvas& canvas,
                     PlotGeometry geometry)
    : s_(state), form_(form), canvas_(&canvas), geometry_(geometry), designGeometry_(geometry) {}

WindowLayout PlotModel::SetSize(int screenHeight) {
  WindowLayout layout;
  layout.Width = geometry_.WindowWidth;
  if (screenHeight > 795) {
    layout = {241, 114, geometry_.WindowWidth, 795, 0, 0, 450, 90, 795, 761};
    FormResize(layout.Width, layout.Height);
    layout.ImageHeight = geometry_.TallImageHeight;  // set after the window's height
  } else {
    layout = {1, 1, geometry_.WindowWidth, 595, 0, 0, 140, 1, 595, 561};
    // The image is sized first, so the window's height decides it through the resize rule.
    layout.ImageHeight = FormResize(layout.Width, layout.Height).Y;
  }
  layout.ImageWidth = PlotWidth;
  PlotHeight = layout.ImageHeight;
  return layout;
}

void PlotModel::ScaleLayout(double scale) {
  const PlotGeometry& design = designGeometry_;
  geometry_.WindowWidth = Scaled(design.WindowWidth, scale);
  geometry_.WidthMargin = Scaled(design.WidthMargin, scale);
  geometry_.HeightMargin = Scaled(design.HeightMargin, scale);
  const int gained = geometry_.HeightMargin - design.HeightMargin;
  geometry_.TallImageHeight = design.TallImageHeight - gained;
  geometry_.SmallImageHeight = design.SmallImageHeight - gained;
}

void PlotModel::InitParams() {
  s_.PlotSeconds = s_.Capacity.DefaultPlotSeconds;
  MinFullWidth = PlotWidth - 10;
}

void PlotModel::StartRun() {
  s_.Redraw = true;
  s_.PlotSecond = 0;
  Resized = false;
  restartTraces_ = false;
  scaleMeasured_ = false;
}

int32_t PlotModel::RowsFilled() const {
  return s_.ChannelCount > 0 ? s_.SampleFill / s_.ChannelCount : 0;
}

void PlotModel::SecondComplete() {
  if (s_.Redraw) RecomputeLayout();
  PlotOneSecond();
}

void PlotModel::ParametersChanged() {
  const int64_t perSecond = int64_t{s_.SampleRate} * s_.ChannelCount;
  if (s_.PlotSeconds * perSecond > SampleLimit()) {
    s_.PlotSeconds = static_cast<int32_t>(std::max<int64_t>(1, SampleLimit() / perSecond));
  }
  s_.PlotSecond = 0;
  s_.SampleFill = 0;
  s_.BlocksThisSecond = 0;
  s_.Redraw = true;
  scaleMeasured_ = false;
}

void PlotModel::MeasureFirstSecond(int32_t divisorFactor) {
  TakeFirstSecond(divisorFactor);
  scaleMeasured_ = true;
}

void PlotModel::ResetOffsets() {
  TakeFirstSecond(0);
}

void PlotModel::TakeFirstSecond(int32_t divisorFactor) {
  const int32_t ch = s_.ChannelCount;
  const int32_t rows = std::min(s_.SampleRate, RowsFilled());
  if (rows <= 0) return;
  const int32_t* buffer = s_.SampleBuffer.data();
  for (int32_t c = 0; c < ch; ++c) {
    int64_t sum = 0;
    for (int32_t r = 0; r < rows; ++r) sum += buffer[r * ch + c];
    ChannelMean[c] = static_cast<int32_t>(stream::DivideRoundEven(sum, rows));
    if (divisorFactor > 0) {
      int64_t maxDev = kMinDeviation;
      for (int32_t r = 0; r < rows; ++r) {
        maxDev =
            std::max<int64_t>(maxDev, std::llabs(int64_t{buffer[r * ch + c]} - ChannelMean[c]));
      }
      const double span = std::max(1, LaneHalf - 1);
      ScaleDivisor[c] =
          std::max(1, static_cast<int32_t>(std::trunc(maxDev / span * divisorFactor)));
    }
    LastY[c] =
        Baseline[c] -
        static_cast<int32_t>(std::nearbyint(double(buffer[c] - ChannelMean[c]) / ScaleDivisor[c]));
  }
}

void PlotModel::RecomputeLayout() {
  const int32_t ch = s_.ChannelCount;
  LaneHalf = PlotHeight / (2 * ch);
  for (int32_t c = 0; c < ch; ++c) Baseline[c] = LaneHalf * (2 * c + 1);
  // The first second drawn in a run always finds the scale, also when a one-second window's
  // flush point has already ended the run's first window.
  if (s_.HeaderPending || !scaleMeasured_) {
    MeasureFirstSecond(1);
  } else if (s_.ResetOffset) {
    ResetOffsets();
  }
  SetSamplesPerPixel();
}

void PlotModel::SetSamplesPerPixel() {
  int64_t screenSamples = int64_t{s_.PlotSeconds} * s_.SampleRate;
  if (screenSamples * s_.ChannelCount > SampleLimit())
    screenSamples = SampleLimit() / s_.ChannelCount;
  SamplesPerPixel = std::max(kMinSamplesPerPixel, double(screenSamples) / PlotWidth);
}

void PlotModel::ClearDrawing() {
  canvas_->Clear(colours::kWhite);
  const int right = PlotWidth - 1, bottom = PlotHeight - 1;
  const Point frame[] = {{0, 0}, {right, 0}, {right, bottom}, {0, bottom}, {0, 0}};
  canvas_->Polyline(frame, colours::kBlue);
  for (int32_t c = 0; c < s_.ChannelCount; ++c) {
    canvas_->Line({0, Baseline[c]}, {PlotWidth, Baseline[c]}, colours::kGreen);
  }
}

void PlotModel::PlotOneSecond() {
  if (s_.Redraw) {
    ClearDrawing();
    if (Resized) {
      // The traces go on at the second's place in the new size; a line from where they ended
      // in the old size would cross the plot.
      Resized = false;
      restartTraces_ = true;
    } else {
      PenX = 0;
    }
    s_.Redraw = false;
  }
  // A second that follows a zoom click belongs to no row of the new window (it would be drawn
  // beyond the right edge from rows that were never filled): it only ends the window.
  if (s_.PlotSecond < s_.PlotSeconds && RowsFilled() >= (s_.PlotSecond + 1) * s_.SampleRate) {
    DrawTraces();
  }
  EndSecond();
  canvas_->Repaint();
}

int PlotModel::TraceY(int32_t c, int32_t sample, int32_t divisor) const {
  const double v = double(int64_t{sample} - ChannelMean[c]) / divisor;
  if (v > Baseline[c]) return 0;
  return static_cast<int>(
      std::min<int64_t>(Baseline[c] - static_cast<int64_t>(std::trunc(v)), PlotHeight - 1));
}

void PlotModel::DrawTraces() {
  const int32_t ch = s_.ChannelCount;
  const int32_t rate = s_.SampleRate;
  const double pixelsPerSample = 1.0 / SamplesPerPixel;
  const int32_t* buffer = s_.SampleBuffer.data();
  const int bottom = PlotHeight - 1;
  const int64_t first =
      int64_t{s_.PlotSecond} * rate;  // rows of this second: first .. first + rate - 1
  const int lastX = static_cast<int>(std::trunc((first + rate) * pixelsPerSample));
  const bool restart = std::exchange(restartTraces_, false);
  if (restart) PenX = static_cast<int>(std::trunc(first * pixelsPerSample));
  for (int32_t c = 0; c < ch; ++c) {
    const int32_t divisor = s_.AutoScale ? ScaleDivisor[c] : ScaleDivisor[0];
    if (!canvas_->Draws()) {  // without a window only where the trace ends matters
      LastY[c] = TraceY(c, buffer[(first + rate - 1) * ch + c], divisor);
      continue;
    }
    points_.clear();
    points_.push_back({PenX, restart ? TraceY(c, buffer[first * ch + c], divisor) : LastY[c]});
    for (int64_t k = first + 1; k <= first + rate; ++k) {
      const Point p{static_cast<int>(std::trunc(k * pixelsPerSample)),
                    TraceY(c, buffer[(k - 1) * ch + c], divisor)};
      points_.push_back(p);
      if (c == 0 && s_.SecondMarks[(k - 1) * ch]) {
        canvas_->Polyline(points_, colours::kBlack);
        canvas_->Line({p.X, 1}, {p.X, bottom}, colours::kGreen);
        points_.assign(1, p);
      }
    }
    canvas_->Polyline(points_, colours::kBlack);
    LastY[c] = points_.back().Y;
  }
  PenX = lastX;

  const int32_t seconds = s_.PlotSeconds, second = s_.PlotSecond;
  if (seconds < 60 || (seconds <= 599 && second % 10 == 0)) {
    canvas_->Line({PenX, 1}, {PenX, bottom}, colours::kRed);
  }
  if (seconds > 60 && second % 60 == 0) canvas_->Line({PenX, 1}, {PenX, bottom}, colours::kMaroon);
}

void PlotModel::EndSecond() {
  if (stream::AdvancePlotSecond(s_)) {
    WindowFull();
    stream::StartNextPlotWindow(s_);
  }
}

void PlotModel::ZoomInPanelClick() {
  s_.PlotSeconds = std::max(1, s_.PlotSeconds / 2);
  s_.PlotSecond = s_.PlotSeconds;
  s_.Redraw = true;
}

void PlotModel::ZoomOutPanelClick() {
  const int64_t perSecond = int64_t{s_.SampleRate} * s_.ChannelCount;
  if (s_.PlotSeconds * perSecond * 2 > SampleLimit()) {
    s_.PlotSeconds = static_cast<int32_t>(SampleLimit() / perSecond);
  } else {
    s_.PlotSeconds *= 2;
  }
  s_.PlotSecond = s_.PlotSeconds;
  s_.Redraw = true;
}

void PlotModel::IncAmpPanelClick() {
  for (int32_t& d : ScaleDivisor)
    d = std::max<int32_t>(1, static_cast<int32_t>(stream::DivideRoundEven(d, 4)));
}

void PlotModel::DecAmpPanelClick() {
  for (int32_t& d : ScaleDivisor)
    d = static_cast<int32_t>(std::min<int64_t>(kMaxScaleDivisor, int64_t{d} * 4));
}

Point PlotModel::FormResize(int windowWidth, int windowHeight) {
  // The window system may report a size again; only a change of it lays the plot out anew, so
  // that the plot keeps the height the window's start gave it.
  if (windowSize_.X == windowWidth && windowSize_.Y == windowHeight) return {PlotWidth, PlotHeight};
  windowSize_ = {windowWidth, windowHeight};
  PlotWidth = std::max(1, windowWidth - geometry_.WidthMargin);
  PlotHeight = windowHeight - geometry_.HeightMargin;
  if (PlotWidth < MinFullWidth) PlotHeight -= geometry_.NarrowExtra;
  PlotHeight = std::max(1, PlotHeight);
  Resized = true;
  s_.Redraw = true;
  return {PlotWidth, PlotHeight};
}

}  // namespace kuvo::monitor
