// The day plot's picture, from the texts it lays out: at every line length no label touches
// another or leaves the picture, the lines' starts are labelled at whole times on their lines,
// the minutes along the bottom at their places, a long heading wraps above the lines, and the
// scale reads in the channel's unit.
#include "quality/day_plot_picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "archive/utc_time.h"
#include "quality/plot_frame.h"
#include "tests/picture/layout_checks.h"

namespace kuvo::quality {
namespace {

using picture::testing::OverlappingTexts;
using picture::testing::TextsOutside;
using picture::testing::TextsReading;

const Micros kDay = archive::FromCalendar({2026, 12, 15}).value();

// An hour of a slow sine at the day's start and one at its end.
DayPlot Plot(int lineMinutes) {
  DayPlot plot(lineMinutes, kDay);
  for (int64_t i = 0; i < 3600 * 5; ++i) {
    const double v = 1000 * std::sin(i * 0.05);
    plot.Add(kDay + i * 200'000, v, i > 0);
    plot.Add(kDay + 82'800'000'000 + i * 200'000, v, i > 0);
  }
  return plot;
}

TEST(DayPlotPicture, NoLabelTouchesAnotherAtAnyLineLength) {
  GroundScale velocity{"m/s", "ground velocity", 1.886e9,
                       "the sensor's sensitivity at 18 Hz and the recorder's gain"};
  struct Case {
    int Minutes;
    std::string Id;
    GroundScale Unit;
    int LabelMinutes;  // between the labels of the lines' starts
  } const cases[] = {
      {10, "XX.K017..EHZ", {}, 20},
      {15, "XX.K017..EHZ", velocity, 15},
      {20, "XX.K017..EHZ", {}, 20},
      {30, "XX.K017..EHZ", {}, 30},
      {60, "XX.K017..EHZ", velocity, 60},
      // A heading longer than the picture is wide wraps.
      {15,
       "NETWORK.AVERYLONGSTATIONNAMEINDEED.LOCATION.CHANNEL.WITH.MORE.PARTS.THAN.ANY.CODE."
       "REALLY.HAS.TO.WRAP.TWICE",
       velocity, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Minutes) + " " + c.Id);
    const DayPlot plot = Plot(c.Minutes);
    const DayPlotLabels labels{c.Id, Band{1, 10}, c.Unit.Quantity.empty() ? 2000 : 2.3e-6, true,
                               c.Unit};
    const DayPlotPicture picture = DrawDayPlot(plot, labels, picture::Format::kPng);
    const DayPlotGeometry& g = picture.Geometry;
    const std::vector<picture::DrawnText>& texts = picture.Canvas.Texts();
    EXPECT_EQ(OverlappingTexts(texts), "");
    EXPECT_EQ(TextsOutside(texts, picture.Canvas.Whole()), "");
    EXPECT_EQ(g.Pitch * plot.Lines(), kDayPlotLinesHeight);
    EXPECT_EQ(g.Width, g.Left + plot.Columns() + 18);

    // The lines' starts on their lines, at whole times.
    EXPECT_EQ(g.LabelEvery * c.Minutes, c.LabelMinutes);
    int lineLabels = 0;
    for (int line = 0; line < plot.Lines(); line += g.LabelEvery) {
      const std::vector<picture::DrawnText> found = TextsReading(texts, plot.LineLabel(line));
      ASSERT_EQ(found.size(), 1u) << plot.LineLabel(line);
      const picture::Box& b = found[0].Extent;
      EXPECT_NEAR(b.Y + b.H / 2, g.Top + (line + 0.5) * g.Pitch, 1e-6);
      EXPECT_LE(b.Right(), g.Left);
      ++lineLabels;
    }
    EXPECT_EQ(lineLabels, 1440 / c.LabelMinutes);
    // The minutes from 0 to the line's end, below the lines at their places.
    for (int minute = 0; minute <= c.Minutes; minute += g.TickMinutes) {
      const std::vector<picture::DrawnText> found = TextsReading(texts, std::to_string(minute));
      ASSERT_FALSE(found.empty()) << minute;
      const picture::Box& b = found.back().Extent;
      EXPECT_NEAR(b.X + b.W / 2, g.Left + minute * plot.Columns() / double(c.Minutes), 1e-6);
      EXPECT_GT(b.Y, g.Top + kDayPlotLinesHeight);
    }
    EXPECT_EQ(c.Minutes % g.TickMinutes, 0);
    // The heading above the lines, within the width.
    const picture::DrawnText& heading = texts.front();
    EXPECT_EQ(heading.Text.substr(0, 7), c.Id.substr(0, 7));
    EXPECT_LE(heading.Extent.Right(), g.Width - 18 + 1e-6);
    EXPECT_LT(texts[1].Extent.Bottom(), g.Top);
    const std::string& about = texts[1].Text;
    EXPECT_NE(about.find("Band-pass 1-10 Hz"), std::string::npos) << about;
    EXPECT_NE(about.find(c.Unit.Quantity.empty() ? "line spacing 2000 counts (automatic)"
                                                 : "line spacing 2.3 \u00b5m/s of ground velocity"),
              std::string::npos)
        << about;
  }
}

// Triggers marked where they are: the on time across its line, the time to the off shaded, on
// the next line where it runs on, from the day's start for one that began the day before, and
// nothing of the next day's. The legend under the heading touches no other label.
TEST(DayPlotPicture, EachMarkAtItsTimeOnItsLine) {
  const auto at = [](int h, int m, int s) { return kDay + ((h * 60 + m) * 60 + s) * 1'000'000LL; };
  const std::pair<Micros, Micros> within{at(3, 7, 30), at(3, 8, 0)},
      across{at(5, 14, 0), at(5, 16, 30)}, before{kDay - 60'000'000, at(0, 1, 0)},
      last{at(23, 59, 30), at(24, 0, 30)}, next{at(24, 5, 0), at(24, 6, 0)};
  const DayPlotMarks marks{{within, across, before, last, next}, "5 triggers (the settings)"};
  for (const int minutes : {10, 15, 20, 30, 60}) {
    SCOPED_TRACE(minutes);
    const DayPlot plot = Plot(minutes);
    DayPlotPicture p = DrawDayPlot(plot, {"XX.K017..EHZ", Band{1, 10}, 1e7, false, {}},
                                   picture::Format::kPng, marks);
    const DayPlotGeometry& g = p.Geometry;
    const std::vector<picture::DrawnText>& texts = p.Canvas.Texts();
    EXPECT_EQ(OverlappingTexts(texts), "");
    EXPECT_EQ(TextsOutside(texts, p.Canvas.Whole()), "");
    EXPECT_NE(texts[1].Text.find("\n5 triggers (the settings)"), std::string::npos);
    ASSERT_EQ(TextsReading(texts, "trigger on").size(), 1u);
    EXPECT_LT(TextsReading(texts, "on to off")[0].Extent.Bottom(), g.Top);

    // A line's pixel a pixel below its top: the marks are there, the flat trace is not.
    const auto pixel = [&](Micros time, double dx = 0) {
      const DayPlotPlace place = PlaceOf(plot, g, time);
      return *p.Canvas.PixelAt(static_cast<int>(std::floor(place.X + dx)),
                               g.Top + place.Line * g.Pitch + 1);
    };
    const auto shaded = [](picture::Colour c) { return c != picture::kWhite && c.R > c.B; };
    const Micros lineMicros = minutes * 60'000'000LL;
    EXPECT_EQ(PlaceOf(plot, g, within.first).Line, (3 * 60 + 7) / minutes);
    EXPECT_DOUBLE_EQ(PlaceOf(plot, g, within.first).X,
                     g.Left + static_cast<double>((within.first - kDay) % lineMicros) *
                                  plot.Columns() / lineMicros);
    for (const auto& [from, to] : {within, across, last}) {
      EXPECT_EQ(pixel(from), style::kTriggerOn);
      EXPECT_TRUE(shaded(pixel(from, 3)));
      EXPECT_EQ(pixel(from, -3), picture::kWhite);
    }
    EXPECT_EQ(pixel(within.second, 3), picture::kWhite);
    // Where a span runs onto the next line (at 15 minutes a line, 05:15), it goes on there.
    if (PlaceOf(plot, g, across.first).Line != PlaceOf(plot, g, across.second).Line) {
      const Micros lineStart = kDay + PlaceOf(plot, g, across.second).Line * lineMicros;
      EXPECT_TRUE(shaded(pixel(lineStart, 1)));
    }
    EXPECT_TRUE(shaded(pixel(across.second, -1)));
    EXPECT_EQ(pixel(across.second, 3), picture::kWhite);
    // Begun the day before: shaded from the day's start, no on mark.
    EXPECT_TRUE(shaded(pixel(kDay, 1)));
    EXPECT_NE(pixel(kDay, 1), style::kTriggerOn);
    EXPECT_EQ(pixel(before.second, 3), picture::kWhite);
  }
}

// A channel-day at 50 sps as a helicorder shows one: noise, local events, a large distant one,
// a spike and a gap.
TEST(DayPlotPicture, ADayWithEventsASpikeAndAGap) {
  DayPlotRequest request;
  request.Filter = Band{1, 10};
  std::optional<DayPlotPicture> drawn;
  DayPlot kept(15, kDay);
  DayPlotInput input(request,
                     [&](const std::string& id, const DayPlot& plot, const GroundScale& unit) {
                       kept = plot;
                       drawn = DrawDayPlot(plot, {id, request.Filter, plot.AutoScale(), true, unit},
                                           picture::Format::kPng);
                     });
  std::string why;
  SampleSink* sink = input.Channel("XX.K017..EHZ", 50, 16, why);
  ASSERT_NE(sink, nullptr) << why;
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0, 300);
  constexpr double kPi = 3.14159265358979;
  const double locals[] = {2 * 3600 + 7 * 60, 5 * 3600 + 22 * 60, 11 * 3600 + 37 * 60,
                           20 * 3600 + 51 * 60, 22 * 3600 + 6 * 60};
  for (int64_t i = 0; i < 86400 * 50; ++i) {
    const double t = i / 50.0;
    if (t >= 9 * 3600 + 20 * 60 && t < 10 * 3600 + 5 * 60) continue;  // the gap
    double v = 5000 + 2000 * std::sin(2 * kPi * t / 86400) + noise(random);
    for (double at : locals) {
      if (t >= at && t < at + 120) v += 9000 * std::exp(-(t - at) / 8) * std::sin(2 * kPi * 5 * t);
    }
    // A distant earthquake: long-period waves growing over minutes, a coda of most of an hour.
    const double far = 14 * 3600 + 2 * 60;
    if (t >= far && t < far + 3600) {
      const double envelope = std::min(1.0, (t - far) / 240) * std::exp(-(t - far) / 600);
      v += 25000 * envelope * std::sin(2 * kPi * 1.2 * t);
    }
    if (i == (16 * 3600 + 40 * 60) * 50) v += 400000;  // a spike
    sink->Add(kDay + i * 20'000, static_cast<int32_t>(std::lround(v)), {});
  }
  EXPECT_EQ(input.Finish(), std::vector<std::string>{});
  ASSERT_TRUE(drawn);
  // The spike stands out of its line; the gap's lines are empty; the large event reaches
  // past its neighbours' centres and is clipped there.
  const int spikeLine = 16 * 4 + 2, spikeColumn = 10 * 80;
  EXPECT_GT(kept.At(spikeLine, spikeColumn).Max, 20 * kept.At(spikeLine, spikeColumn + 40).Max);
  for (int line : {38, 39}) {
    for (int column = 0; column < kept.Columns(); ++column) {
      EXPECT_EQ(kept.At(line, column).Samples, 0) << line << " " << column;
    }
  }
  EXPECT_GT(kept.At(37, 399).Samples, 0);
  EXPECT_EQ(kept.At(37, 400).Samples, 0);
  EXPECT_EQ(kept.At(40, 399).Samples, 0);
  EXPECT_GT(kept.At(40, 400).Samples, 0);
  EXPECT_GT(kept.At(56, 600).Max - kept.LineMean(56), kept.AutoScale());
  EXPECT_EQ(OverlappingTexts(drawn->Canvas.Texts()), "");
  // KUVO_DAYPLOT_PICTURE=path.png keeps the picture (for the user guide).
  if (const char* path = std::getenv("KUVO_DAYPLOT_PICTURE")) {
    ASSERT_TRUE(picture::Save(drawn->Canvas, path, why)) << why;
  }
}

TEST(DayPlotPicture, TheScaleInItsUnit) {
  const GroundScale counts, velocity{"m/s", "ground velocity", 1, ""},
      acceleration{"m/s\u00b2", "ground acceleration", 1, ""};
  struct Case {
    double Value;
    const GroundScale& Unit;
    const char* Text;
  } const cases[] = {
      {1947.3, counts, "1947 counts"},
      {0.25, counts, "0.25 counts"},
      {2.5e7, counts, "2.5e+07 counts"},
      {2.31e-6, velocity, "2.31 \u00b5m/s"},
      {4.2e-10, velocity, "0.42 nm/s"},
      {0.012, velocity, "12 mm/s"},
      {3.5, velocity, "3.5 m/s"},
      {9.999e-4, velocity, "1 mm/s"},
      {5e-5, acceleration, "50 \u00b5m/s\u00b2"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleText(c.Value, c.Unit), c.Text) << c.Value;
}

}  // namespace
}  // namespace kuvo::quality
