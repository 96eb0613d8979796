// The viridis sequence and the colour bar.
#include "picture/colour_scale.h"

#include <algorithm>
#include <cmath>

namespace kuvo::picture {
namespace {

// Viridis at eleven even steps; between them the colour is mixed linearly, which stays within
// a unit or two of the full table.
constexpr Colour kViridis[] = {{0x44, 0x01, 0x54}, {0x48, 0x25, 0x76}, {0x41, 0x44, 0x87},
                               {0x35, 0x60, 0x8d}, {0x2a, 0x78, 0x8e}, {0x21, 0x90, 0x8c},
                               {0x22, 0xa8, 0x84}, {0x43, 0xbf, 0x71}, {0x7a, 0xd1, 0x51},
                               {0xbb, 0xdf, 0x27}, {0xfd, 0xe7, 0x25}};
constexpr double kTickLength = 5;
constexpr double kNameGap = 6;

}  // namespace

Colour Viridis(double t) {
  constexpr int kLast = static_cast<int>(std::size(kViridis)) - 1;
  // NaN is tested first because clamp would pass it through and converting it to int is undefined;
  // it takes the dark end.
  const double at = (std::isnan(t) ? 0 : std::clamp(t, 0.0, 1.0)) * kLast;
  // The cap keeps i + 1 inside the table: t = 1 gives at = 10, so i = 9 and f = 1, exactly the
  // last colour. For t = 0.25, at = 2.5 mixes entries 2 and 3 half and half, and red goes from 65
  // and 53 to 59.
  const int i = std::min(static_cast<int>(at), kLast - 1);
  const double f = at - i;
  const Colour& a = kViridis[i];
  const Colour& b = kViridis[i + 1];
  auto mix = [f](uint8_t x, uint8_t y) {
    return static_cast<uint8_t>(std::lround(x + (y - x) * f));
  };
  return {mix(a.R, b.R), mix(a.G, b.G), mix(a.B, b.B)};
}

double ColourBarDepth(const Canvas& canvas, const ColourBar& bar, const Font& font) {
  // The name is drawn turned upward, so its unturned height is the width it takes here. The sum
  // must match nameX in DrawColourBar plus that height.
  return LabelDepth(canvas, bar.Ticks, font, Side::kRight, kTickLength) + kNameGap +
         canvas.Measure(bar.Name, font).H;
}

void DrawColourBar(Canvas& canvas, const Box& box, const ColourBar& bar, const Font& font,
                   Colour ink) {
  constexpr int kSteps = 256;
  Cells cells{1, kSteps, std::vector<Colour>(kSteps)};
  // Row 0 is the top, so t falls as i grows; the half step samples each row at its middle, from
  // about 0.998 down to 0.002.
  for (int i = 0; i < kSteps; ++i) cells.At(0, i) = Viridis(1 - (i + 0.5) / kSteps);
  canvas.Draw(cells, box);
  canvas.Frame(box, {ink, 1});
  const double span = bar.High - bar.Low;
  // Pixel y grows downwards, hence the subtraction from Bottom. When Low equals High the divisor
  // becomes 1, which puts that value at the bottom instead of dividing by zero.
  auto y = [&](double v) { return box.Bottom() - (v - bar.Low) / (span != 0 ? span : 1) * box.H; };
  DrawTicks(canvas, box, Side::kRight, bar.Ticks, y, font, ink, kTickLength);
  const double nameX =
      box.Right() + LabelDepth(canvas, bar.Ticks, font, Side::kRight, kTickLength) + kNameGap;
  canvas.Text(bar.Name, {nameX, box.Y + box.H / 2}, Anchor::kLeft, font, ink, 0, true);
}

}  // namespace kuvo::picture
