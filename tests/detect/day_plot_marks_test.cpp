// The triggers on the day plots as kuvo plot --triggers finds them: the trigger fed alongside the
// day plots, each day's marks taken when the day is drawn. With every day asked for, a day is
// drawn while the reading goes on (a trigger of it may still be on); alone, at the end. Both give
// the same picture of each day, for a trigger within a day, one over midnight and one that lasts
// more than a day.
#include "detect/day_plot_marks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "archive/utc_time.h"

namespace kuvo::detect {
namespace {

const Micros kDay0 = archive::FromCalendar({2026, 12, 15}).value();
constexpr Micros kDay = archive::kMicrosPerDay;
constexpr Micros kHour = 3'600'000'000;
constexpr int kRate = 10;

struct Drawn {
  std::map<Micros, quality::DayPlotMarks> Marks;  // by day
  std::map<Micros, std::string> Pictures;
};

// Noise at 10 sps from the first day's start for three days and six hours, with bursts of
// 5000 counts: 20 s at 10:00, 30 s from 23:59:50 of the first day, and from 20:00 of the second
// day to 02:00 of the fourth.
Drawn Draw(std::optional<Micros> day) {
  TriggerSettings settings;
  settings.StaSeconds = 1;
  settings.Filter.reset();
  settings.Off = 0.05;  // a burst's steady ratio of about 1 keeps it on
  settings.MaxSeconds = 1e6;
  TriggerCollection found(settings);
  found.Takes = [](const std::string&) { return true; };
  quality::DayPlotRequest request;
  request.Day = day;
  request.EveryDay = !day;
  Drawn drawn;
  quality::DayPlotInput plots(request, [&](const std::string& id, const quality::DayPlot& plot,
                                           const quality::GroundScale& unit) {
    const Micros d = *plot.Day();
    drawn.Marks[d] = DayMarks(found, id, d);
    quality::DayPlotPicture p = quality::DrawDayPlot(plot, {id, std::nullopt, 20000, false, unit},
                                                     picture::Format::kPng, drawn.Marks[d]);
    std::string why;
    EXPECT_TRUE(p.Canvas.Finish(drawn.Pictures[d], why)) << why;
  });
  quality::SinksAlongside sinks(plots, found);
  std::string why;
  quality::SampleSink* sink = sinks.Channel("XX.K017..EHZ", kRate, 16, why);
  EXPECT_NE(sink, nullptr) << why;
  const std::pair<Micros, Micros> bursts[] = {
      {kDay0 + 10 * kHour, kDay0 + 10 * kHour + 20'000'000},
      {kDay0 + kDay - 10'000'000, kDay0 + kDay + 20'000'000},
      {kDay0 + kDay + 20 * kHour, kDay0 + 3 * kDay + 2 * kHour}};
  std::mt19937 random(5);
  std::normal_distribution<double> noise(0, 100);
  for (Micros t = kDay0; t < kDay0 + 3 * kDay + 6 * kHour; t += 1'000'000 / kRate) {
    double v = noise(random);
    for (const auto& [from, to] : bursts) {
      if (t >= from && t < to) v += 5000 * std::sin(static_cast<double>(t) * 4e-6);
    }
    sink->Add(t, static_cast<int32_t>(std::lround(v)), {});
  }
  // As kuvo plot ends: the triggers still on first, then the days not yet drawn.
  found.Finish();
  EXPECT_TRUE(plots.Finish().empty());
  return drawn;
}

// The marks that begin within [from, to).
std::vector<std::pair<Micros, Micros>> Beginning(const quality::DayPlotMarks& marks, Micros from,
                                                 Micros to) {
  std::vector<std::pair<Micros, Micros>> found;
  for (const auto& span : marks.Spans) {
    if (span.first >= from && span.first < to) found.push_back(span);
  }
  return found;
}

TEST(DayPlotMarks, EachDaysPictureTheSameDrawnWhileReadingOrAtTheEnd) {
  const Drawn every = Draw(std::nullopt);
  ASSERT_EQ(every.Pictures.size(), 4u);
  // The second day was drawn once the reading reached the fourth: its long trigger still on,
  // marked to the day's end.
  const std::vector<std::pair<Micros, Micros>> open =
      Beginning(every.Marks.at(kDay0 + kDay), kDay0 + kDay + 20 * kHour,
                kDay0 + kDay + 20 * kHour + 1'000'000);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].second, kDay0 + 2 * kDay);
  // The burst over midnight on both days: on the first from its on time, on the second from
  // the day's start.
  const std::vector<std::pair<Micros, Micros>> midnight =
      Beginning(every.Marks.at(kDay0), kDay0 + kDay - 10'000'000, kDay0 + kDay);
  ASSERT_EQ(midnight.size(), 1u);
  EXPECT_GT(midnight[0].second, kDay0 + kDay);
  EXPECT_EQ(Beginning(every.Marks.at(kDay0 + kDay), kDay0, kDay0 + kDay + 1), midnight);
  EXPECT_EQ(
      Beginning(every.Marks.at(kDay0), kDay0 + 10 * kHour, kDay0 + 10 * kHour + 1'000'000).size(),
      1u);

  for (const auto& [day, picture] : every.Pictures) {
    SCOPED_TRACE(archive::IsoText(day, 0));
    const Drawn alone = Draw(day);
    ASSERT_EQ(alone.Pictures.size(), 1u);
    EXPECT_EQ(alone.Marks.at(day).About, every.Marks.at(day).About);
    EXPECT_TRUE(alone.Pictures.at(day) == picture);
  }
  // Alone, the second day's long trigger is known whole: it ends in the fourth day, once the
  // STA (1 s) has fallen to 0.05 of the LTA, about 3 s after the burst.
  const Drawn second = Draw(kDay0 + kDay);
  const auto whole = Beginning(second.Marks.at(kDay0 + kDay), kDay0 + kDay + 20 * kHour,
                               kDay0 + kDay + 20 * kHour + 1'000'000);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_NEAR(static_cast<double>(whole[0].second - (kDay0 + 3 * kDay + 2 * kHour)), 3e6, 1e6);
}

}  // namespace
}  // namespace kuvo::detect
