// Drawing the segments' PSDs over time.
#include "quality/ppsd_spectrogram.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numeric>

#include "picture/axes.h"
#include "picture/colour_scale.h"
#include "picture/figure.h"
#include "quality/plot_frame.h"

namespace kuvo::quality {
namespace {

using namespace style;
using picture::Box;
using picture::Canvas;
using picture::Side;

constexpr double kWidth = 1100, kHeight = 700;
// Time steps of the labelled ticks, in seconds: from ten minutes to a year.
const std::vector<double> kTimeSteps = {600,     1200,    1800,    3600,    7200,     10800,
                                        21600,   43200,   86400,   172800,  432000,   604800,
                                        1209600, 2419200, 4838400, 7862400, 15724800, 31449600};
// At most this many columns of cells, whatever the time span.
constexpr int kMostColumns = 4000;

// "06:00" within a day, a day's start by its date.
std::string TimeLabel(double seconds) {
  // Tick values are fractional seconds; rounding keeps one that falls a hair short of 06:00 from
  // being labelled 05:59.
  const std::time_t t = static_cast<std::time_t>(std::llround(seconds));
  std::tm utc{};
  gmtime_r(&t, &utc);
  char date[16], time[8];
  std::strftime(date, sizeof date, "%Y-%m-%d", &utc);
  std::strftime(time, sizeof time, "%H:%M", &utc);
  return utc.tm_hour == 0 && utc.tm_min == 0 ? date : time;
}

}  // namespace

std::pair<double, double> SpectrogramRange(std::span<const SegmentPsd> segments) {
  std::vector<float> values;
  for (const SegmentPsd& s : segments) {
    for (float v : s.Db) {
      // NaN has no place in an ordering, so it must be gone before nth_element runs.
      if (std::isfinite(v)) values.push_back(v);
    }
  }
  if (values.empty()) return {-200, -50};
  auto at = [&](double share) {
    // Each call reorders the values but keeps them all, so the second call is unaffected by the
    // first. Of 200 values, the shares 0.01 and 0.99 pick indices 2 and 198.
    const size_t i = std::min(values.size() - 1, static_cast<size_t>(share * values.size()));
    std::nth_element(values.begin(), values.begin() + i, values.end());
    return static_cast<double>(values[i]);
  };
  double low = std::floor(at(0.01) / 5) * 5, high = std::ceil(at(0.99) / 5) * 5;
  // Nearly constant data would give a range of 0 or 5 dB; it becomes 15 dB, as -120 to -115 turns
  // into -125 to -110. The callers' divisions by the range therefore never meet zero.
  if (high - low < 10) {
    low -= 5;
    high = low + 15;
  }
  return {low, high};
}

// The cells come from `segments`, while `ppsd` supplies the period bins and the heading, so each
// segment's Db must be indexed by the same bins. `stepSeconds` is the time each segment fills on
// the axis.
PlotPicture DrawSpectrogram(const ChannelPpsd& ppsd, std::span<const SegmentPsd> segments,
                            double stepSeconds, const std::string& id, bool acceleration,
                            picture::Format format) {
  Canvas c(format, kWidth, kHeight);
  const PeriodBins& bins = ppsd.Periods();
  const size_t periods = bins.Centre.size();
  const auto [shortest, longest] = PeriodRange(bins);
  // The segments may come in any order and are read-only, so their indices are sorted instead.
  // Equal starts keep their given order.
  std::vector<size_t> order(segments.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return segments[a].Start < segments[b].Start; });

  const double y0 = picture::DrawHeading(c, kMargin, kMargin, kWidth - 2 * kMargin, id,
                                         "PSDs over time: " + SegmentSpanText(ppsd), kTitleFont,
                                         kFont, kInk, kSubtle);
  const auto [dbLow, dbHigh] = SpectrogramRange(segments);
  const std::string xName = "Time [UTC]", yName = "Period [s]";
  const std::vector<picture::Tick> yTicks = picture::LogTicks(shortest, longest);
  const double top = y0 + 14;
  const double left = kMargin + c.Measure(yName, kFont).H + 6 +
                      picture::LabelDepth(c, yTicks, kTickFont, Side::kLeft, kTickLength);
  picture::ColourBar bar{dbLow, dbHigh, {}, PowerAxisName(acceleration)};
  // The bar's labels do not depend on its height: a first guess of it chooses their step.
  const double guessHeight = kHeight - top - 80;
  bar.Ticks = picture::LinearTicks(
      dbLow, dbHigh,
      picture::FittingStep(c, kTickFont, dbLow, dbHigh, guessHeight / (dbHigh - dbLow), true, 6,
                           {5, 10, 20, 50}));
  const double right =
      kWidth - kMargin - picture::ColourBarDepth(c, bar, kTickFont) - kBarWidth - kBarGap;

  // Time from the first segment's start to the last one's step.
  const double t0 = segments.empty() ? 0 : segments[order.front()].Start / 1e6;
  // The last segment needs its own step of width after its start. Without segments the axis spans
  // one step from zero.
  const double t1 =
      segments.empty() ? stepSeconds : segments[order.back()].Start / 1e6 + stepSeconds;
  const double span = std::max(t1 - t0, 1.0);
  // The width must be settled before the time labels can be chosen, and their depth in turn sets
  // the bottom edge. That is why the bar's ticks above had to do with a guessed height.
  const double timeStep = picture::FittingStep(c, kTickFont, t0, t1, (right - left) / span, false,
                                               12, kTimeSteps, TimeLabel);
  // Without a segment there is no time to tell.
  const std::vector<picture::Tick> xTicks = segments.empty()
                                                ? std::vector<picture::Tick>{}
                                                : picture::LinearTicks(t0, t1, timeStep, TimeLabel);
  const double bottom = kHeight - kMargin - c.Measure(xName, kFont).H - 4 -
                        picture::LabelDepth(c, xTicks, kTickFont, Side::kBottom, kTickLength);
  const Box plot{left, top, right - left, bottom - top};
  const Box barBox{right + kBarGap, top, kBarWidth, plot.H};
  auto x = [&](double seconds) { return plot.X + (seconds - t0) / span * plot.W; };
  const double lx0 = std::log10(shortest), lx1 = std::log10(longest);
  // Long periods lie at the top, short ones at the bottom.
  auto y = [&](double period) {
    return plot.Bottom() - (std::log10(period) - lx0) / (lx1 - lx0) * plot.H;
  };

  // Columns of a fixed time each: a sixth of a step (so a segment after a gap, which starts
  // off the half-hour grid, is placed within five minutes), fewer for a long span.
  const double resolution = std::max(stepSeconds / 6, span / kMostColumns);
  // With a step of 1800 s a column is 300 s, so one day takes 288 columns. Thirty days would need
  // 8640, so the columns widen to 648 s and number 4000.
  const int columns = std::max(1, static_cast<int>(std::ceil(span / resolution)));
  picture::Cells cells{columns, static_cast<int>(periods), {}};
  cells.Colours.assign(static_cast<size_t>(columns) * periods, picture::kNone);
  for (size_t i : order) {
    const SegmentPsd& s = segments[i];
    const double from = (s.Start / 1e6 - t0) / resolution;
    const int first = std::clamp(static_cast<int>(std::lround(from)), 0, columns - 1);
    // A segment starting 1000 s in, with 300 s columns, fills columns 3 to 8. Each segment keeps
    // at least one column, even when a column is longer than its step. As `first` is at most
    // columns - 1, the clamp's bounds stay in order.
    const int last = std::clamp(static_cast<int>(std::lround(from + stepSeconds / resolution)),
                                first + 1, columns);
    for (size_t b = 0; b < periods && b < s.Db.size(); ++b) {
      if (!std::isfinite(s.Db[b])) continue;
      // Values outside the percentile range give shares below 0 or above 1 here.
      const picture::Colour colour = picture::Viridis((s.Db[b] - dbLow) / (dbHigh - dbLow));
      for (int col = first; col < last; ++col)
        cells.At(col, static_cast<int>(periods - 1 - b)) = colour;
    }
  }
  c.Clip(plot);
  // Rounding the column count up can make the cells reach past the time span: 1000 s in 300 s
  // columns is 4 columns, or 1200 s. They are drawn that much wider, to stay in line with the time
  // axis, and the clip cuts off the excess.
  c.Draw(cells, {plot.X, plot.Y, columns * resolution / span * plot.W, plot.H});
  c.Unclip();

  DrawFrame(c, {plot, barBox, xTicks, yTicks, x, y, xName, yName, bar});
  return {std::move(c), plot, barBox};
}

}  // namespace kuvo::quality
