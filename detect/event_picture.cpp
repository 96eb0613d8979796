// Drawing an event's picture: the layout from the measured labels, then the rows, the marks, the
// time axis.
#include "detect/event_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "archive/utc_time.h"
#include "picture/axes.h"
#include "picture/figure.h"
#include "quality/day_plot_picture.h"
#include "quality/plot_frame.h"

namespace kuvo::detect {
namespace {

using namespace quality::style;
using picture::Anchor;
using picture::Box;
using picture::Canvas;
using picture::Colour;
using picture::Point;

// Draws an event or a single trigger as one picture with a row for each channel. DrawEventPicture
// orders the rows, measures the texts on a scratch canvas to fix the geometry, chooses the time
// step, and only then makes the real canvas and paints it from back to front. The helpers before
// it word the texts, sort the rows and draw the trigger marks. Marks and time ticks get their
// positions from the same EventPictureGeometry, which is returned with the canvas so that callers
// can match times to pixels.
constexpr picture::Font kIdFont{12}, kPeakFont{11};
constexpr Colour kTrace{20, 20, 20}, kFaint{110, 110, 110}, kRule{215, 215, 215};
constexpr Colour kOtherMark{120, 120, 120}, kOtherSpan{140, 140, 140, 45};
constexpr double kPlotHeight = 720;  // the rows' height together, while they are not too thin
constexpr double kMaxRow = 120;
constexpr double kLabelGap = 8;  // between a row's labels and the row
constexpr double kLegendGap = 8;
constexpr double kNarrowest = 30;  // pixels: no time label is narrower
// Seconds between the time labels: the finest whose labels keep apart.
constexpr double kSteps[] = {0.01, 0.02, 0.05,  0.1,   0.2,   0.5,   1,      2,      5,
                             10,   15,   30,    60,    120,   300,   600,    900,    1800,
                             3600, 7200, 10800, 21600, 43200, 86400, 172800, 432000, 864000};

std::string Readable(Micros t) {
  return archive::ReadableTime(t) + " UTC";
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

std::string Title(const EventPictureLabels& l) {
  const Event& e = l.Subject;
  if (l.OfEvent) {
    const std::string sum = picture::ShortNumber(e.CoincidenceSum);
    return "Event at " + Readable(e.Time) + ", coincidence sum " + sum;
  }
  // A single trigger's picture carries it as the subject's first trigger; `at` throws if there is
  // none.
  const Trigger& t = e.Triggers.at(0);
  char peak[32];
  std::snprintf(peak, sizeof peak, "%.2f", t.Peak);
  return "Trigger on " + t.Id + " at " + Readable(t.On) + ", peak " + peak;
}

std::string About(const EventPictureLabels& l, size_t rows) {
  const Event& e = l.Subject;
  std::string about = (l.OfEvent ? "Duration " : "Length ") +
                      Seconds(static_cast<double>(e.Duration()) / archive::kMicrosPerSecond) +
                      " \u00b7 ";
  if (l.OfEvent) {
    // The second number is the rows drawn, that is, the channels with a trace in this picture.
    about += std::to_string(e.Triggers.size()) + " of " + std::to_string(rows) +
             " channels triggered \u00b7 ";
  }
  about += SettingsText(l.Settings) + "\n";
  about += l.Settings.Filter ? "Band-passed from the window's first sample" : "Unfiltered";
  about +=
      " \u00b7 each trace scaled to its largest value (right, in counts) \u00b7 gaps left blank";
  return about;
}

std::string PeakText(double reach) {
  char text[32];
  // 12345678 becomes 1.23e+07, 1234.6 becomes 1235 and 3.14159 becomes 3.14, which keeps the
  // column at the right narrow.
  std::snprintf(text, sizeof text, reach >= 1e7 ? "%.3g" : reach >= 10 ? "%.0f" : "%.3g", reach);
  return std::string("\u00b1") + text;
}

// NET.STA.LOC: the channels of one recorder stay together.
std::string StationOf(const std::string& id) {
  // Cut at the last dot: "XX.K017..DHZ" gives "XX.K017.", so an empty location keeps its dot.
  const size_t dot = id.rfind('.');
  return dot == std::string::npos ? id : id.substr(0, dot);
}

// The traces' order: stations by their first trigger's on time (the picture's own, else any),
// those without one after them by name; a station's channels by id.
std::vector<const ChannelTrace*> Ordered(const std::vector<ChannelTrace>& traces,
                                         const EventPictureLabels& l) {
  std::map<std::string, Micros> first;
  for (const std::vector<Trigger>* list : {&l.Subject.Triggers, &l.Others}) {
    for (const Trigger& t : *list) {
      const auto [at, fresh] = first.try_emplace(StationOf(t.Id), t.On);
      if (!fresh) at->second = std::min(at->second, t.On);
    }
  }
  std::vector<const ChannelTrace*> order;
  for (const ChannelTrace& t : traces) order.push_back(&t);
  // False sorts before true, so stations with a trigger come first. Those without one share the
  // time 0, which leaves the order to their names.
  const auto key = [&](const ChannelTrace* t) {
    const std::string station = StationOf(t->Id);
    const auto found = first.find(station);
    return std::make_tuple(found == first.end(), found == first.end() ? 0 : found->second, station,
                           t->Id);
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](const ChannelTrace* a, const ChannelTrace* b) { return key(a) < key(b); });
  return order;
}

std::string AxisName(const TimeWindow& w) {
  // The first ten characters of the ISO text are the date; a window that crosses midnight names
  // both days.
  const std::string from = archive::IsoText(w.From, 0).substr(0, 10);
  const std::string to = archive::IsoText(w.To, 0).substr(0, 10);
  return "Time (UTC) on " + from + (to == from ? "" : " to " + to);
}

// "12:00:05", "12:00:05.5", "12:00:05.25": the time of day, with the fraction it has.
std::string ClockLabel(Micros t) {
  const archive::CalendarTime c = archive::ToCalendar(t);
  char text[40];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", c.Hour, c.Minute, c.Second);
  std::string label = text;
  // Tried from the finest fraction down: 250000 us fails the first test, passes the second and
  // gives ".25"; 500000 reaches the third and gives ".5".
  if (c.Microsecond % 10'000 != 0) {
    std::snprintf(text, sizeof text, ".%06d", c.Microsecond);
  } else if (c.Microsecond % 100'000 != 0) {
    std::snprintf(text, sizeof text, ".%02d", c.Microsecond / 10'000);
  } else if (c.Microsecond != 0) {
    std::snprintf(text, sizeof text, ".%d", c.Microsecond / 100'000);
  } else {
    text[0] = 0;
  }
  return label + text;
}

// A trigger's marks on its row: the span behind the trace, or the on and off lines over it.
void DrawMark(Canvas& c, const EventPictureGeometry& g, int row, const Trigger& t, bool own,
              bool lines) {
  const TimeWindow& w = g.Window;
  // A trigger that only touches an edge of the window is still drawn.
  if (t.Off < w.From || t.On > w.To) return;
  const double top = g.RowTop(row), bottom = top + g.RowHeight;
  if (!lines) {
    // The span is cut to the window and made at least a pixel wide, so that a very short trigger
    // can still be seen.
    const double x0 = g.X(std::max(t.On, w.From)), x1 = g.X(std::min(t.Off, w.To));
    c.Fill({x0, top, std::max(x1 - x0, 1.0), static_cast<double>(g.RowHeight)},
           own ? kTriggerSpan : kOtherSpan);
    return;
  }
  const auto line = [&](Micros at, const picture::Pen& pen) {
    // An on or off time outside the window gets no line. Moving it to the edge would show a time
    // at which nothing happened.
    if (at < w.From || at > w.To) return;
    const Point points[] = {{g.X(at), top}, {g.X(at), bottom}};
    c.Lines(points, pen);
  };
  if (own) {
    line(t.On, {kTriggerOn, 2});
    line(t.Off, {kTriggerOff, 2});
  } else {
    line(t.On, {kOtherMark, 1.5, {4, 3}});
    line(t.Off, {kOtherMark, 1.5, {4, 3}});
  }
}

}  // namespace

// Used for the event pictures and for the day plots' marks, so a change of wording here shows in
// both.
std::string SettingsText(const TriggerSettings& s) {
  std::string text = std::string(MethodName(s.Kind)) + " STA/LTA " +
                     picture::ShortNumber(s.StaSeconds) + " s / " +
                     picture::ShortNumber(s.LtaSeconds) + " s, on " + picture::ShortNumber(s.On) +
                     ", off " + picture::ShortNumber(s.Off);
  text += s.Filter ? ", band-pass " + quality::BandText(*s.Filter) : ", unfiltered";
  return text;
}

double EventPictureGeometry::X(Micros time) const {
  // At least 1 us, so an empty window does not divide by zero. With Left 100, 1000 columns and a
  // window of 50 s, a time 10 s into it lies at 300. Times outside the window give positions
  // outside the plot.
  const double span = static_cast<double>(std::max<Micros>(Window.To - Window.From, 1));
  return Left + static_cast<double>(time - Window.From) * Columns / span;
}

EventPicture DrawEventPicture(const std::vector<ChannelTrace>& traces,
                              const EventPictureLabels& labels, picture::Format format) {
  // Pointers into `traces`, which must not change while the picture is drawn.
  const std::vector<const ChannelTrace*> rows = Ordered(traces, labels);
  EventPictureGeometry g;
  g.Window = labels.Window;
  // The first trace sets the column count for the whole picture, so the traces must all have the
  // same number of columns.
  g.Columns = traces.empty() ? EventTraces::kColumns : static_cast<int>(traces[0].Columns.size());
  for (const ChannelTrace* t : rows) g.Rows.push_back(t->Id);

  // The layout, measured on a canvas of its own before the picture's size is known.
  Canvas measure(picture::Format::kPng, 1, 1);
  double idWidth = 0, peakWidth = 0, labelHeight = measure.Measure("XX", kIdFont).H;
  for (const ChannelTrace* t : rows) {
    idWidth = std::max(idWidth, measure.Measure(t->Id, kIdFont).W);
    peakWidth = std::max(peakWidth, measure.Measure(PeakText(t->Reach), kPeakFont).W);
  }
  // Rounded up to a whole pixel; each column of a trace then takes one pixel from here on.
  g.Left = static_cast<int>(std::ceil(kMargin + idWidth + kLabelGap));
  g.Width = static_cast<int>(std::ceil(g.Left + g.Columns + kLabelGap + peakWidth + kMargin));
  // The width comes before the heights because the heading and the legend are laid out within it.
  const double headWidth = g.Width - 2 * kMargin;
  const std::string title = Title(labels), about = About(labels, rows.size());
  const double headHeight =
      picture::HeadingHeight(measure, headWidth, title, about, kTitleFont, kFont);
  std::vector<picture::LegendEntry> legend = {
      {"trigger on", {kTriggerOn, 2}, picture::kNone},
      {"trigger off", {kTriggerOff, 2}, picture::kNone},
      {"on to off", {}, kTriggerSpan},
  };
  if (!labels.Others.empty()) {
    legend.push_back({"another trigger", {kOtherMark, 1.5, {4, 3}}, picture::kNone});
  }
  double legendHeight = 0;
  // Laid out from a top of 0, so the lowest bottom edge is the legend's height.
  for (const Box& b :
       picture::LayOutLegend(measure, kMargin, 0, kMargin + headWidth, legend, kFont)) {
    legendHeight = std::max(legendHeight, b.Bottom());
  }
  g.Top = static_cast<int>(std::ceil(kMargin + headHeight + kLegendGap + legendHeight + 12));
  const double fewest = std::ceil(labelHeight + 4);
  // Six rows share 720 pixels at 120 each and twelve get 60, while two stay at 120 instead of 360.
  // With a hundred rows the share of 7 is raised to what an id needs, and the picture grows taller
  // instead. Counting at least one row avoids dividing by zero.
  g.RowHeight = static_cast<int>(
      std::clamp(std::floor(kPlotHeight / static_cast<double>(std::max<size_t>(rows.size(), 1))),
                 fewest, kMaxRow));
  const Box plot{static_cast<double>(g.Left), static_cast<double>(g.Top),
                 static_cast<double>(g.Columns),
                 static_cast<double>(g.RowHeight) * static_cast<double>(rows.size())};
  const double tickLabel = measure.Measure("00:00:00", kTickFont).H;
  const double axisName = measure.Measure("Time", kFont).H;
  g.Height = static_cast<int>(
      std::ceil(plot.Bottom() + kTickLength + 3 + tickLabel + 6 + axisName + kMargin));

  // The time labels: seconds of the window's first day, the finest step that keeps them apart.
  const TimeWindow& w = labels.Window;
  // Counted from midnight so that the steps fall on round clock times. A window from 23:59:50 to
  // 00:00:20 runs from 86390 to 86420, and the tick at 86400 is labelled 00:00:00.
  const Micros day = archive::DayStart(w.From);
  const double lo = static_cast<double>(w.From - day) / archive::kMicrosPerSecond;
  const double hi = static_cast<double>(w.To - day) / archive::kMicrosPerSecond;
  // The lower bound on the length keeps an empty window from dividing by zero.
  const double perSecond = g.Columns / std::max(hi - lo, 1e-6);
  const auto label = [&](double s) {
    return ClockLabel(day + std::llround(s * archive::kMicrosPerSecond));
  };
  // Steps whose labels would stand closer than any label is wide are not tried.
  std::vector<double> steps;
  for (double candidate : kSteps) {
    // With 1200 columns over 60 s a second is 20 pixels wide, so steps up to 1 s are left out and
    // 2 s, at 40 pixels, is the finest tried.
    if (candidate * perSecond >= kNarrowest) steps.push_back(candidate);
  }
  // When even the longest step is too narrow it is used all the same, so there is a step to choose
  // from.
  if (steps.empty()) steps.push_back(std::end(kSteps)[-1]);
  const double step =
      picture::FittingStep(measure, kTickFont, lo, hi, perSecond, false, 12, steps, label);
  const std::vector<picture::Tick> ticks = picture::LinearTicks(lo, hi, step, label);
  // Goes through the geometry's own mapping, so a tick and a trigger mark at the same time fall on
  // the same pixel.
  const auto tickX = [&](double s) {
    return g.X(day + std::llround(s * archive::kMicrosPerSecond));
  };

  // The canvas needs its final size at the start, so everything that sets the width or height is
  // settled by now.
  Canvas c(format, g.Width, g.Height);
  // The heading and the legend must be drawn with the fonts and widths they were measured with, or
  // they no longer fit the space kept above the rows.
  const double headBottom = picture::DrawHeading(c, kMargin, kMargin, headWidth, title, about,
                                                 kTitleFont, kFont, kInk, kSubtle);
  picture::DrawLegend(c, kMargin, headBottom + kLegendGap, kMargin + headWidth, legend, kFont,
                      kInk);

  // Behind the traces: the spans of the triggers, the labelled times, the rules between rows.
  c.Clip(plot);
  // Called twice: with false before the traces for the spans, with true after them for the on and
  // off lines. In each row the other triggers come first, so the picture's own lie on top.
  const auto marks = [&](bool lines) {
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
      for (const Trigger& t : labels.Others) {
        if (t.Id == rows[r]->Id) DrawMark(c, g, r, t, false, lines);
      }
      for (const Trigger& t : labels.Subject.Triggers) {
        if (t.Id == rows[r]->Id) DrawMark(c, g, r, t, true, lines);
      }
    }
  };
  marks(false);
  for (const picture::Tick& t : ticks) {
    const Point line[] = {{tickX(t.Value), plot.Y}, {tickX(t.Value), plot.Bottom()}};
    c.Lines(line, {kGrid, 1});
  }
  // Starts at the second row, as the rules only part neighbouring rows and the frame closes the
  // outside. The half pixel puts a line one pixel wide on a pixel's centre, which keeps it crisp.
  for (size_t r = 1; r < rows.size(); ++r) {
    const double y = g.RowTop(static_cast<int>(r)) + 0.5;
    const Point line[] = {{plot.X, y}, {plot.Right(), y}};
    c.Lines(line, {kRule, 1});
  }
  // The traces, each about its mean and scaled to its reach, within its row.
  std::vector<Point> trace;
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const double top = g.RowTop(r), centre = top + g.RowHeight / 2.0;
    // Leaves 1.5 pixels free above and below, so full swings of neighbouring rows do not touch.
    const double half = g.RowHeight / 2.0 - 1.5;
    // In a row of 60 pixels from 100 the centre is 130 and the half height 28.5, so 1 is drawn at
    // 101.5 and -1 at 158.5. Larger values are held at the row's edges.
    const auto y = [&](float v) { return std::clamp(centre - v * half, top, top + g.RowHeight); };
    // One vector serves all rows; without the clearing a row would draw the rows before it again.
    trace.clear();
    quality::AppendColumnTrace(rows[r]->Unpacked(), g.Left, y, trace);
    picture::Pen pen{kTrace, 1};
    pen.Sharp = true;
    c.Lines(trace, pen);
  }
  marks(true);
  // The ids, reaches and time labels stand outside the plot and would be cut off by its clip.
  c.Unclip();

  // The rows' ids and reaches, the time axis, the frame.
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const double centre = g.RowTop(r) + g.RowHeight / 2.0;
    c.Text(rows[r]->Id, {g.Left - kLabelGap, centre}, Anchor::kRight, kIdFont, kInk);
    c.Text(PeakText(rows[r]->Reach), {plot.Right() + kLabelGap, centre}, Anchor::kLeft, kPeakFont,
           kFaint);
  }
  picture::DrawTicks(c, plot, picture::Side::kBottom, ticks, tickX, kTickFont, kInk, kTickLength);
  // One pixel outside the plot on each side, so the frame does not cover the first or last column.
  c.Frame({plot.X - 1, plot.Y - 1, plot.W + 2, plot.H + 2}, {kFaint, 1});
  c.Text(AxisName(w), {plot.X + plot.W / 2, g.Height - kMargin}, Anchor::kBottom, kFont, kInk);
  return {std::move(c), g};
}

}  // namespace kuvo::detect
