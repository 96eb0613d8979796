// Ticks, their spacing and their labels.
#include "picture/axes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kuvo::picture {
namespace {

// A label's box when anchored for its side at `p`.
Box LabelBox(const Canvas& canvas, const Box& plot, Side side, double p, const std::string& text,
             const Font& font, double tickLength, Anchor& anchor, Point& at) {
  // Measure gives the size only; each case below sets X and Y so that the box lies where
  // Canvas::Text puts the label for the same `at` and `anchor`.
  Box b = canvas.Measure(text, font);
  switch (side) {
    case Side::kBottom:
      anchor = Anchor::kTop;
      // LabelDepth counts the same gaps, 3 pixels below a plot and 4 beside it, so change them
      // together.
      at = {p, plot.Bottom() + tickLength + 3};
      b.X = at.X - b.W / 2;
      b.Y = at.Y;
      break;
    case Side::kLeft:
      anchor = Anchor::kRight;
      at = {plot.X - tickLength - 4, p};
      b.X = at.X - b.W;
      b.Y = at.Y - b.H / 2;
      break;
    case Side::kRight:
      anchor = Anchor::kLeft;
      at = {plot.Right() + tickLength + 4, p};
      b.X = at.X;
      b.Y = at.Y - b.H / 2;
      break;
  }
  return b;
}

}  // namespace

std::string ShortNumber(double value) {
  if (std::abs(value) < 1e-12) value = 0;
  char text[32];
  // "%g" keeps six significant digits and drops trailing zeros: 0.30000000000000004 gives "0.3",
  // 1000000 gives "1e+06".
  std::snprintf(text, sizeof text, "%g", value);
  std::string s = text;
  // The typographic minus, as a printed figure has it.
  if (!s.empty() && s[0] == '-') s.replace(0, 1, "\u2212");
  // std::stod cannot read this minus sign, so LogTicks and FittingStep, which turn the text back
  // into a number, pass positive values only.
  return s;
}

std::vector<Tick> LogTicks(double lo, double hi) {
  std::vector<Tick> ticks;
  // Written as negations so that a NaN limit also gives no ticks.
  if (!(lo > 0) || !(hi > lo)) return ticks;
  // Starts with the decade at or below lo: for 0.5 to 20 the decades are 0.1, 1 and 10, and the
  // ticks 0.5 to 0.9, 1 to 10 and 20, with 1 and 10 labelled.
  for (double decade = std::pow(10, std::floor(std::log10(lo))); decade <= hi * (1 + 1e-9);
       decade *= 10) {
    // Decades are made by multiplying, so round them to their printed value.
    const double d = std::stod(ShortNumber(decade));
    for (int k = 1; k < 10; ++k) {
      const double v = d * k;
      if (v < lo * (1 - 1e-9) || v > hi * (1 + 1e-9)) continue;
      ticks.push_back({v, k == 1 ? ShortNumber(v) : std::string()});
    }
  }
  return ticks;
}

std::vector<Tick> LinearTicks(double lo, double hi, double step,
                              const std::function<std::string(double)>& label) {
  std::vector<Tick> ticks;
  if (!(step > 0) || !(hi >= lo)) return ticks;
  // Each value is a whole number of steps, not a running sum, so rounding errors do not add up.
  // The margin keeps a tick on the limit: 3 * 0.1 is slightly above 0.3.
  for (double n = std::ceil(lo / step - 1e-9); n * step <= hi + 1e-9 * step; n += 1) {
    // std::ceil(-0.4) is -0.0; the label function gets a plain 0 instead.
    const double v = std::abs(n) < 0.5 ? 0 : n * step;
    ticks.push_back({v, label ? label(v) : ShortNumber(v)});
  }
  return ticks;
}

double FittingStep(const Canvas& canvas, const Font& font, double lo, double hi,
                   double pixelsPerUnit, bool vertical, double gap, std::vector<double> steps,
                   const std::function<std::string(double)>& label) {
  const double range = std::max(hi - lo, 1e-12);
  if (steps.empty()) {
    for (double p = std::pow(10, std::floor(std::log10(range)) - 3); p <= range * 10; p *= 10) {
      for (double m : {1.0, 2.0, 5.0}) steps.push_back(std::stod(ShortNumber(m * p)));
    }
  }
  // The first step that fits wins, so `steps` must ascend. A step with fewer than two ticks has no
  // neighbours to compare and fits at once.
  for (double step : steps) {
    const std::vector<Tick> ticks = LinearTicks(lo, hi, step, label);
    bool fits = true;
    for (size_t i = 1; i < ticks.size() && fits; ++i) {
      const Box a = canvas.Measure(ticks[i - 1].Label, font);
      const Box b = canvas.Measure(ticks[i].Label, font);
      // Labels are centred on their ticks, so half of each lies between two. Widths 20 and 30 with
      // a gap of 8 need 33 pixels: at 6 pixels per unit a step of 5 (30) fails and 10 (60) fits.
      const double need = vertical ? (a.H + b.H) / 2 : (a.W + b.W) / 2;
      fits = need + gap <= step * pixelsPerUnit;
    }
    if (fits) return step;
  }
  return steps.back();
}

double LabelDepth(const Canvas& canvas, std::span<const Tick> ticks, const Font& font, Side side,
                  double tickLength) {
  double depth = 0;
  for (const Tick& t : ticks) {
    if (t.Label.empty()) continue;
    const Box b = canvas.Measure(t.Label, font);
    depth = std::max(depth, side == Side::kBottom ? b.H : b.W);
  }
  return tickLength + (side == Side::kBottom ? 3 : 4) + depth;
}

std::vector<Box> DrawTicks(Canvas& canvas, const Box& plot, Side side, std::span<const Tick> ticks,
                           const std::function<double(double)>& position, const Font& font,
                           Colour ink, double tickLength) {
  std::vector<Box> labels;
  const Pen pen{ink, 1};
  const bool along = side == Side::kBottom;
  const double from = along ? plot.X : plot.Y, to = along ? plot.Right() : plot.Bottom();
  for (const Tick& t : ticks) {
    const double p = position(t.Value);
    // Half a pixel of tolerance keeps ticks on the plot's edge; a NaN position fails the test and
    // is skipped.
    if (!(p >= from - 0.5 && p <= to + 0.5)) continue;
    const double length = t.Label.empty() ? tickLength / 2 : tickLength;
    Point line[2];
    switch (side) {
      case Side::kBottom:
        line[0] = {p, plot.Bottom()};
        line[1] = {p, plot.Bottom() + length};
        break;
      case Side::kLeft:
        line[0] = {plot.X - length, p};
        line[1] = {plot.X, p};
        break;
      case Side::kRight:
        line[0] = {plot.Right(), p};
        line[1] = {plot.Right() + length, p};
        break;
    }
    canvas.Lines(line, pen);
    if (t.Label.empty()) continue;
    Anchor anchor = Anchor::kCentre;
    Point at;
    const Box b = LabelBox(canvas, plot, side, p, t.Label, font, tickLength, anchor, at);
    const Box spaced{b.X - 1, b.Y - 1, b.W + 2, b.H + 2};
    // The tick itself is already drawn and stays. Only the last label drawn is compared, which
    // relies on the ticks coming in order along the axis.
    if (!labels.empty() && spaced.Overlaps(labels.back())) continue;
    labels.push_back(canvas.Text(t.Label, at, anchor, font, ink));
  }
  return labels;
}

}  // namespace kuvo::picture
