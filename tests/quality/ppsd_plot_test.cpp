// The PSD picture and the PSDs over time, from the texts they lay out and the files they make:
// no label touches another or leaves the picture for a short or a very long stream id, in
// acceleration and in counts; the heading wraps above the plot, the legend names what is drawn,
// the colour scale is labelled; the file is the format asked for. The histogram's mean, and
// the PSDs over time with a gap left white.
#include "quality/ppsd_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "archive/utc_time.h"
#include "quality/ppsd_spectrogram.h"
#include "tests/picture/layout_checks.h"

namespace kuvo::quality {
namespace {

using picture::testing::FileKind;
using picture::testing::OverlappingTexts;
using picture::testing::TextsOutside;
using picture::testing::TextsReading;

constexpr Micros kSecond = 1'000'000;
const Micros kStart = archive::FromCalendar({2026, 12, 15}).value() + 12 * 3600 * kSecond;
constexpr double kRate = 20;

// Four hours of white noise at 20 sps, about -130 dB in "acceleration".
std::unique_ptr<ChannelPpsd> Noise(std::vector<SegmentPsd>* segments = nullptr) {
  auto ppsd = std::make_unique<ChannelPpsd>(kRate, [](double) { return 1e-18; });
  if (segments) {
    ppsd->OnSegment([segments](Micros start, std::span<const double> db) {
      segments->push_back({start, std::vector<float>(db.begin(), db.end())});
    });
  }
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0, 1000);
  for (int64_t i = 0; i < 4 * 3600 * 20; ++i) {
    ppsd->Add(kStart + i * 50'000, static_cast<int32_t>(std::lround(noise(random))));
  }
  return ppsd;
}

std::string Bytes(PlotPicture& p) {
  std::string bytes, error;
  EXPECT_TRUE(p.Canvas.Finish(bytes, error)) << error;
  return bytes;
}

TEST(PpsdPicture, TheLayoutKeepsEveryLabelApartAndInside) {
  const std::unique_ptr<ChannelPpsd> ppsd = Noise();
  ASSERT_EQ(ppsd->Segments(), 7);
  const std::string longId =
      "NETWORK.AVERYLONGSTATIONNAMEINDEED.LOCATION.CHANNELWITHMORELETTERSTHANANYCODEHAS."
      "ANDMORE";
  struct Case {
    std::string Id;
    bool Acceleration;
    picture::Format Format;
    const char* Kind;
  } const cases[] = {
      {"XX.K017..EHZ", true, picture::Format::kPng, "png 1100x780"},
      {"XX.K017..EHZ", false, picture::Format::kSvg, "svg 1100x780"},
      {longId, true, picture::Format::kPdf, "pdf 825x585"},
      {longId, false, picture::Format::kPng, "png 1100x780"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Id + (c.Acceleration ? " acceleration" : " counts"));
    PlotPicture p = DrawPpsd(*ppsd, c.Id, c.Acceleration, c.Format);
    const std::vector<picture::DrawnText>& texts = p.Canvas.Texts();
    EXPECT_EQ(OverlappingTexts(texts), "");
    EXPECT_EQ(TextsOutside(texts, p.Canvas.Whole()), "");
    // The plot takes most of the picture, the colour scale right of it.
    EXPECT_TRUE(p.Plot.Within(p.Canvas.Whole()));
    EXPECT_GT(p.Plot.W, 0.7 * p.Canvas.Width());
    EXPECT_GT(p.Plot.H, 0.55 * p.Canvas.Height());
    EXPECT_GT(p.ColourBar.X, p.Plot.Right());
    EXPECT_TRUE(p.ColourBar.Within(p.Canvas.Whole()));
    // The heading, wrapped to the width, and the legend above the plot.
    const picture::DrawnText& title = texts[0];
    EXPECT_EQ(title.Text, c.Id);
    EXPECT_LE(title.Extent.Right(), p.Canvas.Width());
    EXPECT_EQ(title.Extent.H > 40, c.Id == longId);  // on two lines or more
    EXPECT_EQ(texts[1].Text, "2026-12-15 12:00 to 2026-12-15 16:00 UTC, 7 one-hour segments");
    for (const char* name :
         {"Mode", "Mean", "10th, 50th and 90th percentile", "NLNM (Peterson)", "NHNM (Peterson)"}) {
      const std::vector<picture::DrawnText> found = TextsReading(texts, name);
      const bool model = std::string(name).find("Peterson") != std::string::npos;
      ASSERT_EQ(found.size(), model && !c.Acceleration ? 0u : 1u) << name;
      if (!found.empty()) {
        EXPECT_LT(found[0].Extent.Bottom(), p.Plot.Y) << name;
      }
    }
    // The axes' names in proper case with their units, the colour scale's from 0 to 30 %.
    EXPECT_EQ(TextsReading(texts, "Period [s]").size(), 1u);
    EXPECT_EQ(TextsReading(texts, c.Acceleration ? "Amplitude [dB rel. 1 (m/s\u00b2)\u00b2/Hz]"
                                                 : "Amplitude [dB rel. 1 count\u00b2/Hz]")
                  .size(),
              1u);
    EXPECT_EQ(TextsReading(texts, "Probability [%]").size(), 1u);
    for (const char* tick : {"0", "10", "20", "30"}) {
      bool beside = false;
      for (const picture::DrawnText& t : TextsReading(texts, tick)) {
        beside = beside || t.Extent.X > p.ColourBar.Right();
      }
      EXPECT_TRUE(beside) << tick;
    }
    for (const char* decade : {"0.1", "1", "10", "100"}) {
      EXPECT_FALSE(TextsReading(texts, decade).empty()) << decade;
    }
    EXPECT_EQ(FileKind(Bytes(p)), c.Kind);
  }

  // A channel without a segment still gets its picture, saying so.
  ChannelPpsd empty(kRate, [](double) { return 1.0; });
  PlotPicture none = DrawPpsd(empty, "XX.K017..EHZ", false, picture::Format::kPng);
  EXPECT_EQ(none.Canvas.Texts()[1].Text, "No segment: no hour without a gap");
  EXPECT_EQ(FileKind(Bytes(none)), "png 1100x780");
}

TEST(PpsdPicture, TheMeanOfTheHistogramLiesAmongItsPercentiles) {
  const std::unique_ptr<ChannelPpsd> ppsd = Noise();
  const auto mean = ppsd->Mean(), low = ppsd->Percentile(10), high = ppsd->Percentile(90),
             median = ppsd->Percentile(50);
  size_t checked = 0;
  for (size_t b = 0; b < mean.size(); ++b) {
    ASSERT_EQ(mean[b].has_value(), median[b].has_value()) << b;
    if (!mean[b]) continue;
    EXPECT_GE(*mean[b], *low[b] - 0.5) << b;
    EXPECT_LE(*mean[b], *high[b] + 0.5) << b;
    // White noise at the short periods, where many Welch bins are averaged: narrow.
    if (ppsd->Periods().Centre[b] < 10) {
      EXPECT_NEAR(*mean[b], -130, 1.5) << b;
    }
    ++checked;
  }
  EXPECT_GT(checked, 50u);
  ChannelPpsd empty(kRate, [](double) { return 1.0; });
  for (const auto& v : empty.Mean()) EXPECT_FALSE(v);
}

TEST(PpsdPicture, ThePsdsOverTimeAtAnySpan) {
  std::vector<SegmentPsd> seven;
  const std::unique_ptr<ChannelPpsd> ppsd = Noise(&seven);
  ASSERT_EQ(seven.size(), 7u);
  // The same segment repeated every half hour over a day, a month and a year, with a gap.
  auto over = [&](int count, int gapFrom, int gapTo) {
    std::vector<SegmentPsd> s;
    for (int i = 0; i < count; ++i) {
      if (i >= gapFrom && i < gapTo) continue;
      s.push_back({kStart + i * 1800 * kSecond, seven[i % 7].Db});
    }
    return s;
  };
  struct Case {
    std::vector<SegmentPsd> Segments;
    const char* Span;
  } const cases[] = {{seven, "3.5 hours"},
                     {over(48, 20, 30), "a day"},
                     {over(48 * 30, 100, 400), "a month"},
                     {over(48 * 365, 5000, 9000), "a year"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Span);
    PlotPicture p =
        DrawSpectrogram(*ppsd, c.Segments, 1800, "XX.K017..EHZ", true, picture::Format::kPng);
    const std::vector<picture::DrawnText>& texts = p.Canvas.Texts();
    EXPECT_EQ(OverlappingTexts(texts), "");
    EXPECT_EQ(TextsOutside(texts, p.Canvas.Whole()), "");
    EXPECT_EQ(TextsReading(texts, "Time [UTC]").size(), 1u);
    EXPECT_EQ(TextsReading(texts, "Period [s]").size(), 1u);
    // At least three times along the bottom, left to right.
    std::vector<double> times;
    for (const picture::DrawnText& t : texts) {
      if (t.Extent.Y > p.Plot.Bottom() && t.Text != "Time [UTC]") times.push_back(t.Extent.X);
    }
    EXPECT_GE(times.size(), 3u);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    if (c.Segments.size() != seven.size()) {
      // The middle of the gap is white; a segment's time is coloured.
      const double first = c.Segments.front().Start, last = c.Segments.back().Start + 1800e6;
      auto x = [&](double t) {
        return static_cast<int>(p.Plot.X + (t - first) / (last - first) * p.Plot.W);
      };
      const int y = static_cast<int>(p.Plot.Y + p.Plot.H / 2);
      const int count = static_cast<int>(std::lround((last - first) / 1800e6));
      const double gapMiddle = first + (count == 48 ? 25 : count == 1440 ? 250 : 7000) * 1800e6;
      EXPECT_EQ(p.Canvas.PixelAt(x(gapMiddle), y), picture::kWhite);
      EXPECT_NE(p.Canvas.PixelAt(x(first + 3 * 1800e6), y), picture::kWhite);
    }
  }
  // Without a segment: no times, the heading says why.
  PlotPicture none = DrawSpectrogram(*ppsd, {}, 1800, "XX.K017..EHZ", true, picture::Format::kPng);
  for (const picture::DrawnText& t : none.Canvas.Texts()) {
    EXPECT_FALSE(t.Extent.Y > none.Plot.Bottom() && t.Text != "Time [UTC]") << t.Text;
  }
  // The colour scale's ends leave out a rare loud segment.
  std::vector<SegmentPsd> loud = over(200, 200, 200);
  for (float& v : loud[10].Db) v = -20;
  const auto [low, high] = SpectrogramRange(loud);
  EXPECT_LE(high, -110);
  EXPECT_GE(low, -150);
  EXPECT_EQ(std::fmod(low, 5), 0);
}

}  // namespace
}  // namespace kuvo::quality
