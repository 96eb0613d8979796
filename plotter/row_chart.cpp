// The plotter's row chart.
#include "plotter/row_chart.h"

#include <algorithm>
#include <cmath>

#include "plotter/plotter_texts.h"

namespace kuvo::plotter {

using namespace texts;

namespace {

// The plotter's window: a taller plot and fewer controls below it.
monitor::PlotGeometry Geometry() {
  monitor::PlotGeometry g;
  g.HeightMargin = 141;
  g.TallImageHeight = 657;
  g.SmallImageHeight = 449;
  return g;
}

}  // namespace

RowChart::RowChart(stream::StreamState& state, monitor::FormState& form, monitor::Canvas& canvas)
    : PlotModel(state, form, canvas, Geometry()) {}

void RowChart::InitParams() {
  PlotModel::InitParams();
  form_.SetCaption(kSecsLabel, std::to_string(s_.PlotSeconds));
}

void RowChart::StartRun() {
  PlotModel::StartRun();
  RowIndex = 0;
}

void RowChart::ParametersChanged() {
  PlotModel::ParametersChanged();
  RowIndex = 0;
  ShowSpan();
}

void RowChart::RecomputeLayout() {
  const int32_t ch = s_.ChannelCount;
  RowsPerLane = static_cast<int32_t>(std::nearbyint(30.0 / ch));
  LaneHalf = static_cast<int32_t>(std::trunc(double(PlotHeight) / RowsPerLane / (2 * ch)));
  for (int32_t c = 0; c < ch; ++c) {
    Baseline[c] = static_cast<int32_t>(std::nearbyint(1.5 * LaneHalf)) + (PlotHeight / ch) * c;
  }
  // ResetOffset is always on here, so every page takes new offsets.
  if (s_.HeaderPending || !scaleMeasured_) {
    MeasureFirstSecond(2);  // the first second's largest excursion spans half the row
  } else if (s_.ResetOffset) {
    ResetOffsets();
  }
  SetSamplesPerPixel();
}

void RowChart::EndSecond() {
  if (++s_.PlotSecond <= s_.PlotSeconds - 1) return;
  ++RowIndex;
  s_.PlotSecond = 0;
  for (int32_t c = 0; c < s_.ChannelCount; ++c) {
    Baseline[c] += 2 * LaneHalf;
    LastY[c] = Baseline[c];
  }
  PenX = 0;
  s_.SampleFill = 0;
  if (RowIndex > RowsPerLane - 1) {
    RowIndex = 0;
    for (int32_t c = 0; c < s_.ChannelCount; ++c) Baseline[c] = (PlotHeight / s_.ChannelCount) * c + LaneHalf;
    s_.Redraw = true;  // the next second clears the page and lays out its first rows again
  }
}

void RowChart::EndPageOnNextSecond() {
  s_.PlotSecond = s_.PlotSeconds;
  RowIndex = RowsPerLane;
  s_.Redraw = true;
}

void RowChart::ZoomInPanelClick() {
  s_.PlotSeconds = std::max(1, s_.PlotSeconds / 2);
  EndPageOnNextSecond();
  if (s_.PlotSeconds < 60) {
    form_.SetCaption(kSecNameLabel, std::string(kSeconds));
    form_.SetCaption(kSecsLabel, std::to_string(s_.PlotSeconds));
  } else {
    form_.SetCaption(kSecsLabel, std::to_string(s_.PlotSeconds / 60));  // the unit stays "min"
  }
}

void RowChart::ZoomOutPanelClick() {
  const int64_t perSecond = int64_t{s_.SampleRate} * s_.ChannelCount;
  if (s_.PlotSeconds * perSecond * 2 > SampleLimit()) {
    s_.PlotSeconds = static_cast<int32_t>(SampleLimit() / perSecond);
  } else {
    s_.PlotSeconds *= 2;
  }
  // Spans above a minute go in whole minutes.
  if (s_.PlotSeconds > 60 && s_.PlotSeconds < 100) s_.PlotSeconds = 60;
  EndPageOnNextSecond();
  ShowSpan();
}

void RowChart::ShowSpan() {
  const bool minutes = s_.PlotSeconds > 59;
  form_.SetCaption(kSecNameLabel, std::string(minutes ? kMinutes : kSeconds));
  form_.SetCaption(kSecsLabel, std::to_string(minutes ? s_.PlotSeconds / 60 : s_.PlotSeconds));
}

}  // namespace kuvo::plotter
