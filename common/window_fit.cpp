// Windows on the screen they open on.
#include "common/window_fit.h"

#include <algorithm>
#include <cmath>

namespace kuvo {

namespace {

// One axis: the content's start and length so that start - before .. start + length + after
// lies within [low, high].
void FitAxis(int& start, int& length, int before, int after, int low, int high, int least) {
  const int room = high - low - before - after;
  if (length > room) length = std::max(least, room);
  if (start + length + after > high) start = high - after - length;
  if (start - before < low) start = low + before;
}

}  // namespace

ScreenRect FitOnScreen(ScreenRect window, ScreenRect area, FrameMargins frame, int minWidth,
                       int minHeight) {
  if (area.Width <= 0 || area.Height <= 0) return window;
  FitAxis(window.Left, window.Width, frame.Left, frame.Right, area.Left, area.Right(), minWidth);
  FitAxis(window.Top, window.Height, frame.Top, frame.Bottom, area.Top, area.Bottom(), minHeight);
  return window;
}

ScreenRect PlaceBeside(ScreenRect other, int width, int height, int minWidth, int minHeight,
                       ScreenRect over, ScreenRect area, FrameMargins frame) {
  const int outerWidth = width + frame.Left + frame.Right;
  ScreenRect placed{0, other.Top, width, height};
  if (other.Right() + frame.Right + outerWidth <= area.Right()) {
    placed.Left = other.Right() + frame.Right + frame.Left;
  } else if (other.Left - frame.Left - outerWidth >= area.Left) {
    placed.Left = other.Left - frame.Left - frame.Right - width;
  } else {
    // Its frame within the part it goes over, as far as its smallest size allows.
    placed.Left = over.Left + frame.Left;
    placed.Top = over.Top + frame.Top;
    placed.Width = std::max(minWidth, std::min(width, over.Width - frame.Left - frame.Right));
    placed.Height = std::max(minHeight, std::min(height, over.Height - frame.Top - frame.Bottom));
  }
  return FitOnScreen(placed, area, frame, minWidth, minHeight);
}

int Scaled(int length, double scale) {
  return scale == 1.0 ? length : static_cast<int>(std::lround(length * scale));
}

}  // namespace kuvo
