// A day plot drawn as the field draws helicorders: one line per 10 to 60 minutes top to bottom,
// the line's UTC start at its left, minutes along the bottom, lines in four colours by turn, the
// stream, the date, the band and the scale in the title. Each pixel column is drawn from its
// smallest to its largest value and joined to the previous column where no gap lies between;
// a trace is clipped where it would reach past a neighbouring line's centre.
#pragma once

#include <optional>
#include <string>

#include "platform/image/raster.h"
#include "quality/bandpass.h"
#include "quality/day_plot.h"

namespace kuvo::quality {

struct DayPlotLabels {
  std::string Id;              // NET.STA.LOC.CHA
  std::optional<Band> Filter;  // as applied
  double Scale = 1;            // counts between two lines
  bool AutoScaled = false;
};

// Where the plot's lines and columns are in the picture: column c of a line at x = Left + c,
// line l centred at y = Top + (l + 0.5) * Pitch.
struct DayPlotGeometry {
  int Left = 0, Top = 0, Pitch = 0;
  int Width = 0, Height = 0;
};
DayPlotGeometry GeometryOf(const DayPlot& plot);

platform::Raster DrawDayPlot(const DayPlot& plot, const DayPlotLabels& labels);

}  // namespace kuvo::quality
