// The axes of the pictures' plots: where ticks go (decades on a log axis, steps of 1, 2 or 5 on
// a linear one, the finest whose labels keep apart), and the ticks and their labels drawn on a
// side of a plot, with the room the labels take so that the layout can make space for them.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "picture/canvas.h"

namespace kuvo::picture {

struct Tick {
  double Value = 0;
  std::string Label;  // empty for a minor tick
};

enum class Side { kBottom, kLeft, kRight };

// "0.01", "0.1", "1", "10", "1000", "1e+05": a number short.
std::string ShortNumber(double value);

// The decades from lo to hi (both above 0), labelled, with the minor ticks 2 to 9 between.
std::vector<Tick> LogTicks(double lo, double hi);

// Ticks at the multiples of step from lo to hi, labelled by `label` (ShortNumber without one).
std::vector<Tick> LinearTicks(double lo, double hi, double step,
                              const std::function<std::string(double)>& label = {});

// The finest of `steps` (ascending; by default 1, 2 and 5 times the powers of ten) at which the
// labels of LinearTicks, `pixelsPerUnit` apart per unit, keep `gap` pixels between them along
// the axis: their widths on a horizontal axis, their heights on a vertical one.
double FittingStep(const Canvas& canvas, const Font& font, double lo, double hi,
                   double pixelsPerUnit, bool vertical, double gap = 8,
                   std::vector<double> steps = {},
                   const std::function<std::string(double)>& label = {});

// How far the labels reach out from the side of a plot (the widest label beside a vertical axis,
// the tallest below a horizontal one), the tick's length and the space before the label included.
double LabelDepth(const Canvas& canvas, std::span<const Tick> ticks, const Font& font, Side side,
                  double tickLength);

// Draws the ticks outward from `side` of `plot`, each at `position(value)` along it (an x for
// the bottom, a y for the left and right), and the labels beyond them; minor ticks half as
// long. A label that would touch the one before it is left out. Returns the labels' boxes.
std::vector<Box> DrawTicks(Canvas& canvas, const Box& plot, Side side, std::span<const Tick> ticks,
                           const std::function<double(double)>& position, const Font& font,
                           Colour ink, double tickLength);

}  // namespace kuvo::picture
