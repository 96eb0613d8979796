// An RGB picture in memory with the few drawing operations the reports need: filled rectangles
// and text in a built-in 5 x 7 pixel font, scaled by whole numbers. Everything is clipped to
// the picture.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kuvo::platform {

struct Rgb {
  uint8_t R = 0, G = 0, B = 0;
  bool operator==(const Rgb&) const = default;
};

// A rectangle of pixels: a plot's area.
struct Box {
  int X = 0, Y = 0, W = 0, H = 0;
  // Inside or on the edge.
  bool Holds(double x, double y) const { return x >= X && x <= X + W && y >= Y && y <= Y + H; }
};

class Raster {
 public:
  Raster(int width, int height, Rgb background);

  int Width() const { return width_; }
  int Height() const { return height_; }
  Rgb At(int x, int y) const;
  // Rows of R, G, B bytes, top row first.
  const std::vector<uint8_t>& Pixels() const { return pixels_; }

  void Fill(int x, int y, int w, int h, Rgb colour);
  // A straight line of `thick` pixels between two points, drawn only inside `clip`.
  void Line(double xa, double ya, double xb, double yb, Rgb colour, int thick, const Box& clip);
  // The box's outline, one pixel wide, on its edges.
  void Frame(const Box& box, Rgb colour);
  // Draws text with its top left corner at x, y; returns the x just after it. Lower-case letters
  // are drawn as capitals; characters the font lacks as "?".
  int Text(int x, int y, std::string_view text, Rgb colour, int scale = 1);
  static int TextWidth(std::string_view text, int scale = 1);
  static int TextHeight(int scale = 1);

 private:
  int width_, height_;
  std::vector<uint8_t> pixels_;
};

}  // namespace kuvo::platform
