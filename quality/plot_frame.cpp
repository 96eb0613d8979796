// The period range and the frame of the quality plots.
#include "quality/plot_frame.h"

#include <cmath>

namespace kuvo::quality::style {

std::pair<double, double> PeriodRange(const PeriodBins& bins) {
  // At least one centre is needed, as the first and last are read unchecked.
  const std::vector<double>& c = bins.Centre;
  // Half a step on a log axis is the square root of the neighbours' ratio; a lone centre takes
  // 1/16 octave, half the default step.
  const double half = c.size() > 1 ? std::sqrt(c[1] / c[0]) : std::exp2(1 / 16.0);
  return {c.front() / half, c.back() * half};
}

void DrawFrame(picture::Canvas& canvas, const PlotFrame& f) {
  using picture::Side;
  canvas.Frame(f.Plot, {kInk, 1});
  picture::DrawTicks(canvas, f.Plot, Side::kBottom, f.XTicks, f.X, kTickFont, kInk, kTickLength);
  picture::DrawTicks(canvas, f.Plot, Side::kLeft, f.YTicks, f.Y, kTickFont, kInk, kTickLength);
  picture::DrawColourBar(canvas, f.Bar, f.Scale, kTickFont, kInk);
  // Both names are placed from the picture's edges, not the tick labels, so the plot's box must
  // leave room for both.
  canvas.Text(f.XName, {f.Plot.X + f.Plot.W / 2, canvas.Height() - kMargin},
              picture::Anchor::kBottom, kFont, kInk);
  canvas.Text(f.YName, {kMargin, f.Plot.Y + f.Plot.H / 2}, picture::Anchor::kLeft, kFont, kInk, 0,
              true);
}

}  // namespace kuvo::quality::style
