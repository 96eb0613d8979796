// The day plot's model and picture: a known signal with a known gap leaves exactly the gap's
// columns empty and blank, a spike stays in its column, the lines and their labels, the day
// chosen, the automatic scale, and the choice of the channel.
#include "quality/day_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "archive/utc_time.h"
#include "quality/day_plot_input.h"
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
  const DayPlotLabels labels{"XX.K017..EHZ", std::nullopt, 8000, false};
  const platform::Raster r = DrawDayPlot(plot, labels);
  const DayPlotGeometry g = GeometryOf(plot);
  ASSERT_EQ(r.Width(), g.Width);
  const int centre = g.Top + g.Pitch + g.Pitch / 2;
  auto drawn = [&](int column) {
    int n = 0;
    for (int y = centre - g.Pitch / 2; y < centre + g.Pitch / 2; ++y) {
      n += !(r.At(g.Left + column, y) == platform::Rgb{255, 255, 255});
    }
    return n;
  };
  for (int column = 400; column < 600; ++column) EXPECT_EQ(drawn(column), 0) << column;
  EXPECT_GT(drawn(399), 0);
  EXPECT_GT(drawn(600), 0);
  // The sine fills +-1000 counts: a quarter of a line at 8000 counts a line, each way.
  EXPECT_EQ(drawn(300), 2 * (g.Pitch / 8) + 1);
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
    EXPECT_EQ(GeometryOf(plot).Pitch * c.Lines, 1152);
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
}

DayPlotRequest Wanting(const char* channel) {
  DayPlotRequest r;
  r.Channel = channel;
  return r;
}

TEST(DayPlotInput, TheChannelChosenByItsIdOrItsCode) {
  struct Fit {
    const char* Wanted;
    bool Fits;
  } const fits[] = {{"Z", true},
                    {"hz", true},
                    {"SHZ", true},
                    {"..SHZ", false},
                    {"K017..SHZ", true},
                    {"XX.K017..SHZ", true},
                    {"xx.k017..shz", true},
                    {"N", false},
                    {"K017", false},
                    {"7..SHZ", false},
                    {"", false},
                    {"YY.XX.K017..SHZ", false}};
  for (const Fit& f : fits) EXPECT_EQ(ChannelFits("XX.K017..SHZ", f.Wanted), f.Fits) << f.Wanted;

  const char* const ids[] = {"XX.K017..SHE", "XX.K017..SHN", "XX.K017..SHZ"};
  struct Case {
    const char* Channel;
    const char* Chosen;  // or what the refusal says
  } const cases[] = {
      {"Z", "XX.K017..SHZ"},
      {"", "the files hold XX.K017..SHE, XX.K017..SHN, XX.K017..SHZ: choose one with --channel"},
      {"X", "no channel X: the files hold XX.K017..SHE, XX.K017..SHN, XX.K017..SHZ"},
      {"SH", "no channel SH: the files hold"},
  };
  for (const Case& c : cases) {
    DayPlotInput input(Wanting(c.Channel));
    int taken = 0;
    for (const char* id : ids) {
      std::string why;
      SampleSink* sink = input.Channel(id, 50, 16, why);
      EXPECT_EQ(why, "");
      if (sink) {
        ++taken;
        sink->Add(kDay, 1, {});
      }
    }
    EXPECT_LE(taken, 1) << c.Channel;
    std::string why;
    const DayPlot* plot = input.Plot(why);
    if (plot) {
      EXPECT_EQ(input.Id(), c.Chosen);
    } else {
      EXPECT_NE(why.find(c.Chosen), std::string::npos) << c.Channel << ": " << why;
    }
  }
  // Two stations' Z: the component is not enough.
  DayPlotInput two(Wanting("Z"));
  std::string why;
  two.Channel("XX.K017..SHZ", 50, 16, why)->Add(kDay, 1, {});
  EXPECT_EQ(two.Channel("XX.K018..SHZ", 50, 16, why), nullptr);
  EXPECT_EQ(two.Plot(why), nullptr);
  EXPECT_EQ(why, "--channel Z fits XX.K017..SHZ, XX.K018..SHZ: give one");
}

TEST(DayPlotInput, RefusesADayWithoutDataAndABandAboveNyquist) {
  DayPlotRequest request = Wanting("Z");
  request.Day = kDay + 86400 * kSecond;
  DayPlotInput input(request);
  std::string why;
  input.Channel("XX.K017..SHZ", 50, 16, why)->Add(kDay, 1, {});
  EXPECT_EQ(input.Plot(why), nullptr);
  EXPECT_EQ(why, "XX.K017..SHZ: no sample on 2026-12-16");

  request.Day = kDay;
  request.Filter = Band{1, 25};
  DayPlotInput filtered(request);
  EXPECT_EQ(filtered.Channel("XX.K017..SHZ", 50, 16, why), nullptr);
  EXPECT_NE(why.find("XX.K017..SHZ: the band's upper corner (25 Hz) is not below the Nyquist"),
            std::string::npos)
      << why;
  const std::string refusal = why;
  EXPECT_EQ(filtered.Plot(why), nullptr);
  EXPECT_EQ(why, refusal);

  // A gap restarts the filter at the new offset: no ringing after it.
  request.Filter = Band{1, 10};
  DayPlotInput steps(request);
  SampleSink* sink = steps.Channel("XX.K017..SHZ", 50, 16, why);
  for (int i = 0; i < 500; ++i) sink->Add(kDay + i * 20'000, 1000, {});
  for (int i = 600; i < 1100; ++i) sink->Add(kDay + i * 20'000, 90000, {});
  const DayPlot* plot = steps.Plot(why);
  ASSERT_NE(plot, nullptr) << why;
  for (int column = 0; column < plot->Columns(); ++column) {
    EXPECT_LT(std::abs(plot->At(0, column).Max), 1e-3) << column;
  }
}

}  // namespace
}  // namespace kuvo::quality
