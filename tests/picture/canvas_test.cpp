// The picture room: the format by the file's name and a valid file of each, text measured and
// placed where its anchor says (wrapped, turned, any bytes), boxes, cells and lines where they
// are asked for, and axes whose labels keep apart.
#include "picture/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "picture/axes.h"
#include "picture/colour_scale.h"
#include "picture/figure.h"
#include "tests/picture/layout_checks.h"

namespace kuvo::picture {
namespace {

using testing::FileKind;
namespace fs = std::filesystem;

std::string Finished(Canvas& c) {
  std::string bytes, error;
  EXPECT_TRUE(c.Finish(bytes, error)) << error;
  return bytes;
}

TEST(Canvas, TheFormatByTheFileNameAndAValidFileOfEach) {
  struct Name {
    const char* File;
    std::optional<Format> Is;
  } const names[] = {{"a.png", Format::kPng},    {"dir.x/B.PNG", Format::kPng},
                     {"a.svg", Format::kSvg},    {"a.Pdf", Format::kPdf},
                     {"a.jpg", std::nullopt},    {"png", std::nullopt},
                     {"a.png.txt", std::nullopt}};
  for (const Name& n : names) EXPECT_EQ(FormatOf(n.File), n.Is) << n.File;

  // Each format's file, its size as asked: pixels, CSS pixels, points at 96 pixels an inch.
  struct Case {
    Format What;
    const char* Kind;
  } const cases[] = {
      {Format::kPng, "png 300x200"}, {Format::kSvg, "svg 300x200"}, {Format::kPdf, "pdf 225x150"}};
  for (const Case& c : cases) {
    Canvas canvas(c.What, 300, 200);
    canvas.Fill({10, 10, 50, 50}, {200, 0, 0});
    canvas.Text("Period [s] \u2212120 dB (m/s\u00b2)\u00b2/Hz", {150, 100}, Anchor::kCentre, {14},
                kBlack);
    const std::string bytes = Finished(canvas);
    EXPECT_EQ(FileKind(bytes), c.Kind);
    std::string again, error;
    EXPECT_FALSE(canvas.Finish(again, error));
  }

  // Saved by its name; a name of another format is refused and nothing is written.
  const fs::path dir = fs::path(::testing::TempDir()) / "canvas_save";
  fs::create_directories(dir);
  Canvas svg(Format::kSvg, 40, 30);
  std::string error;
  EXPECT_FALSE(Save(svg, dir / "wrong.png", error));
  EXPECT_EQ(error, "the picture is drawn as svg, not as the file's name asks");
  EXPECT_FALSE(fs::exists(dir / "wrong.png"));
  ASSERT_TRUE(Save(svg, dir / "right.svg", error)) << error;
  std::stringstream written;
  written << std::ifstream(dir / "right.svg", std::ios::binary).rdbuf();
  EXPECT_EQ(FileKind(written.str()), "svg 40x30");
  Canvas png(Format::kPng, 40, 30);
  EXPECT_FALSE(Save(png, dir / "no such dir" / "a.png", error));
  EXPECT_FALSE(error.empty());
}

TEST(Canvas, TextIsMeasuredAndPlacedByItsAnchor) {
  Canvas c(Format::kPng, 600, 400);
  const Font font{14};
  const Box one = c.Measure("Amplitude", font);
  EXPECT_GT(one.W, 30);
  EXPECT_GT(one.H, 14);
  EXPECT_LT(one.H, 24);
  // Wrapped at words: within the width, on more lines.
  const std::string longText = "XX.STATIONWITHAVERYLONGNAME.00.HHZ 2026-12-15 12:00 to 16:00 UTC";
  const Box wrapped = c.Measure(longText, font, 150);
  EXPECT_LE(wrapped.W, 150);
  EXPECT_GE(wrapped.H, 3 * one.H - 1);

  struct Case {
    Anchor At;
    double X, Y;  // where the box's top left corner lands for the point 300, 200
  } const cases[] = {
      {Anchor::kTopLeft, 300, 200},
      {Anchor::kTop, 300 - one.W / 2, 200},
      {Anchor::kBottomRight, 300 - one.W, 200 - one.H},
      {Anchor::kLeft, 300, 200 - one.H / 2},
      {Anchor::kCentre, 300 - one.W / 2, 200 - one.H / 2},
  };
  for (const Case& k : cases) {
    const Box b = c.Text("Amplitude", {300, 200}, k.At, font, kBlack);
    EXPECT_NEAR(b.X, k.X, 1e-9) << static_cast<int>(k.At);
    EXPECT_NEAR(b.Y, k.Y, 1e-9) << static_cast<int>(k.At);
    EXPECT_NEAR(b.W, one.W, 1e-9);
  }
  // Turned upward, the box stands on its end.
  const Box up = c.Text("Amplitude", {20, 200}, Anchor::kLeft, font, kBlack, 0, true);
  EXPECT_NEAR(up.W, one.H, 1e-9);
  EXPECT_NEAR(up.H, one.W, 1e-9);
  EXPECT_NEAR(up.Y + up.H / 2, 200, 1e-9);
  ASSERT_EQ(c.Texts().size(), std::size(cases) + 1);
  EXPECT_EQ(c.Texts().back().Text, "Amplitude");
  EXPECT_EQ(c.Texts().back().Extent.W, up.W);

  // Bytes that are no UTF-8 (a card's directory named in another code page) are drawn as
  // replacement characters.
  const Box odd = c.Text("131029\xff\xfe", {0, 0}, Anchor::kTopLeft, font, kBlack);
  EXPECT_GT(odd.W, c.Measure("131029", font).W);
  EXPECT_EQ(c.Texts().back().Text, "131029\ufffd\ufffd");
}

TEST(Canvas, BoxesCellsAndLinesWhereTheyAreAsked) {
  Canvas c(Format::kPng, 100, 60);
  const Colour red{215, 30, 30}, blue{30, 90, 200};
  c.Fill({10, 10, 20, 10}, red);
  EXPECT_EQ(c.PixelAt(10, 10), red);
  EXPECT_EQ(c.PixelAt(29, 19), red);
  EXPECT_EQ(c.PixelAt(30, 19), kWhite);
  EXPECT_EQ(c.PixelAt(100, 0), std::nullopt);

  // Cells stretched with sharp edges; an empty cell leaves what is below.
  Cells cells{2, 2, {red, kNone, blue, red}};
  c.Draw(cells, {40, 0, 40, 20});
  EXPECT_EQ(c.PixelAt(40, 0), red);
  EXPECT_EQ(c.PixelAt(59, 9), red);
  EXPECT_EQ(c.PixelAt(60, 9), kWhite);
  EXPECT_EQ(c.PixelAt(40, 10), blue);
  EXPECT_EQ(c.PixelAt(79, 19), red);

  // A line of a pixel on a pixel's centre fills that column; NaN lifts the pen.
  const Point line[] = {{5.5, 30}, {5.5, 50}, {NAN, NAN}, {9.5, 30}, {9.5, 50}};
  c.Lines(line, {kBlack, 1});
  EXPECT_EQ(c.PixelAt(5, 40), kBlack);
  EXPECT_EQ(c.PixelAt(9, 40), kBlack);
  for (int x = 6; x < 9; ++x) EXPECT_EQ(c.PixelAt(x, 40), kWhite) << x;
  // Nothing lands outside a clip.
  c.Clip({50, 30, 10, 10});
  c.Fill({40, 25, 40, 30}, blue);
  c.Unclip();
  EXPECT_EQ(c.PixelAt(55, 35), blue);
  EXPECT_EQ(c.PixelAt(45, 35), kWhite);
  EXPECT_EQ(c.PixelAt(65, 45), kWhite);
}

TEST(Axes, DecadesAndStepsWhoseLabelsKeepApart) {
  std::vector<std::string> labels;
  int minor = 0;
  for (const Tick& t : LogTicks(0.02, 655)) {
    if (t.Label.empty()) {
      ++minor;
    } else {
      labels.push_back(t.Label);
    }
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"0.1", "1", "10", "100"}));
  EXPECT_EQ(minor, 8 + 8 * 3 + 5);  // 0.02 to 0.09, three whole decades, 200 to 600
  EXPECT_EQ(ShortNumber(-120),
            "\u2212"
            "120");
  EXPECT_EQ(ShortNumber(-0.0), "0");
  EXPECT_EQ(LinearTicks(-200, -50, 50).size(), 4u);

  // The step chosen is the finest whose labels do not touch, for any scale.
  Canvas c(Format::kPng, 10, 10);
  const Font font{13};
  const std::vector<double> steps = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
  for (double perUnit : {0.05, 0.3, 1.0, 4.0, 40.0}) {
    const double step = FittingStep(c, font, -200, 1000, perUnit, false, 8, steps);
    auto fits = [&](double s) {
      const std::vector<Tick> ticks = LinearTicks(-200, 1000, s);
      for (size_t i = 1; i < ticks.size(); ++i) {
        const double need =
            (c.Measure(ticks[i - 1].Label, font).W + c.Measure(ticks[i].Label, font).W) / 2 + 8;
        if (need > s * perUnit) return false;
      }
      return true;
    };
    EXPECT_TRUE(fits(step)) << perUnit;
    // The next finer one does not.
    const auto at = std::find(steps.begin(), steps.end(), step);
    if (at != steps.begin()) {
      EXPECT_FALSE(fits(*(at - 1))) << perUnit << " " << step;
    }
  }
}

TEST(Figure, ALegendFlowsOntoRowsAndAColourBarIsLabelled) {
  Canvas c(Format::kPng, 400, 300);
  const std::vector<LegendEntry> entries = {{"Mode", {kBlack, 2}},
                                            {"Mean", {{214, 39, 40}, 2}},
                                            {"10th, 50th and 90th percentile", {}},
                                            {"NLNM (Peterson)", {}},
                                            {"NHNM (Peterson)", {}}};
  const std::vector<Box> boxes = LayOutLegend(c, 10, 20, 390, entries, {14});
  ASSERT_EQ(boxes.size(), entries.size());
  EXPECT_GT(boxes.back().Y, boxes.front().Y);  // more than one row
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_LE(boxes[i].Right(), 390) << i;
    for (size_t j = i + 1; j < boxes.size(); ++j) EXPECT_FALSE(boxes[i].Overlaps(boxes[j]));
  }
  EXPECT_EQ(DrawLegend(c, 10, 20, 390, entries, {14}, kBlack), boxes.back().Bottom());

  EXPECT_EQ(Viridis(0), (Colour{0x44, 0x01, 0x54}));
  EXPECT_EQ(Viridis(1), (Colour{0xfd, 0xe7, 0x25}));
  EXPECT_EQ(Viridis(7), Viridis(1));
  const ColourBar bar{0, 30, LinearTicks(0, 30, 10), "Probability [%]"};
  DrawColourBar(c, {300, 100, 16, 150}, bar, {13}, kBlack);
  // Yellow at the top, violet at the bottom.
  auto near = [](std::optional<Colour> a, Colour b) {
    return a && std::abs(a->R - b.R) <= 15 && std::abs(a->G - b.G) <= 15 &&
           std::abs(a->B - b.B) <= 15;
  };
  EXPECT_TRUE(near(c.PixelAt(308, 102), Viridis(1)));
  EXPECT_TRUE(near(c.PixelAt(308, 247), Viridis(0)));
  EXPECT_EQ(testing::OverlappingTexts(c.Texts()), "");
  EXPECT_LE(c.Texts().back().Extent.Right(), 300 + 16 + ColourBarDepth(c, bar, {13}) + 1e-9);
}

}  // namespace
}  // namespace kuvo::picture
