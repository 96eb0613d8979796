// A picture to draw on, on Cairo with text laid out by Pango: filled boxes, lines, cells of
// colour, and text whose size is measured before it is placed, so that the pictures' layout code
// can keep labels apart. The same drawing becomes a PNG, an SVG or a PDF file. Every text drawn
// is kept with its box and colour, so tests check a picture's layout without looking at pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kuvo::picture {

enum class Format { kPng, kSvg, kPdf };

// The format a file's name asks for (".png", ".svg", ".pdf" in any case), or empty.
std::optional<Format> FormatOf(const std::filesystem::path& file);
// ".png", ".svg", ".pdf".
const char* ExtensionOf(Format format);

struct Colour {
  uint8_t R = 0, G = 0, B = 0, A = 255;
  bool operator==(const Colour&) const = default;
};
inline constexpr Colour kWhite{255, 255, 255}, kBlack{0, 0, 0}, kNone{0, 0, 0, 0};

struct Point {
  double X = 0, Y = 0;
};

// A rectangle in the picture's pixels, y downwards.
struct Box {
  double X = 0, Y = 0, W = 0, H = 0;
  double Right() const { return X + W; }
  double Bottom() const { return Y + H; }
  // The two share more than an edge.
  bool Overlaps(const Box& o) const {
    return X < o.Right() && o.X < Right() && Y < o.Bottom() && o.Y < Bottom();
  }
  bool Within(const Box& o) const {
    constexpr double kSlack = 1e-6;
    return X >= o.X - kSlack && Y >= o.Y - kSlack && Right() <= o.Right() + kSlack &&
           Bottom() <= o.Bottom() + kSlack;
  }
};

// Text in the suite's one font family (DejaVu Sans, or what the system puts in its place), its
// size in pixels.
struct Font {
  double Size = 12;
  bool Bold = false;
};

// Where a text's box is placed relative to the point given.
enum class Anchor {
  kTopLeft,
  kTop,
  kTopRight,
  kLeft,
  kCentre,
  kRight,
  kBottomLeft,
  kBottom,
  kBottomRight,
};

// How a line is drawn. A halo is a white line this much wider drawn under it, so that a curve
// stays readable over colour. A sharp line is not smoothed at its edges: a trace of many short
// strokes (a day plot's columns) stays crisp in whole pixels and its PNG file small.
struct Pen {
  Pen() = default;
  Pen(Colour ink, double width, std::vector<double> dashes = {}, double halo = 0)
      : Ink(ink), Width(width), Dashes(std::move(dashes)), Halo(halo) {}
  Colour Ink = kBlack;
  double Width = 1;
  std::vector<double> Dashes;  // on, off, ... in pixels; empty: solid
  double Halo = 0;
  bool Sharp = false;
};

// A grid of colour cells, top row first, each row Columns long; drawn stretched over a box with
// sharp cell edges. kNone leaves a cell empty.
struct Cells {
  int Columns = 0, Rows = 0;
  std::vector<Colour> Colours;
  Colour& At(int column, int row) { return Colours[static_cast<size_t>(row) * Columns + column]; }
};

// A text as drawn: its content, its box (the font's logical extent, rotated with it) and colour.
struct DrawnText {
  std::string Text;
  Box Extent;
  Colour Ink;
};

class Canvas {
 public:
  // A picture of width x height pixels: a PNG of that size, an SVG of that many CSS pixels, a
  // PDF page of that many pixels at 96 per inch (0.75 pt each).
  Canvas(Format format, double width, double height, Colour background = kWhite);
  ~Canvas();
  Canvas(Canvas&&) noexcept;
  Canvas& operator=(Canvas&&) noexcept;

  Format What() const;
  double Width() const;
  double Height() const;
  Box Whole() const { return {0, 0, Width(), Height()}; }

  void Fill(const Box& box, Colour colour);
  // The box's outline, on its edges.
  void Frame(const Box& box, const Pen& pen);
  // A line through the points; a point with a NaN coordinate lifts the pen.
  void Lines(std::span<const Point> points, const Pen& pen);
  void Draw(const Cells& cells, const Box& box);

  // The size a text takes (its box at 0, 0), wrapped at words to `wrapWidth` when that is
  // above 0.
  Box Measure(std::string_view text, const Font& font, double wrapWidth = 0) const;
  // Draws a text with its box's `anchor` at `at`; `upward` turns it a quarter to the left (a
  // y axis's name, read from the bottom up). Returns the box it takes.
  Box Text(std::string_view text, Point at, Anchor anchor, const Font& font, Colour ink,
           double wrapWidth = 0, bool upward = false);
  const std::vector<DrawnText>& Texts() const;
  // A PNG canvas's pixel as drawn so far (empty for SVG and PDF, and outside the picture).
  std::optional<Colour> PixelAt(int x, int y) const;

  // Drawing outside the box is left out until Unclip.
  void Clip(const Box& box);
  void Unclip();

  // The file's bytes. The canvas takes no drawing afterwards. False with `error` set when the
  // graphics library fails.
  bool Finish(std::string& bytes, std::string& error);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Finishes the canvas and writes it to `file` (its format must be the file's); false with
// `error` set when it cannot.
bool Save(Canvas& canvas, const std::filesystem::path& file, std::string& error);

}  // namespace kuvo::picture
