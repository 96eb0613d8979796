// Drawing a PPSD into a raster.
#include "quality/ppsd_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "archive/utc_time.h"
#include "quality/noise_models.h"

namespace kuvo::quality {
namespace {

using platform::Raster;
using platform::Rgb;

// With the margins below, the plot itself is 846 by 514 pixels.
constexpr int kWidth = 960, kHeight = 640;
constexpr int kLeft = 90, kRight = 24, kTop = 56, kBottom = 70;
constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kGrey{150, 150, 150}, kGrid{225, 225, 225};
constexpr Rgb kModel{120, 120, 120}, kMode{30, 30, 200};

// From pale blue through green and yellow to red: the share of segments in a cell.
Rgb Heat(double share) {
  static constexpr Rgb kStops[] = {
      {225, 235, 255}, {60, 110, 230}, {40, 180, 90}, {245, 220, 40}, {220, 40, 30}};
  const double at = std::clamp(share, 0.0, 1.0) * 4;
  // Five stops make four intervals. The cap at 3 lets a share of 1 use the last interval with f =
  // 1 instead of reading past the stops. A share of 0.6 gives at = 2.4, so 40 % of the way from
  // green to yellow.
  const int i = std::min(static_cast<int>(at), 3);
  const double f = at - i;
  auto mix = [&](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + (b - a) * f + 0.5); };
  return {mix(kStops[i].R, kStops[i + 1].R), mix(kStops[i].G, kStops[i + 1].G),
          mix(kStops[i].B, kStops[i + 1].B)};
}

class Axes {
 public:
  // The ends of each axis must differ, as X and Y divide by their distance, and the periods must
  // be above 0 for the logarithm.
  Axes(double shortest, double longest, double dbLow, double dbHigh)
      : x0_(std::log10(shortest)), x1_(std::log10(longest)), y0_(dbLow), y1_(dbHigh) {}
  // From 0.1 to 100 s, a period of 10 s lies two thirds along: 90 + 564 = pixel 654.
  double X(double period) const {
    return kLeft + (std::log10(period) - x0_) / (x1_ - x0_) * (kWidth - kLeft - kRight);
  }
  // Pixels count downwards, so the highest dB value is at the top margin. From -200 to -50 dB,
  // -125 falls at 56 + 257 = 313.
  double Y(double db) const { return kTop + (y1_ - db) / (y1_ - y0_) * (kHeight - kTop - kBottom); }
  static platform::Box Plot() {
    return {kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom};
  }

 private:
  double x0_, x1_, y0_, y1_;
};

// A curve given at the periods, broken where a value is missing.
template <typename ValueAt>
void Curve(Raster& r, const Axes& a, const std::vector<double>& periods, ValueAt value, Rgb colour,
           int thick = 2) {
  // The previous point, empty at the start and after a missing value, so no line bridges a gap. A
  // value with gaps on both sides draws nothing.
  std::optional<std::pair<double, double>> last;
  for (size_t i = 0; i < periods.size(); ++i) {
    const std::optional<double> v = value(i);
    if (!v) {
      last.reset();
      continue;
    }
    const double x = a.X(periods[i]), y = a.Y(*v);
    if (last) r.Line(last->first, last->second, x, y, colour, thick, a.Plot());
    last = std::pair(x, y);
  }
}

std::string PeriodText(double p) {
  char text[24];
  std::snprintf(text, sizeof text, "%g", p);
  return text;
}

}  // namespace

// Later drawing covers earlier, so the order matters: grid, histogram cells, curves, and the frame
// over their edges.
Raster DrawPpsd(const ChannelPpsd& ppsd, const std::string& id, bool acceleration) {
  Raster r(kWidth, kHeight, kWhite);
  const PeriodBins& bins = ppsd.Periods();
  const std::vector<double> db = ppsd.DbCentres();
  // The outer bins' centres are moved out by half a bin to give the axis whole bins: centres from
  // -199.5 to -50.5 make it -200 to -50.
  const double dbLow = db.front() - 0.5, dbHigh = db.back() + 0.5;
  const Axes a(bins.Centre.front(), bins.Centre.back(), dbLow, dbHigh);

  // Grid: decades of period, every 10 dB.
  const int plotBottom = kHeight - kBottom;
  // Starts at the decade at or below the shortest period, which may lie left of the plot and is
  // then skipped: 0.02 s starts at 0.01. The factor 1.0001 keeps a last decade that repeated
  // multiplication has pushed slightly too high.
  for (double p = std::pow(10, std::floor(std::log10(bins.Centre.front())));
       p <= bins.Centre.back() * 1.0001; p *= 10) {
    const double x = a.X(p);
    if (x < kLeft) continue;
    r.Fill(static_cast<int>(x), kTop, 1, plotBottom - kTop, kGrid);
    const std::string label = PeriodText(p);
    r.Text(static_cast<int>(x) - Raster::TextWidth(label, 2) / 2, plotBottom + 8, label, kBlack, 2);
  }
  for (double d = std::ceil(dbLow / 10) * 10; d <= dbHigh; d += 10) {
    const int y = static_cast<int>(a.Y(d));
    r.Fill(kLeft, y, kWidth - kLeft - kRight, 1, kGrid);
    const std::string label = PeriodText(d);
    r.Text(kLeft - 8 - Raster::TextWidth(label, 2), y - Raster::TextHeight(2) / 2, label, kBlack,
           2);
  }

  // The histogram: each period's column as wide as half the way to its neighbours.
  const double segments = static_cast<double>(std::max<int64_t>(ppsd.Segments(), 1));
  // The largest share of any cell. Colours are scaled to it, so the fullest cell is red however
  // widely the segments scatter.
  double most = 0;
  for (size_t b = 0; b < bins.Centre.size(); ++b) {
    for (int64_t n : ppsd.Histogram(b)) most = std::max(most, n / segments);
  }
  for (size_t b = 0; b < bins.Centre.size(); ++b) {
    // The geometric mean of two periods is their midpoint on the log axis. The first and last
    // columns stop at their own centres, which keeps them inside the plot.
    const double left = b == 0 ? bins.Centre[0] : std::sqrt(bins.Centre[b - 1] * bins.Centre[b]);
    const double right = b + 1 == bins.Centre.size()
                             ? bins.Centre[b]
                             : std::sqrt(bins.Centre[b] * bins.Centre[b + 1]);
    // Rounding left down and right up makes neighbouring columns meet or overlap instead of
    // leaving white stripes.
    const int x0 = static_cast<int>(a.X(left)), x1 = static_cast<int>(std::ceil(a.X(right)));
    const std::span<const int64_t> h = ppsd.Histogram(b);
    for (size_t i = 0; i < h.size(); ++i) {
      if (h[i] == 0) continue;
      const int y0 = static_cast<int>(a.Y(db[i] + 0.5)), y1 = static_cast<int>(a.Y(db[i] - 0.5));
      // A count above 0 also means that `most` is above 0. The minimum of one pixel keeps thin
      // cells visible.
      r.Fill(x0, y0, std::max(x1 - x0, 1), std::max(y1 - y0, 1), Heat(h[i] / segments / most));
    }
  }

  // The models, the percentiles and the mode.
  if (acceleration) {
    Curve(
        r, a, bins.Centre, [&](size_t i) { return Nlnm(bins.Centre[i]); }, kModel, 3);
    Curve(
        r, a, bins.Centre, [&](size_t i) { return Nhnm(bins.Centre[i]); }, kModel, 3);
  }
  // The outer percentiles come first and the mode last, so the median and the mode stay on top
  // where curves cross.
  for (double p : {10.0, 90.0}) {
    const auto v = ppsd.Percentile(p);
    Curve(
        r, a, bins.Centre, [&](size_t i) { return v[i]; }, kGrey);
  }
  const auto median = ppsd.Percentile(50);
  Curve(
      r, a, bins.Centre, [&](size_t i) { return median[i]; }, kBlack);
  const auto mode = ppsd.Mode();
  Curve(
      r, a, bins.Centre, [&](size_t i) { return mode[i]; }, kMode);

  // Frame, title, axis names, key.
  r.Frame(Axes::Plot(), kBlack);
  std::string span = "no segment";
  // Only the start is tested, so the PPSD must set the start and the end together.
  if (ppsd.FirstSegmentStart()) {
    span = archive::IsoText(*ppsd.FirstSegmentStart(), 0) + " TO " +
           archive::IsoText(*ppsd.LastSegmentEnd(), 0);
  }
  r.Text(kLeft, 12, id + "  " + span + "  " + std::to_string(ppsd.Segments()) + " SEGMENTS", kBlack,
         2);
  r.Text(kLeft, 36,
         acceleration ? "POWER, DB REL. 1 (M/S**2)**2/HZ" : "POWER, DB REL. 1 COUNT**2/HZ", kBlack,
         1);
  const std::string xName = "PERIOD (S)";
  r.Text((kLeft + kWidth - kRight - Raster::TextWidth(xName, 2)) / 2, kHeight - 30, xName, kBlack,
         2);
  // The key to the right of the unit, above the plot.
  int x = kWidth - kRight - 470;
  // Each call moves x on past its text, so the entries stand in the order of the calls. The
  // models' entry comes last and leaves no hole when it is omitted.
  auto key = [&](const char* name, Rgb colour) {
    r.Fill(x, 39, 16, 3, colour);
    x = r.Text(x + 20, 36, name, kBlack, 1) + 16;
  };
  key("10TH/90TH PERCENTILE", kGrey);
  key("MEDIAN", kBlack);
  key("MODE", kMode);
  if (acceleration) key("NLNM / NHNM", kModel);
  return r;
}

}  // namespace kuvo::quality
