// Headings and legends.
#include "picture/figure.h"

#include <algorithm>

namespace kuvo::picture {
namespace {

constexpr double kSampleWidth = 30;  // a legend's line sample or swatch
constexpr double kSampleGap = 6;     // between the sample and its name
constexpr double kEntryGap = 22;     // between entries
constexpr double kRowGap = 4;

}  // namespace

// Must add up as DrawHeading does, with the same wrap width and the same 2 pixel gap, or space
// reserved from this height won't fit the heading drawn. An empty subtitle takes neither gap nor
// line.
double HeadingHeight(const Canvas& canvas, double width, const std::string& title,
                     const std::string& subtitle, const Font& titleFont, const Font& font) {
  const double t = canvas.Measure(title, titleFont, width).H;
  return subtitle.empty() ? t : t + 2 + canvas.Measure(subtitle, font, width).H;
}

double DrawHeading(Canvas& canvas, double x, double y, double width, const std::string& title,
                   const std::string& subtitle, const Font& titleFont, const Font& font, Colour ink,
                   Colour subtitleInk) {
  const Box t = canvas.Text(title, {x, y}, Anchor::kTopLeft, titleFont, ink, width);
  if (subtitle.empty()) return t.Bottom();
  return canvas.Text(subtitle, {x, t.Bottom() + 2}, Anchor::kTopLeft, font, subtitleInk, width)
      .Bottom();
}

// Only measures, so a caller can learn the legend's boxes before anything is drawn; DrawLegend
// takes its positions from here.
std::vector<Box> LayOutLegend(const Canvas& canvas, double x, double y, double right,
                              std::span<const LegendEntry> entries, const Font& font) {
  std::vector<Box> boxes;
  double at = x, rowHeight = 0;
  for (const LegendEntry& e : entries) {
    const Box name = canvas.Measure(e.Name, font);
    const double width = kSampleWidth + kSampleGap + name.W;
    // The first entry of a row is never moved, so one wider than the row stays there and may pass
    // the right edge. With x = 0, right = 200 and entries 100 wide, the second would start at 122
    // and end at 222, so it opens a new row at 0.
    if (at > x && at + width > right) {
      y += rowHeight + kRowGap;
      at = x;
      rowHeight = 0;
    }
    boxes.push_back({at, y, width, name.H});
    at += width + kEntryGap;
    // The tallest name so far sets how far the next row moves down.
    rowHeight = std::max(rowHeight, name.H);
  }
  return boxes;
}

double DrawLegend(Canvas& canvas, double x, double y, double right,
                  std::span<const LegendEntry> entries, const Font& font, Colour ink) {
  const std::vector<Box> boxes = LayOutLegend(canvas, x, y, right, entries, font);
  // Without entries the result is y itself, so an empty legend takes no height.
  double bottom = y;
  for (size_t i = 0; i < entries.size(); ++i) {
    const LegendEntry& e = entries[i];
    const Box& b = boxes[i];
    const double middle = b.Y + b.H / 2;
    // The comparison includes alpha, so opaque black still counts as a swatch although its R, G
    // and B equal those of kNone.
    if (e.Swatch != kNone) {
      canvas.Fill({b.X, middle - 5, kSampleWidth, 10}, e.Swatch);
    } else {
      const Point line[] = {{b.X, middle}, {b.X + kSampleWidth, middle}};
      canvas.Lines(line, e.Line);
    }
    // The name starts after the same sample width and gap that LayOutLegend counted, so it ends at
    // its box's right edge.
    canvas.Text(e.Name, {b.X + kSampleWidth + kSampleGap, b.Y}, Anchor::kTopLeft, font, ink);
    bottom = std::max(bottom, b.Bottom());
  }
  return bottom;
}

}  // namespace kuvo::picture
