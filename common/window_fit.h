// Where a window goes on the screen it opens on, and how its fixed layout grows with the font:
// plain arithmetic, so that every window (the viewers, the spectrum, the copier) and its tests
// share one rule.
#pragma once

namespace kuvo {

struct ScreenRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int Right() const { return Left + Width; }
  int Bottom() const { return Top + Height; }
  bool operator==(const ScreenRect&) const = default;
};

// What the window manager draws around a window's content (title bar, borders).
struct FrameMargins {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The window's content place such that the window, frame included, lies on the screen's free
// area: unchanged where it does; else moved up and to the left as far as needed and, only where
// it is larger than the area, made smaller, never below its smallest size.
ScreenRect FitOnScreen(ScreenRect window, ScreenRect area, FrameMargins frame, int minWidth,
                       int minHeight);

// A window of width x height beside another one (the main window), at its top: to its right
// where the area has room for it, else to its left, else over the part of it that is least
// needed meanwhile (over: the main window's plot), made smaller to fit it but never below the
// smallest size; all within the area.
ScreenRect PlaceBeside(ScreenRect other, int width, int height, int minWidth, int minHeight,
                       ScreenRect over, ScreenRect area, FrameMargins frame);

// A length of a layout drawn for the design font, at a layout scale (1 at the design font).
int Scaled(int length, double scale);

}  // namespace kuvo
