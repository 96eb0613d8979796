// Drawing a day plot: the layout from the measured labels, then the traces line by line.
#include "quality/day_plot_picture.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "archive/utc_time.h"
#include "picture/axes.h"
#include "picture/figure.h"
#include "quality/plot_frame.h"

namespace kuvo::quality {
namespace {

using namespace style;
using picture::Anchor;
using picture::Box;
using picture::Canvas;
using picture::Colour;
using picture::Point;

constexpr picture::Font kLabelFont{11};
constexpr Colour kFaint{110, 110, 110};
// Dark enough to read thin, different enough to tell neighbours apart.
constexpr Colour kLineColours[] = {{20, 20, 20}, {178, 0, 15}, {14, 1, 200}, {0, 110, 30}};
// Minutes between the lines' labels: whole times, the finest that has room.
constexpr int kLabelMinutes[] = {10, 15, 20, 30, 60, 120, 180, 240, 360, 720};
constexpr int kTickSteps[] = {1, 2, 5, 10, 15, 30};
constexpr double kLabelGap = 8;  // between a line's label and the line
constexpr Micros kDayMicros = 86'400'000'000;

std::string Heading(const DayPlot& plot, const DayPlotLabels& labels) {
  return labels.Id + "   " + archive::IsoText(plot.Day().value_or(0), 0).substr(0, 10) + " (UTC)";
}

std::string About(const DayPlot& plot, const DayPlotLabels& labels,
                  const std::optional<DayPlotMarks>& marks) {
  std::string about = labels.Filter
                          ? "Band-pass " + BandText(*labels.Filter) + " (Butterworth, 4th order)"
                          : "Unfiltered";
  about += " \u00b7 line spacing " + ScaleText(labels.Scale, labels.Unit);
  if (!labels.Unit.Quantity.empty()) about += " of " + labels.Unit.Quantity;
  if (labels.AutoScaled) about += " (automatic)";
  about +=
      " \u00b7 " + std::to_string(plot.LineMinutes()) + " minutes a line \u00b7 gaps left blank";
  if (!labels.Unit.Quantity.empty()) {
    char per[32];
    std::snprintf(per, sizeof per, "%.4g", labels.Unit.CountsPerUnit);
    about += "\n" + std::string(1, static_cast<char>(std::toupper(labels.Unit.Quantity[0]))) +
             labels.Unit.Quantity.substr(1) + " in " + labels.Unit.Unit + ": counts divided by " +
             per + " counts per " + labels.Unit.Unit + " (" + labels.Unit.Source + ")";
  }
  if (marks) about += "\n" + marks->About;
  return about;
}

// The legend of the marks, when there are any to tell.
std::vector<picture::LegendEntry> MarksLegend(const std::optional<DayPlotMarks>& marks) {
  if (!marks) return {};
  return {{"trigger on", {kTriggerOn, 2}, picture::kNone}, {"on to off", {}, kTriggerSpan}};
}

constexpr double kLegendGap = 8;  // between the heading and the legend

// A mark's part on one line: from x0 to x1.
struct MarkedPiece {
  int Line = 0;
  double X0 = 0, X1 = 0;
};

// The marks' spans cut into their lines' parts (the day's only), at least a pixel wide so that a
// short trigger shows.
std::vector<MarkedPiece> Pieces(const DayPlot& plot, const DayPlotGeometry& g,
                                const DayPlotMarks& marks) {
  const Micros day = plot.Day().value_or(0);
  const Micros end = day + kDayMicros;
  std::vector<MarkedPiece> pieces;
  for (const auto& [from, to] : marks.Spans) {
    if (to < day || from >= end) continue;
    const DayPlotPlace a = PlaceOf(plot, g, std::max(from, day));
    const DayPlotPlace b = PlaceOf(plot, g, std::min(to, end - 1));
    for (int line = a.Line; line <= b.Line; ++line) {
      const double x0 = line == a.Line ? a.X : g.Left;
      const double x1 = line == b.Line ? b.X : g.Left + plot.Columns();
      pieces.push_back({line, x0, std::max(x1, x0 + 1)});
    }
  }
  return pieces;
}

// The starts of the marks that begin on the day, across their lines.
void DrawStarts(Canvas& c, const DayPlot& plot, const DayPlotGeometry& g,
                const DayPlotMarks& marks) {
  const Micros day = plot.Day().value_or(0);
  for (const auto& [from, to] : marks.Spans) {
    if (from < day || from >= day + kDayMicros) continue;
    const DayPlotPlace p = PlaceOf(plot, g, from);
    const double top = g.Top + p.Line * g.Pitch;
    const Point line[] = {{p.X, top}, {p.X, top + g.Pitch}};
    c.Lines(line, {kTriggerOn, 2});
  }
}

}  // namespace

std::string ScaleText(double value, const GroundScale& unit) {
  char text[48];
  if (unit.Quantity.empty()) {
    std::snprintf(text, sizeof text, value >= 1e7 ? "%.3g" : value >= 10 ? "%.0f" : "%.3g", value);
    return std::string(text) + " " + unit.Unit;
  }
  // A prefix that leaves one to three digits before the point.
  static constexpr std::pair<double, const char*> kPrefixes[] = {
      {1e-9, "n"}, {1e-6, "\u00b5"}, {1e-3, "m"}, {1, ""}};
  std::pair<double, const char*> prefix = kPrefixes[0];
  for (const auto& p : kPrefixes) {
    if (value >= p.first * 0.9995) prefix = p;
  }
  std::snprintf(text, sizeof text, "%.3g", value / prefix.first);
  return std::string(text) + " " + prefix.second + unit.Unit;
}

void AppendColumnTrace(std::span<const DayPlotColumn> columns, double left,
                       const std::function<double(float)>& y, std::vector<Point>& trace) {
  const size_t from = trace.size();
  bool previous = false;  // a column before this one has data
  for (size_t column = 0; column < columns.size(); ++column) {
    const DayPlotColumn& col = columns[column];
    if (col.Samples == 0) continue;
    const double x = left + static_cast<double>(column) + 0.5;
    // Joined to the last value before it (columns between without a sample of their own when
    // the rate is below one a column), or the pen lifted over a gap.
    if (!(col.Joined && previous) && trace.size() > from) trace.push_back({NAN, NAN});
    // From the first value through the extremes to the last, at least a pixel tall.
    double top = y(col.Max), bottom = y(col.Min);
    if (bottom - top < 1) {
      const double mid = (top + bottom) / 2;
      top = mid - 0.5;
      bottom = mid + 0.5;
    }
    trace.push_back({x, y(col.First)});
    trace.push_back({x, top});
    trace.push_back({x, bottom});
    trace.push_back({x, y(col.Last)});
    previous = true;
  }
}

DayPlotPlace PlaceOf(const DayPlot& plot, const DayPlotGeometry& g, Micros time) {
  const Micros lineMicros = Micros{plot.LineMinutes()} * 60'000'000;
  const Micros into = time - plot.Day().value_or(0);
  DayPlotPlace p;
  p.Line = static_cast<int>(into / lineMicros);
  p.X = g.Left + static_cast<double>(into % lineMicros) * plot.Columns() / lineMicros;
  return p;
}

DayPlotPicture DrawDayPlot(const DayPlot& plot, const DayPlotLabels& labels, picture::Format format,
                           const std::optional<DayPlotMarks>& marks) {
  // The layout, measured on a canvas of its own before the picture's size is known.
  Canvas measure(picture::Format::kPng, 1, 1);
  DayPlotGeometry g;
  g.Pitch = kDayPlotLinesHeight / plot.Lines();
  const double labelWidth = measure.Measure("00:00", kLabelFont).W;
  const double labelHeight = measure.Measure("00:00", kLabelFont).H;
  g.Left = static_cast<int>(std::ceil(kMargin + labelWidth + kLabelGap));
  g.Width = g.Left + plot.Columns() + static_cast<int>(kMargin);
  const double headWidth = g.Width - 2 * kMargin;
  const double headHeight = measure.Measure(Heading(plot, labels), kTitleFont, headWidth).H + 2 +
                            measure.Measure(About(plot, labels, marks), kFont, headWidth).H;
  const std::vector<picture::LegendEntry> legend = MarksLegend(marks);
  double legendHeight = 0;
  for (const Box& b :
       picture::LayOutLegend(measure, kMargin, 0, kMargin + headWidth, legend, kFont)) {
    legendHeight = std::max(legendHeight, kLegendGap + b.Bottom());
  }
  g.Top = static_cast<int>(std::ceil(kMargin + headHeight + legendHeight + 14));
  const double tickLabel = measure.Measure("30", kTickFont).H;
  const double axisName = measure.Measure("Minutes", kFont).H;
  const int linesBottom = g.Top + g.Pitch * plot.Lines();
  g.Height = static_cast<int>(
      std::ceil(linesBottom + kTickLength + 3 + tickLabel + 6 + axisName + kMargin));
  g.LabelEvery = plot.Lines();
  for (int minutes : kLabelMinutes) {
    const int every = minutes / plot.LineMinutes();
    if (minutes % plot.LineMinutes() == 0 && every * g.Pitch >= labelHeight + 1) {
      g.LabelEvery = every;
      break;
    }
  }
  std::vector<double> steps;
  for (int s : kTickSteps) {
    if (plot.LineMinutes() % s == 0) steps.push_back(s);
  }
  const double perMinute = static_cast<double>(plot.Columns()) / plot.LineMinutes();
  g.TickMinutes = static_cast<int>(
      picture::FittingStep(measure, kTickFont, 0, plot.LineMinutes(), perMinute, false, 10, steps));

  Canvas c(format, g.Width, g.Height);
  const double headBottom =
      picture::DrawHeading(c, kMargin, kMargin, headWidth, Heading(plot, labels),
                           About(plot, labels, marks), kTitleFont, kFont, kInk, kSubtle);
  if (!legend.empty()) {
    picture::DrawLegend(c, kMargin, headBottom + kLegendGap, kMargin + headWidth, legend, kFont,
                        kInk);
  }
  const double perValue = g.Pitch / std::max(labels.Scale, 1e-300);
  const Box lines{static_cast<double>(g.Left), static_cast<double>(g.Top),
                  static_cast<double>(plot.Columns()), static_cast<double>(g.Pitch * plot.Lines())};
  c.Clip(lines);
  // The marks' spans shaded behind the traces, and the traces there drawn in the marks' colour
  // over their own: a trigger of a few pixels stands out of a busy line.
  const std::vector<MarkedPiece> pieces =
      marks ? Pieces(plot, g, *marks) : std::vector<MarkedPiece>{};
  for (const MarkedPiece& p : pieces) {
    c.Fill({p.X0, static_cast<double>(g.Top + p.Line * g.Pitch), p.X1 - p.X0,
            static_cast<double>(g.Pitch)},
           kTriggerSpan);
  }
  std::vector<Point> trace;
  for (int line = 0; line < plot.Lines(); ++line) {
    const double centre = g.Top + (line + 0.5) * g.Pitch;
    const double mean = plot.LineMean(line);
    // Up is positive; no further than the neighbouring lines' centres.
    auto y = [&](float v) {
      return std::clamp(centre - (v - mean) * perValue, centre - g.Pitch, centre + g.Pitch);
    };
    trace.clear();
    AppendColumnTrace(plot.Line(line), g.Left, y, trace);
    picture::Pen pen{kLineColours[line % 4], 1};
    pen.Sharp = true;
    c.Lines(trace, pen);
    for (const MarkedPiece& p : pieces) {
      if (p.Line != line) continue;
      const int first =
          std::clamp(static_cast<int>(std::floor(p.X0 - g.Left)), 0, plot.Columns() - 1);
      const int last =
          std::clamp(static_cast<int>(std::ceil(p.X1 - g.Left)) - 1, first, plot.Columns() - 1);
      std::vector<Point> part;
      AppendColumnTrace(plot.Line(line).subspan(first, last - first + 1), g.Left + first, y, part);
      pen.Ink = kTriggerOn;
      c.Lines(part, pen);
    }
  }
  if (marks) DrawStarts(c, plot, g, *marks);
  c.Unclip();

  // The lines' starts, the minutes along the bottom (ticks at the top too), the frame.
  for (int line = 0; line < plot.Lines(); line += g.LabelEvery) {
    c.Text(plot.LineLabel(line), {g.Left - kLabelGap, g.Top + (line + 0.5) * g.Pitch},
           Anchor::kRight, kLabelFont, kFaint);
  }
  std::vector<picture::Tick> ticks;
  for (int minute = 0; minute <= plot.LineMinutes(); ++minute) {
    if (minute % g.TickMinutes == 0) {
      ticks.push_back({static_cast<double>(minute), std::to_string(minute)});
    } else if (plot.LineMinutes() <= 30) {
      ticks.push_back({static_cast<double>(minute), ""});
    }
  }
  auto x = [&](double minute) { return lines.X + minute * perMinute; };
  picture::DrawTicks(c, lines, picture::Side::kBottom, ticks, x, kTickFont, kInk, kTickLength);
  for (const picture::Tick& t : ticks) {
    const double length = t.Label.empty() ? kTickLength / 2 : kTickLength;
    const Point tick[] = {{x(t.Value), lines.Y - length}, {x(t.Value), lines.Y}};
    c.Lines(tick, {kInk, 1});
  }
  c.Frame({lines.X - 1, lines.Y - 1, lines.W + 2, lines.H + 2}, {kFaint, 1});
  c.Text("Minutes after the line's start (UTC)", {lines.X + lines.W / 2, g.Height - kMargin},
         Anchor::kBottom, kFont, kInk);
  return {std::move(c), g};
}

}  // namespace kuvo::quality
