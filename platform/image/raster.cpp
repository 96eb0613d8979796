// Filling and lettering an RGB raster.
#include "platform/image/raster.h"

#include <algorithm>
#include <cmath>

#include "platform/image/bitmap_font.h"

namespace kuvo::platform {

// Keeps the picture as one flat buffer, where pixel x, y starts at byte (y * width + x) * 3. Sizes
// below 1 are raised to 1, so the buffer is never empty. Line, Frame and Text draw through Fill,
// which cuts each rectangle to the picture.
Raster::Raster(int width, int height, Rgb background)
    : width_(std::max(width, 1)), height_(std::max(height, 1)) {
  pixels_.resize(static_cast<size_t>(width_) * height_ * 3);
  for (size_t i = 0; i < pixels_.size(); i += 3) {
    pixels_[i] = background.R;
    pixels_[i + 1] = background.G;
    pixels_[i + 2] = background.B;
  }
}

Rgb Raster::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  size_t i = (static_cast<size_t>(y) * width_ + x) * 3;
  return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
}

void Raster::Fill(int x, int y, int w, int h, Rgb colour) {
  // With x -2 and w 5 only columns 0 to 2 are painted; a width or height of zero or less paints
  // nothing.
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = std::min(x + w, width_), y1 = std::min(y + h, height_);
  for (int row = y0; row < y1; ++row) {
    for (int col = x0; col < x1; ++col) {
      size_t i = (static_cast<size_t>(row) * width_ + col) * 3;
      pixels_[i] = colour.R;
      pixels_[i + 1] = colour.G;
      pixels_[i + 2] = colour.B;
    }
  }
}

void Raster::Line(double xa, double ya, double xb, double yb, Rgb colour, int thick,
                  const Box& clip) {
  // From 0, 0 to 10, 4 this gives 11 steps, each under a pixel on either axis, so no gaps appear.
  // The added 1 also prevents a division by zero when both ends meet.
  const int steps = static_cast<int>(std::max(std::abs(xb - xa), std::abs(yb - ya))) + 1;
  for (int i = 0; i <= steps; ++i) {
    const double x = xa + (xb - xa) * i / steps, y = ya + (yb - ya) * i / steps;
    if (clip.Holds(x, y)) {
      Fill(static_cast<int>(x) - thick / 2, static_cast<int>(y) - thick / 2, thick, thick, colour);
    }
  }
}

void Raster::Frame(const Box& box, Rgb colour) {
  Fill(box.X, box.Y, box.W, 1, colour);
  Fill(box.X, box.Y + box.H, box.W, 1, colour);
  Fill(box.X, box.Y, 1, box.H, colour);
  // One taller than the left side, because the other strips stop short of the bottom right corner.
  Fill(box.X + box.W, box.Y, 1, box.H + 1, colour);
}

int Raster::Text(int x, int y, std::string_view text, Rgb colour, int scale) {
  for (char c : text) {
    const Glyph& glyph = GlyphOf(c);
    for (int row = 0; row < kGlyphHeight; ++row) {
      for (int col = 0; col < kGlyphWidth; ++col) {
        if (glyph[row] & (1 << (4 - col))) {
          Fill(x + col * scale, y + row * scale, scale, scale, colour);
        }
      }
    }
    x += kGlyphAdvance * scale;
  }
  return x;
}

int Raster::TextWidth(std::string_view text, int scale) {
  // Counts the gap after the last character, as Text does: 3 characters at scale 2 give 36.
  return static_cast<int>(text.size()) * kGlyphAdvance * scale;
}

int Raster::TextHeight(int scale) {
  return kGlyphHeight * scale;
}

}  // namespace kuvo::platform
