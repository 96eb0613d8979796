// A day plot drawn as the field draws helicorders: one line per 10 to 60 minutes top to bottom,
// the UTC start of the lines at their left (every line's where they have room, else every
// second, third, ... at whole times), minutes along the bottom at a step whose labels keep
// apart, lines in four colours by turn, the stream, the date, the band and the scale in the
// heading. Each pixel column is drawn from its smallest to its largest value and joined to the
// previous column where no gap lies between; a trace is clipped where it would reach past a
// neighbouring line's centre.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "picture/canvas.h"
#include "quality/bandpass.h"
#include "quality/day_plot.h"
#include "quality/day_plot_input.h"

namespace kuvo::quality {

// Spans of time marked on the lines (the triggers found): each start marked across its line,
// the span shaded behind the trace to its end, onto the next lines where it runs on.
struct DayPlotMarks {
  std::vector<std::pair<Micros, Micros>> Spans;  // start and end, as on the day or beyond it
  std::string About;                             // what they are, for the heading
};

struct DayPlotLabels {
  std::string Id;              // NET.STA.LOC.CHA
  std::optional<Band> Filter;  // as applied
  double Scale = 1;            // between two lines, in the unit of Unit
  bool AutoScaled = false;
  GroundScale Unit;  // counts, or the ground motion the values are in
};

// Where the plot's lines and columns are in the picture: column c of a line at x = Left + c,
// line l centred at y = Top + (l + 0.5) * Pitch. A line's start is labelled every LabelEvery
// lines, the minutes along the bottom every TickMinutes.
struct DayPlotGeometry {
  int Left = 0, Top = 0, Pitch = 0;
  int Width = 0, Height = 0;
  int LabelEvery = 1, TickMinutes = 1;
};

// Where a time of the plot's day lies: its line, and its x along the line (the line's start at
// Left, its end at Left + Columns).
struct DayPlotPlace {
  int Line = 0;
  double X = 0;
};
DayPlotPlace PlaceOf(const DayPlot& plot, const DayPlotGeometry& g, Micros time);

// The lines' height together (144 lines of 10 pixels, 96 of 15, ..., 24 of 60).
inline constexpr int kDayPlotLinesHeight = 1440;

struct DayPlotPicture {
  picture::Canvas Canvas;
  DayPlotGeometry Geometry;
};

// With `marks`, they are drawn on the lines, told in the heading and shown in a legend under it.
DayPlotPicture DrawDayPlot(const DayPlot& plot, const DayPlotLabels& labels, picture::Format format,
                           const std::optional<DayPlotMarks>& marks = std::nullopt);

// A trace of min/max columns as a line through points, column c at x = left + c + 0.5: each
// column from its first value through its extremes (at least a pixel tall) to its last, joined
// to the column before it with a sample unless a gap lies between (the pen lifted). `y` gives a
// value's height. Appended to `trace`.
void AppendColumnTrace(std::span<const DayPlotColumn> columns, double left,
                       const std::function<double(float)>& y, std::vector<picture::Point>& trace);

// "1947 counts", "2.31 µm/s": a value of the unit, short.
std::string ScaleText(double value, const GroundScale& unit);

}  // namespace kuvo::quality
