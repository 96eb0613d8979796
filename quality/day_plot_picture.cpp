// Drawing a day plot into a raster.
#include "quality/day_plot_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "archive/utc_time.h"

namespace kuvo::quality {
namespace {

using platform::Raster;
using platform::Rgb;

// The height of the lines together: 96 lines of 12 pixels, 48 of 24, ...
constexpr int kLinesHeight = 1152;
// Margins in pixels: the left one holds the line labels, the top one the two title rows and the
// upper ticks, the bottom one the lower ticks, their numbers and the axis text.
constexpr int kLeft = 64, kRight = 24, kTop = 60, kBottom = 56;
constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kFaint{110, 110, 110};
// Dark enough to read thin, different enough to tell neighbours apart.
constexpr Rgb kLineColours[] = {{20, 20, 20}, {178, 0, 15}, {14, 1, 200}, {0, 110, 30}};

// "0.25", "20050", "1.5E+07": the scale in counts, short.
std::string CountsText(double counts) {
  char text[32];
  std::snprintf(text, sizeof text, counts >= 1e7 ? "%.3G" : counts >= 10 ? "%.0f" : "%.3g", counts);
  return text;
}

// Minutes between the ticks along the bottom.
int TickMinutes(int lineMinutes) {
  // Each step divides the line lengths it serves (10 and 15 by 1, 20 and 30 by 5, 60 by 10), so
  // the last tick falls on the line's end.
  return lineMinutes <= 15 ? 1 : lineMinutes <= 30 ? 5 : 10;
}

}  // namespace

DayPlotGeometry GeometryOf(const DayPlot& plot) {
  DayPlotGeometry g;
  g.Left = kLeft;
  g.Top = kTop;
  // Exact for each allowed line length: 144, 96, 72, 48 and 24 lines give 8, 12, 16, 24 and 48
  // pixels.
  g.Pitch = kLinesHeight / plot.Lines();
  g.Width = kLeft + plot.Columns() + kRight;
  g.Height = kTop + g.Pitch * plot.Lines() + kBottom;
  return g;
}

// The scale comes from the labels and is not worked out here; AutoScaled only changes the title.
// Lines are drawn from the top down, so where two traces overlap the lower one covers the upper.
Raster DrawDayPlot(const DayPlot& plot, const DayPlotLabels& labels) {
  const DayPlotGeometry g = GeometryOf(plot);
  Raster r(g.Width, g.Height, kWhite);
  const platform::Box area{g.Left, g.Top, plot.Columns() - 1, g.Pitch * plot.Lines()};
  // Pixels per count: 12 pixels between lines at a scale of 600 make 300 counts 6 pixels. The
  // lower limit keeps a scale of zero from dividing by zero.
  const double perCount = g.Pitch / std::max(labels.Scale, 1e-9);

  for (int line = 0; line < plot.Lines(); ++line) {
    const Rgb colour = kLineColours[line % 4];
    const double centre = g.Top + (line + 0.5) * g.Pitch;
    const double mean = plot.LineMean(line);
    // Up is positive; no further than the neighbouring lines' centres.
    auto y = [&](float v) {
      return std::clamp(centre - (v - mean) * perCount, centre - g.Pitch, centre + g.Pitch);
    };
    const std::string label = plot.LineLabel(line);
    r.Text(g.Left - 8 - Raster::TextWidth(label), static_cast<int>(centre) - 3, label, kFaint);
    // Empty again for each line, so a trace that runs on from the line above is not joined across
    // the picture.
    std::optional<int> previous;  // the last column with data on this line
    for (int column = 0; column < plot.Columns(); ++column) {
      const DayPlotColumn& c = plot.At(line, column);
      if (c.Samples == 0) continue;
      const int x = g.Left + column;
      // The previous column with data may lie further back than the next one: 1 sps gives 900
      // samples to 1200 columns of a 15-minute line, and the join bridges the empty columns
      // between samples that follow each other.
      if (c.Joined && previous) {
        r.Line(g.Left + *previous, y(plot.At(line, *previous).Last), x, y(c.First), colour, 1,
               area);
      }
      const int top = static_cast<int>(std::lround(y(c.Max)));
      const int bottom = static_cast<int>(std::lround(y(c.Min)));
      // The largest value has the smaller y, so the height is at least one pixel and a flat column
      // still shows.
      r.Fill(x, top, 1, bottom - top + 1, colour);
      previous = column;
    }
  }

  // The minutes along the bottom, the frame, the title.
  const int bottom = g.Top + g.Pitch * plot.Lines();
  const int step = TickMinutes(plot.LineMinutes());
  for (int minute = 0; minute <= plot.LineMinutes(); minute += step) {
    // Multiplied before dividing to stay exact in integers: minute 5 of 15 over 1200 columns is
    // 400 pixels from the left edge. The last minute lands one pixel past the last column.
    const int x = g.Left + minute * plot.Columns() / plot.LineMinutes();
    r.Fill(x, bottom, 1, 5, kBlack);
    r.Fill(x, g.Top - 5, 1, 5, kBlack);
    const std::string text = std::to_string(minute);
    r.Text(x - Raster::TextWidth(text) / 2, bottom + 8, text, kBlack);
  }
  const std::string axis = "MINUTES AFTER THE LINE'S START (UTC)";
  r.Text(g.Left + (plot.Columns() - Raster::TextWidth(axis)) / 2, bottom + 24, axis, kBlack);
  r.Frame({g.Left - 1, g.Top - 1, plot.Columns() + 1, g.Pitch * plot.Lines() + 2}, kFaint);

  // The first ten characters are the date. A plot that never got a day shows the date of time
  // zero.
  const std::string date = archive::IsoText(plot.Day().value_or(0), 0).substr(0, 10);
  r.Text(g.Left, 12, labels.Id + "  " + date + "  UTC", kBlack, 2);
  std::string about = labels.Filter
                          ? "BAND-PASS " + BandText(*labels.Filter) + " (BUTTERWORTH, 4TH ORDER)"
                          : "UNFILTERED";
  about += "   LINE SPACING " + CountsText(labels.Scale) + " COUNTS" +
           (labels.AutoScaled ? " (AUTO)" : "") + "   " + std::to_string(plot.LineMinutes()) +
           " MINUTES A LINE   GAPS LEFT BLANK";
  r.Text(g.Left, 36, about, kFaint);
  return r;
}

}  // namespace kuvo::quality
