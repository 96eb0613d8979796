// The event pictures from their parts: each window's traces band-passed from the window's first
// sample and again after a gap, one sample a column where the window has as many columns, kept to
// 1/32767 of their reach, and handed on once the reading is past the window's end (a sample that
// still comes is let go);
// the picture's marks at the x of their times on their channels' rows, the stations in the order
// of their first triggers, the time labels at their times, and no label touching another or
// leaving the picture whatever the number of channels, their ids and the window's length.
#include "detect/event_picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "archive/utc_time.h"
#include "detect/event_traces.h"
#include "quality/plot_frame.h"
#include "tests/picture/layout_checks.h"

namespace kuvo::detect {
namespace {

using picture::testing::OverlappingTexts;
using picture::testing::TextsOutside;
using picture::testing::TextsReading;

const Micros kNoon = archive::FromCalendar({2026, 12, 15, 12, 0, 0, 0}).value();
constexpr Micros kPeriod = 10'000;  // 100 sps

TEST(EventTraces, BandPassedFromTheWindowsFirstSampleAndAgainAfterAGap) {
  // 200 samples' time in 200 columns: a sample a column. Samples 80 to 99 are missing.
  const TimeWindow w{kNoon, kNoon + 199 * kPeriod};
  std::vector<ChannelTrace> got;
  EventTraces traces(
      {w}, quality::Band{2, 20}, [&](size_t, std::vector<ChannelTrace> t) { got = std::move(t); },
      200);
  quality::SampleSink* sink = traces.Open(0, "XX.K017..EHZ", 100);
  ASSERT_NE(sink, nullptr);
  std::string why;
  quality::Bandpass f = *quality::Bandpass::Design({2, 20}, 100, why);
  std::vector<double> expected(200, NAN);
  for (int k = 0; k < 200; ++k) {
    if (k >= 80 && k < 100) continue;
    const int32_t x = 5000 + static_cast<int32_t>(3000 * std::sin(k * 0.7)) + (k % 7) * 40;
    expected[k] = k == 0 || k == 100 ? f.Start(x) : f.Step(x);
    sink->Add(kNoon + k * kPeriod, x, {});
  }
  traces.Close(0, "XX.K017..EHZ");
  EXPECT_TRUE(got.empty());  // not before the reading is past the window
  traces.Finish();
  ASSERT_EQ(got.size(), 1u);
  const ChannelTrace& t = got[0];
  EXPECT_EQ(t.Samples, 180);
  // Kept about the mean in units of the reach: to 1/32767 of it.
  double sum = 0, reach = 0;
  for (double v : expected) sum += std::isnan(v) ? 0 : v;
  const double mean = sum / 180;
  for (double v : expected) reach = std::isnan(v) ? reach : std::max(reach, std::abs(v - mean));
  EXPECT_NEAR(t.Mean, mean, 1e-9 * reach);
  EXPECT_NEAR(t.Reach, reach, 1e-3);  // of values kept as floats
  const std::vector<quality::DayPlotColumn> columns = t.Unpacked();
  ASSERT_EQ(columns.size(), 200u);
  for (int k = 0; k < 200; ++k) {
    const quality::DayPlotColumn& c = columns[k];
    if (std::isnan(expected[k])) {
      EXPECT_EQ(c.Samples, 0) << k;
      continue;
    }
    ASSERT_EQ(c.Samples, 1) << k;
    EXPECT_NEAR(c.Min * t.Reach + t.Mean, expected[k], t.Reach / 32767 + 1e-3) << k;
    EXPECT_EQ(c.Max, c.Min) << k;
    // The column is joined to the one before unless it begins the window or follows the gap.
    EXPECT_EQ(c.Joined, k != 0 && k != 100) << k;
  }
}

TEST(EventTraces, AWindowIsHandedOnOnceTheReadingIsPastItsEnd) {
  const std::vector<TimeWindow> windows = {
      {kNoon + 100 * kPeriod, kNoon + 300 * kPeriod},  // ends second
      {kNoon, kNoon + 50 * kPeriod},                   // ends first
      {kNoon + 600 * kPeriod, kNoon + 700 * kPeriod},  // no sample of any channel
  };
  std::vector<std::pair<size_t, size_t>> done;  // window, channels
  EventTraces traces(windows, std::nullopt, [&](size_t w, std::vector<ChannelTrace> t) {
    done.emplace_back(w, t.size());
  });
  traces.Takes = [](const std::string& id) { return id != "XX.K017..LCE"; };
  EXPECT_EQ(traces.Open(0, "XX.K017..LCE", 100), nullptr);
  quality::SampleSink* a = traces.Open(0, "XX.K017..EHZ", 100);
  quality::SampleSink* b = traces.Open(1, "XX.K017..EHZ", 100);
  quality::SampleSink* c = traces.Open(1, "XX.K018..EHZ", 100);
  a->Add(kNoon + 120 * kPeriod, 1, {});
  b->Add(kNoon + 20 * kPeriod, 1, {});
  c->Add(kNoon + 20 * kPeriod, 1, {});
  traces.Through(kNoon + 50 * kPeriod);  // window 1 ends at that time: not yet
  EXPECT_TRUE(done.empty());
  traces.Through(kNoon + 50 * kPeriod + 1);
  EXPECT_EQ(done, (std::vector<std::pair<size_t, size_t>>{{1, 2}}));
  // A sample that still comes for a window handed on (an archive's file out of its day) is let
  // go; the reading closes it later.
  b->Add(kNoon + 21 * kPeriod, 1, {});
  traces.Close(1, "XX.K017..EHZ");
  EXPECT_EQ(traces.Open(1, "XX.K019..EHZ", 100), nullptr);
  traces.Finish();
  EXPECT_EQ(done, (std::vector<std::pair<size_t, size_t>>{{1, 2}, {0, 1}, {2, 0}}));
}

// A trace of noise with a burst of a second from `on` (seconds into the window).
ChannelTrace Trace(const std::string& id, const TimeWindow& w, double on, uint32_t seed,
                   int columns = EventTraces::kColumns) {
  std::vector<quality::DayPlotColumn> kept(static_cast<size_t>(columns));
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, 30);
  double sum = 0;
  int64_t samples = 0;
  for (Micros time = w.From; time <= w.To; time += kPeriod, ++samples) {
    const double s = static_cast<double>(time - w.From) / 1e6;
    const double v = noise(random) + (s >= on && s < on + 1 ? 3000 * std::sin(s * 50) : 0);
    kept[EventTraces::ColumnOf(w, time, columns)].Take(static_cast<float>(v), time > w.From);
    sum += v;
  }
  return ChannelTrace::Pack(id, 100, kept, sum, samples);
}

TEST(EventPicture, EachTriggerMarkedAtItsTimesOnItsChannel) {
  const TimeWindow w{kNoon, kNoon + 40'000'000};
  // Two stations: K018 triggers first, so its row comes first; K017..EHN does not trigger.
  const Trigger z17{"XX.K017..EHZ", kNoon + 12'000'000, kNoon + 17'500'000, 9.1};
  const Trigger z18{"XX.K018..EHZ", kNoon + 10'000'000, kNoon + 15'000'000, 8.2};
  const Trigger other{"XX.K017..EHN", kNoon + 30'000'000, kNoon + 33'000'000, 4.0};
  EventPictureLabels labels;
  labels.Window = w;
  labels.Subject = {z18.On, z17.Off, 2, {z18, z17}};
  labels.Others = {other};
  const std::vector<ChannelTrace> traces = {Trace("XX.K017..EHZ", w, 12, 1),
                                            Trace("XX.K017..EHN", w, 30, 2),
                                            Trace("XX.K018..EHZ", w, 10, 3)};
  EventPicture p = DrawEventPicture(traces, labels, picture::Format::kPng);
  const EventPictureGeometry& g = p.Geometry;
  EXPECT_EQ(g.Rows, (std::vector<std::string>{"XX.K018..EHZ", "XX.K017..EHN", "XX.K017..EHZ"}));
  EXPECT_DOUBLE_EQ(g.X(w.From), g.Left);
  EXPECT_DOUBLE_EQ(g.X(w.To), g.Left + g.Columns);
  EXPECT_DOUBLE_EQ(g.X(z18.On), g.Left + 250);  // 10 s of 40 across 1000 columns

  // Near a row's top edge the quiet trace never comes: there only the marks are.
  const auto at = [&](Micros time, int row, double dx = 0) {
    return *p.Canvas.PixelAt(static_cast<int>(std::floor(g.X(time) + dx)),
                             static_cast<int>(g.RowTop(row)) + 2);
  };
  const picture::Colour white = picture::kWhite;
  for (const auto& [row, t] : {std::pair{0, z18}, std::pair{2, z17}}) {
    SCOPED_TRACE(t.Id);
    EXPECT_EQ(at(t.On, row), quality::style::kTriggerOn);
    EXPECT_EQ(at(t.Off, row), quality::style::kTriggerOff);
    // Shaded where the burst has ended but the trigger is still on.
    const picture::Colour between = at(t.Off - 500'000, row);
    EXPECT_NE(between, white);
    EXPECT_GT(between.R, between.B);
    EXPECT_EQ(at(t.Off, row, 30), white);
    EXPECT_EQ(at(t.On, row, -30), white);
  }
  // The other trigger only fainter, grey, on its own row; nothing on the rows of the others.
  const picture::Colour grey = at(other.On, 1);
  EXPECT_EQ(grey.R, grey.G);
  EXPECT_LT(grey.R, 200);
  EXPECT_EQ(at(z17.On, 1), white);
  EXPECT_EQ(at(z18.On + 1'000'000, 2), white);

  const std::vector<picture::DrawnText>& texts = p.Canvas.Texts();
  EXPECT_EQ(OverlappingTexts(texts), "");
  EXPECT_EQ(TextsOutside(texts, p.Canvas.Whole()), "");
  EXPECT_EQ(TextsReading(texts, "Event at 2026-12-15 12:00:10 UTC, coincidence sum 2").size(), 1u);
  // Each id left of its row, at its middle; the labelled times under theirs.
  for (size_t r = 0; r < g.Rows.size(); ++r) {
    const std::vector<picture::DrawnText> id = TextsReading(texts, g.Rows[r]);
    ASSERT_EQ(id.size(), 1u);
    EXPECT_NEAR(id[0].Extent.Y + id[0].Extent.H / 2, g.RowTop(r) + g.RowHeight / 2.0, 1e-6);
    EXPECT_LE(id[0].Extent.Right(), g.Left);
  }
  const std::vector<picture::DrawnText> time = TextsReading(texts, "12:00:30");
  ASSERT_EQ(time.size(), 1u);
  EXPECT_NEAR(time[0].Extent.X + time[0].Extent.W / 2, g.X(kNoon + 30'000'000), 1e-6);
}

TEST(EventPicture, NoLabelTouchesAnotherWhateverTheChannelsAndTheWindow) {
  struct Case {
    const char* What;
    int Channels;
    Micros Seconds;  // the window's length
    std::string Id;  // the channels' ids begin so
  } const cases[] = {
      {"one channel", 1, 35, "XX.K"},
      {"three", 3, 35, "XX.K"},
      {"ten recorders", 30, 50, "XX.K"},
      {"a hundred channels", 100, 90, "XX.K"},
      {"two seconds", 3, 2, "XX.K"},
      {"a day", 3, 86'400, "XX.K"},
      {"long ids", 6, 35, "NETWORK.AVERYLONGSTATIONNAMEINDEEDTHATGOESONANDON.LOCATION.K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const TimeWindow w{kNoon + 1'234'567, kNoon + 1'234'567 + c.Seconds * 1'000'000};
    EventPictureLabels labels;
    labels.Window = w;
    std::vector<ChannelTrace> traces;
    for (int k = 0; k < c.Channels; ++k) {
      const std::string id = c.Id + std::to_string(100 + k / 3) + ".." + "EH" + "ZNE"[k % 3];
      std::vector<quality::DayPlotColumn> kept(EventTraces::kColumns);
      kept[k % EventTraces::kColumns].Take(static_cast<float>(1000 * (k + 1)), false);
      kept[(k + 500) % EventTraces::kColumns].Take(static_cast<float>(-1000 * (k + 1)), false);
      traces.push_back(ChannelTrace::Pack(id, 100, kept, 0, 2));
      labels.Subject.Triggers.push_back({id, w.From + (w.To - w.From) / 3, w.To, 5});
    }
    labels.Subject.Time = labels.Subject.Triggers[0].On;
    labels.Subject.End = w.To;
    labels.Subject.CoincidenceSum = c.Channels;
    for (const picture::Format format :
         {picture::Format::kPng, picture::Format::kSvg, picture::Format::kPdf}) {
      EventPicture p = DrawEventPicture(traces, labels, format);
      EXPECT_EQ(OverlappingTexts(p.Canvas.Texts()), "");
      EXPECT_EQ(TextsOutside(p.Canvas.Texts(), p.Canvas.Whole()), "");
      EXPECT_EQ(p.Geometry.Rows.size(), static_cast<size_t>(c.Channels));
      // Every row's label fits its row.
      EXPECT_GE(p.Geometry.RowHeight, TextsReading(p.Canvas.Texts(), traces[0].Id)[0].Extent.H);
      // Some times along the bottom, whatever the window's length.
      size_t times = 0;
      for (const picture::DrawnText& t : p.Canvas.Texts()) {
        times += t.Text.size() >= 8 && t.Text[2] == ':' && t.Text[5] == ':';
      }
      EXPECT_GE(times, 3u);
      std::string bytes, why;
      EXPECT_TRUE(p.Canvas.Finish(bytes, why)) << why;
    }
  }
}

}  // namespace
}  // namespace kuvo::detect
