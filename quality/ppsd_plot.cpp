// Drawing a PPSD: the layout from the measured labels, then the histogram, the curves and the
// axes.
#include "quality/ppsd_plot.h"

#include <cmath>
#include <vector>

#include "archive/utc_time.h"
#include "picture/axes.h"
#include "picture/colour_scale.h"
#include "picture/figure.h"
#include "quality/noise_models.h"
#include "quality/plot_frame.h"

namespace kuvo::quality {
namespace {

using picture::Box;
using picture::Canvas;
using picture::Colour;
using picture::Pen;
using picture::Point;
using picture::Side;

using namespace style;

constexpr double kWidth = 1100, kHeight = 780;
constexpr Colour kModelGrey{100, 100, 100}, kMeanRed{214, 39, 40};

// The legend entries and the curves take these same pens, so a change of colour or dash here
// reaches both and the legend stays true.
const Pen kModePen{kInk, 2, {}, 1.2};
const Pen kMeanPen{kMeanRed, 2, {}, 1.2};
const Pen kPercentilePen{kInk, 1.5, {6, 4}, 1.2};
const Pen kNlnmPen{kModelGrey, 2.5};
const Pen kNhnmPen{kModelGrey, 2.5, {10, 5}};

// "2026-12-15 12:00" (seconds only when there are some).
std::string UtcText(Micros t) {
  // The edits below count on this fixed layout: index 10 is the T, and the last character is the
  // Z.
  std::string s = archive::IsoText(t, 0);  // 2026-12-15T12:00:00Z
  s[10] = ' ';
  s.pop_back();
  // By now the text ends in its seconds: "12:00:00" is cut to "12:00", while "12:00:30" stays
  // whole.
  if (s.compare(s.size() - 3, 3, ":00") == 0) s.resize(s.size() - 3);
  return s;
}

// The values along the periods as a line, lifted where one is missing.
std::vector<Point> Curve(const std::vector<double>& periods,
                         const std::vector<std::optional<double>>& values, auto x, auto y) {
  std::vector<Point> points;
  for (size_t i = 0; i < periods.size() && i < values.size(); ++i) {
    // A missing value becomes a NaN point instead of being skipped; leaving it out would join its
    // neighbours with a line across the gap.
    points.push_back(values[i] ? Point{x(periods[i]), y(*values[i])} : Point{NAN, NAN});
  }
  return points;
}

}  // namespace

// The flag picks the wording only and converts nothing, so it must agree with the unit the PSD was
// accumulated in. The spectrogram names its colour bar with the same text.
std::string PowerAxisName(bool acceleration) {
  return acceleration ? "Amplitude [dB rel. 1 (m/s\u00b2)\u00b2/Hz]"
                      : "Amplitude [dB rel. 1 count\u00b2/Hz]";
}

std::string SegmentSpanText(const ChannelPpsd& ppsd) {
  // This one test guards both dereferences below: the last segment's end is taken to exist
  // whenever the first one's start does.
  if (!ppsd.FirstSegmentStart()) return "No segment: no hour without a gap";
  const int64_t n = ppsd.Segments();
  return UtcText(*ppsd.FirstSegmentStart()) + " to " + UtcText(*ppsd.LastSegmentEnd()) + " UTC, " +
         std::to_string(n) + (n == 1 ? " one-hour segment" : " one-hour segments");
}

// The layout is worked out from the outside in, and the order matters: the period labels fix the
// bottom edge, the height then fixes the dB step, the dB labels' width fixes the left edge, and
// the colour bar's labels fix the right. Only then can the plot's box and the two mappings from
// values to positions exist. With no segments the axes, legend and empty histogram are still
// drawn.
PlotPicture DrawPpsd(const ChannelPpsd& ppsd, const std::string& id, bool acceleration,
                     picture::Format format) {
  Canvas c(format, kWidth, kHeight);
  const PeriodBins& bins = ppsd.Periods();
  const std::vector<double> db = ppsd.DbCentres();
  const size_t periods = bins.Centre.size();
  const auto [shortest, longest] = PeriodRange(bins);
  // The axis runs to the outer edges of the 1 dB cells, half a dB beyond their centres: centres
  // from -199.5 to -50.5 give an axis from -200 to -50. There must be at least one centre.
  const double dbLow = db.front() - 0.5, dbHigh = db.back() + 0.5;

  // The heading and the legend, then the plot between the axes' labels.
  double y = picture::DrawHeading(c, kMargin, kMargin, kWidth - 2 * kMargin, id,
                                  SegmentSpanText(ppsd), kTitleFont, kFont, kInk, kSubtle);
  std::vector<picture::LegendEntry> legend = {
      {"Mode", kModePen}, {"Mean", kMeanPen}, {"10th, 50th and 90th percentile", kPercentilePen}};
  if (acceleration) {
    legend.push_back({"NLNM (Peterson)", kNlnmPen});
    legend.push_back({"NHNM (Peterson)", kNhnmPen});
  }
  y = picture::DrawLegend(c, kMargin, y + 10, kWidth - kMargin, legend, kFont, kInk);

  const std::string xName = "Period [s]", yName = PowerAxisName(acceleration);
  const std::vector<picture::Tick> xTicks = picture::LogTicks(shortest, longest);
  const double top = y + 14;
  const double bottom = kHeight - kMargin - c.Measure(xName, kFont).H - 4 -
                        picture::LabelDepth(c, xTicks, kTickFont, Side::kBottom, kTickLength);
  // The scale handed over is picture units per dB: 600 units for 150 dB make 4 per dB, so a 10 dB
  // step would put labels 40 units apart.
  const double dbStep = picture::FittingStep(
      c, kTickFont, dbLow, dbHigh, (bottom - top) / (dbHigh - dbLow), true, 6, {10, 20, 50});
  const std::vector<picture::Tick> yTicks = picture::LinearTicks(dbLow, dbHigh, dbStep);
  const double left = kMargin + c.Measure(yName, kFont).H + 6 +
                      picture::LabelDepth(c, yTicks, kTickFont, Side::kLeft, kTickLength);
  picture::ColourBar bar{0, kPpsdTopPercent, {}, "Probability [%]"};
  bar.Ticks = picture::LinearTicks(
      0, kPpsdTopPercent,
      picture::FittingStep(c, kTickFont, 0, kPpsdTopPercent, (bottom - top) / kPpsdTopPercent, true,
                           6, {5, 10}));
  // Counted back from the picture's right edge: the margin, the bar's labels, the bar itself, then
  // the gap between bar and plot.
  const double right =
      kWidth - kMargin - picture::ColourBarDepth(c, bar, kTickFont) - kBarWidth - kBarGap;
  const Box plot{left, top, right - left, bottom - top};
  const Box barBox{right + kBarGap, top, kBarWidth, plot.H};

  const double lx0 = std::log10(shortest), lx1 = std::log10(longest);
  // Equal ratios of period take equal widths: from 0.01 s to 100 s, a period of 1 s lies exactly
  // halfway.
  auto x = [&](double period) {
    return plot.X + (std::log10(period) - lx0) / (lx1 - lx0) * plot.W;
  };
  // Positions grow downwards, so the highest level maps to the plot's top edge.
  auto yOf = [&](double value) { return plot.Y + (dbHigh - value) / (dbHigh - dbLow) * plot.H; };

  // The histogram: the share of the segments in each cell, empty cells left white.
  const double segments = static_cast<double>(std::max<int64_t>(ppsd.Segments(), 1));
  picture::Cells cells{static_cast<int>(periods), static_cast<int>(db.size()), {}};
  cells.Colours.assign(periods * db.size(), picture::kNone);
  for (size_t b = 0; b < periods; ++b) {
    const std::span<const int64_t> h = ppsd.Histogram(b);
    for (size_t i = 0; i < h.size(); ++i) {
      if (h[i] == 0) continue;
      const double percent = 100 * h[i] / segments;
      // Row 0 is the top while the histogram starts at the lowest level, hence the flip: of 150
      // levels, index 0 goes to row 149. A count of 3 in 20 segments is 15 %, half of the 30 %
      // scale, and takes the middle colour.
      cells.At(static_cast<int>(b), static_cast<int>(db.size() - 1 - i)) =
          picture::Viridis(percent / kPpsdTopPercent);
    }
  }
  c.Draw(cells, plot);

  // The grid over it, faint; the curves on top.
  c.Clip(plot);
  for (const picture::Tick& t : xTicks) {
    // Ticks without a label get no grid line, which keeps the log axis from filling with lines.
    if (t.Label.empty()) continue;
    const Point line[] = {{x(t.Value), plot.Y}, {x(t.Value), plot.Bottom()}};
    c.Lines(line, {kGrid, 1});
  }
  for (const picture::Tick& t : yTicks) {
    const Point line[] = {{plot.X, yOf(t.Value)}, {plot.Right(), yOf(t.Value)}};
    c.Lines(line, {kGrid, 1});
  }
  if (acceleration) {
    // The models at many periods, so their corners stay sharp.
    constexpr int kSteps = 400;
    std::vector<double> at;
    std::vector<std::optional<double>> low, high;
    for (int i = 0; i <= kSteps; ++i) {
      // Equal steps in log period, 401 points with both ends included. Where a model gives no
      // value, its curve is lifted.
      at.push_back(std::pow(10, lx0 + (lx1 - lx0) * i / kSteps));
      low.push_back(Nlnm(at.back()));
      high.push_back(Nhnm(at.back()));
    }
    c.Lines(Curve(at, low, x, yOf), kNlnmPen);
    c.Lines(Curve(at, high, x, yOf), kNhnmPen);
  }
  // What is drawn later lies on top: the percentiles cover the noise models, the mean covers them,
  // and the mode covers everything.
  for (double p : {10.0, 50.0, 90.0})
    c.Lines(Curve(bins.Centre, ppsd.Percentile(p), x, yOf), kPercentilePen);
  c.Lines(Curve(bins.Centre, ppsd.Mean(), x, yOf), kMeanPen);
  c.Lines(Curve(bins.Centre, ppsd.Mode(), x, yOf), kModePen);
  // The clip has to end before the frame is drawn, as the labels and the colour bar lie outside
  // the plot's box.
  c.Unclip();

  // The axes, the colour scale and the axes' names.
  DrawFrame(c, {plot, barBox, xTicks, yTicks, x, yOf, xName, yName, bar});
  return {std::move(c), plot, barBox};
}

}  // namespace kuvo::quality
