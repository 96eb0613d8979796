// What the plot draws on: a drawing surface with one-pixel lines in a colour.
#pragma once

#include <span>

#include "monitor/form_state.h"

namespace kuvo::monitor {

struct Point {
  int X = 0, Y = 0;
};

class Canvas {
 public:
  virtual ~Canvas() = default;
  // Fills the whole surface.
  virtual void Clear(Rgb colour) = 0;
  virtual void Line(Point from, Point to, Rgb colour) = 0;
  // Connected segments through the points.
  virtual void Polyline(std::span<const Point> points, Rgb colour) = 0;
  // Shows what has been drawn.
  virtual void Repaint() = 0;
  // False for a canvas that keeps nothing: the plot then only keeps its place.
  virtual bool Draws() const { return true; }
};

// A canvas for runs without a window: draws nothing.
class NullCanvas : public Canvas {
 public:
  void Clear(Rgb) override {}
  void Line(Point, Point, Rgb) override {}
  void Polyline(std::span<const Point>, Rgb) override {}
  void Repaint() override {}
  bool Draws() const override { return false; }
};

}  // namespace kuvo::monitor
