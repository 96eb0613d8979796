// Colour for quantities: the perceptually even, colour-blind-safe sequence from dark violet
// through blue and green to yellow that the field's plots use by default (matplotlib's and
// ObsPy's "viridis"), and the colour bar that gives a picture's colours their values.
#pragma once

#include <string>
#include <vector>

#include "picture/axes.h"
#include "picture/canvas.h"

namespace kuvo::picture {

// The colour of t from 0 (dark violet) to 1 (yellow); t outside is taken at the nearest end.
Colour Viridis(double t);

struct ColourBar {
  double Low = 0, High = 1;  // the values at the bar's bottom and top
  std::vector<Tick> Ticks;
  std::string Name;  // with its unit: "Probability [%]"
};

// How far the bar's ticks, labels and name reach right of the bar.
double ColourBarDepth(const Canvas& canvas, const ColourBar& bar, const Font& font);

// The bar in `box`, Low at its bottom, framed; its ticks and labels right of it and its name
// beyond them, read upward.
void DrawColourBar(Canvas& canvas, const Box& box, const ColourBar& bar, const Font& font,
                   Colour ink);

}  // namespace kuvo::picture
