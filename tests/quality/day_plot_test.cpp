// The day plot's model: a known signal with a known gap leaves exactly the gap's columns empty
// and blank in the picture, a spike stays in its column, the lines and their labels, the day
// chosen, the automatic scale.
#include "quality/day_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "archive/utc_time.h"
#include "quality/day_plot_picture.h"

namespace kuvo::quality {
namespace {

constexpr Micros kSecond = 1'000'000;
const Micros kDay = archive::FromCalendar({2026, 12, 15}).value();

// 100 sps from `from` to `to` (seconds into the day): an offset and a 1 Hz sine, one spike.
void Feed(DayPlot& plot, double from, double to, double offset = 5000) {
  bool follows = false;
  for (int64_t i = std::llround(from * 100); i < std::llround(to * 100); ++i) {
    const Micros t = kDay + i * 10'000;
    double v = offset + 1000 * std::sin(2 * std::numbers::pi * i / 100.0);
    if (t == kDay + 2400 * kSecond + 500'000) v = 1e6;  // 00:40:00.5
    plot.Add(t, v, follows);
    follows = true;
  }
}

TEST(DayPlot, AGapLeavesItsColumnsEmptyAndASpikeStaysInItsColumn) {
  DayPlot plot(15, std::nullopt);
  // 00:00 to 01:00 with nothing from 00:20:00 to 00:22:30: line 1, columns 400 to 599.
  Feed(plot, 0, 1200);
  Feed(plot, 1350, 3600);
  ASSERT_EQ(plot.Day(), kDay);
  EXPECT_EQ(plot.Samples(), (1200 + 2250) * 100);
  for (int column = 0; column < plot.Columns(); ++column) {
    const bool inGap = column >= 400 && column < 600;
    EXPECT_EQ(plot.At(1, column).Samples == 0, inGap) << column;
    for (int line : {0, 2, 3})
      EXPECT_EQ(plot.At(line, column).Samples, 75) << line << " " << column;
    EXPECT_EQ(plot.At(4, column).Samples, 0);
  }
  // After the gap the first column is not joined to the one before it; the next ones are.
  EXPECT_FALSE(plot.At(1, 600).Joined);
  EXPECT_TRUE(plot.At(1, 601).Joined);
  EXPECT_TRUE(plot.At(1, 399).Joined);
  // Every column holds the sine's extremes about the offset, the spike's its own.
  EXPECT_NEAR(plot.At(0, 9).Max, 6000, 1);  // 6.75 s to 7.5 s
  EXPECT_NEAR(plot.At(0, 9).Min, 4000, 1);
  const auto [line, column] = plot.CellOf(kDay + 2400 * kSecond + 500'000);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 800);
  EXPECT_EQ(plot.At(2, 800).Max, 1e6);
  EXPECT_LT(plot.At(2, 801).Max, 6001);
  EXPECT_NEAR(plot.LineMean(0), 5000, 1);

  // Drawn: the gap's pixel columns blank within line 1's band, the columns beside it drawn.
  const DayPlotLabels labels{"XX.K017..EHZ", std::nullopt, 8000, false, {}};
  const DayPlotPicture picture = DrawDayPlot(plot, labels, picture::Format::kPng);
  const DayPlotGeometry& g = picture.Geometry;
  ASSERT_EQ(picture.Canvas.Width(), g.Width);
  const int centre = g.Top + g.Pitch + g.Pitch / 2;
  auto drawn = [&](int column) {
    int n = 0;
    for (int y = centre - g.Pitch / 2; y < centre + g.Pitch / 2; ++y) {
      n += picture.Canvas.PixelAt(g.Left + column, y) != picture::kWhite;
    }
    return n;
  };
  for (int column = 400; column < 600; ++column) EXPECT_EQ(drawn(column), 0) << column;
  EXPECT_GT(drawn(399), 0);
  EXPECT_GT(drawn(600), 0);
  // The sine fills +-1000 counts: an eighth of the spacing each way, about a quarter of a line.
  EXPECT_NEAR(drawn(300), 2.0 * g.Pitch / 8 + 1, 1.5);
}

TEST(DayPlot, LinesAndLabelsFillTheDay) {
  struct Case {
    int Minutes, Lines;
    const char* Second;
    const char* Last;
  } const cases[] = {{15, 96, "00:15", "23:45"},
                     {30, 48, "00:30", "23:30"},
                     {10, 144, "00:10", "23:50"},
                     {60, 24, "01:00", "23:00"}};
  for (const Case& c : cases) {
    DayPlot plot(c.Minutes, kDay);
    EXPECT_EQ(plot.Lines(), c.Lines);
    EXPECT_EQ(plot.LineLabel(0), "00:00");
    EXPECT_EQ(plot.LineLabel(1), c.Second);
    EXPECT_EQ(plot.LineLabel(c.Lines - 1), c.Last);
    EXPECT_EQ(plot.LineStart(c.Lines - 1) + c.Minutes * 60 * kSecond, kDay + 86400 * kSecond);
    // The last sample of the day lands in the last line's last column.
    EXPECT_EQ(plot.CellOf(kDay + 86400 * kSecond - 1), std::pair(c.Lines - 1, plot.Columns() - 1));
    // The picture's lines keep their height whatever their number.
    EXPECT_EQ(kDayPlotLinesHeight / plot.Lines() * c.Lines, kDayPlotLinesHeight);
  }
  EXPECT_FALSE(DayPlot::LineMinutesAllowed(25));
  EXPECT_FALSE(DayPlot::LineMinutesAllowed(0));
}

TEST(DayPlot, TheDayAskedForOrTheFirstWithData) {
  // Without a day: a later day read first gives way to an earlier one.
  DayPlot first(15, std::nullopt);
  first.Add(kDay + 86400 * kSecond + 5, 7, false);
  EXPECT_EQ(first.Day(), kDay + 86400 * kSecond);
  first.Add(kDay + 3600 * kSecond, 1, false);
  first.Add(kDay + 2 * 86400 * kSecond, 1, false);
  EXPECT_EQ(first.Day(), kDay);
  EXPECT_EQ(first.Samples(), 1);
  // With one: the others are left out.
  DayPlot asked(15, kDay + 86400 * kSecond);
  asked.Add(kDay + 3600 * kSecond, 1, false);
  asked.Add(kDay + 86400 * kSecond, 2, false);
  EXPECT_EQ(asked.Day(), kDay + 86400 * kSecond);
  EXPECT_EQ(asked.Samples(), 1);
  EXPECT_EQ(asked.At(0, 0).Max, 2);
}

TEST(DayPlot, TheAutomaticScaleFollowsTheMedianLineNotTheEvents) {
  DayPlot plot(15, std::nullopt);
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 300);
  for (int64_t i = 0; i < 86400 * 20; ++i) {
    // 20 sps; three lines with a large wave, one (07:00) with nothing at all.
    const int line = static_cast<int>(i / (20 * 900));
    if (line == 28) continue;
    double v = 1000 + noise(random);
    if (line == 40 || line == 41 || line == 70) v += 50000 * std::sin(i * 0.3);
    plot.Add(kDay + i * 50'000, v, i > 0);
  }
  EXPECT_NEAR(plot.AutoScale(), DayPlot::kSpacingInRms * 300, 0.02 * DayPlot::kSpacingInRms * 300);
  EXPECT_NEAR(plot.LineRms(40), 50000 / std::sqrt(2), 1000);
  EXPECT_EQ(plot.LineRms(28), 0);
  // A flat channel still has a scale.
  DayPlot flat(15, std::nullopt);
  for (int i = 0; i < 100; ++i) flat.Add(kDay + i * kSecond, 42, i > 0);
  EXPECT_EQ(flat.AutoScale(), 1);
  // In ground units a count is worth far less than one.
  EXPECT_EQ(flat.AutoScale(2e-9), 2e-9);
}

}  // namespace
}  // namespace kuvo::quality
