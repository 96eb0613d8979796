// What the quality pictures share (the PSD, the PSDs over time, the day plot): their fonts,
// margins and inks, so that they read as one set, and the frame of a plot with a colour scale:
// its axes' ticks and names, the scale beside it.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "picture/axes.h"
#include "picture/canvas.h"
#include "picture/colour_scale.h"
#include "quality/ppsd.h"

namespace kuvo::quality::style {

inline constexpr double kMargin = 18;
inline constexpr double kTickLength = 6;
inline constexpr picture::Font kTitleFont{20, true}, kFont{14}, kTickFont{13};
inline constexpr picture::Colour kInk{0, 0, 0}, kSubtle{70, 70, 70};
inline constexpr picture::Colour kGrid{160, 160, 160, 110};
// A trigger marked on a trace: its on time as a line, the time to its off shaded behind the
// trace, its off time as a line where a picture shows it. Colours the traces never take.
inline constexpr picture::Colour kTriggerOn{235, 110, 0}, kTriggerOff{125, 50, 175};
inline constexpr picture::Colour kTriggerSpan{255, 190, 40, 80};
// The colour scale beside a plot.
inline constexpr double kBarWidth = 16, kBarGap = 18;

// The periods a PPSD's cells cover: each bin reaches half the way to its neighbours (the bins
// lie evenly on a log axis).
std::pair<double, double> PeriodRange(const PeriodBins& bins);

// A plot's axes with their ticks and names, and its colour scale.
struct PlotFrame {
  picture::Box Plot, Bar;
  std::vector<picture::Tick> XTicks, YTicks;
  std::function<double(double)> X, Y;
  std::string XName, YName;
  picture::ColourBar Scale;
};
// The frame drawn over what the plot holds, the x axis's name at the picture's bottom margin.
void DrawFrame(picture::Canvas& canvas, const PlotFrame& frame);

}  // namespace kuvo::quality::style
