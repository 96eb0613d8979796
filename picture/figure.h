// What the plot pictures share around their plots: a heading (a bold title and a line under it,
// both wrapped to the picture's width, so a long stream id never runs off the edge) and a
// legend whose entries flow from left to right onto as many rows as they need.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "picture/canvas.h"

namespace kuvo::picture {

// A legend entry: a sample of the line, or a filled swatch when Swatch is not kNone.
struct LegendEntry {
  std::string Name;
  Pen Line;
  Colour Swatch = kNone;
};

// The height the title and the subtitle take wrapped at `width`.
double HeadingHeight(const Canvas& canvas, double width, const std::string& title,
                     const std::string& subtitle, const Font& titleFont, const Font& font);
// The title and the subtitle under it, from (x, y), wrapped at `width`; the y below them.
double DrawHeading(Canvas& canvas, double x, double y, double width, const std::string& title,
                   const std::string& subtitle, const Font& titleFont, const Font& font, Colour ink,
                   Colour subtitleInk);

// Where the entries go from (x, y) to the right, a new row where the next would pass `right`:
// each one's box, its sample and name together.
std::vector<Box> LayOutLegend(const Canvas& canvas, double x, double y, double right,
                              std::span<const LegendEntry> entries, const Font& font);
// The entries drawn where LayOutLegend puts them; the y below the last row.
double DrawLegend(Canvas& canvas, double x, double y, double right,
                  std::span<const LegendEntry> entries, const Font& font, Colour ink);

}  // namespace kuvo::picture
