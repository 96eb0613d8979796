// Drawing the offload report's picture.
#include "copier/report_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "copier/report_format.h"
#include "picture/figure.h"

namespace kuvo::copier {
namespace {

using picture::Anchor;
using picture::Canvas;
using picture::Colour;
using picture::Font;

// Works out where everything in the report's picture lies and then paints it. GeometryOf measures
// the texts and fixes the columns, the head's height and the picture's size, all before the real
// canvas exists. DrawReportPicture creates that canvas, draws the head and then one row per day,
// taking positions from the same PictureGeometry. HeadHeight and DrawHead must stay in step: both
// use the same strings, fonts and spacings, or the head would run into the first row.
constexpr int kMargin = 12;
constexpr int kPixelsPerHour = 30;
constexpr int kRowPitch = 22;
constexpr int kBarHeight = 14;
constexpr int kGpsWidth = 50;
constexpr int kGap = 8;  // between the columns
constexpr Font kTitleFont{16, true}, kFont{12}, kNameFont{13}, kSmallFont{11};
constexpr Colour kBackground{255, 255, 255};
// White like the background, so the hour lines look like cuts through the coloured bars.
constexpr Colour kGrid{255, 255, 255};
constexpr Colour kFaint{90, 90, 90};

// Gaps and bad blocks alone do not turn a name red.
bool Flagged(const DayReport& day) {
  return day.Missing || day.Short || !day.Unreadable.empty() || !day.DeadChannels.empty() ||
         !day.NoisyChannels.empty();
}

std::string Title(const OffloadReport& report) {
  // The offload time is shown in local time, while the bars below run over UTC days, so the two
  // dates can differ around midnight.
  std::tm local{};
  localtime_r(&report.Input.OffloadTime, &local);
  char when[40];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
  return report.Input.CardLabel + "   " + when;
}

std::string SetUp(const OffloadReport& report) {
  const Expectation& e = report.Expected;
  if (!e.Known) return "Set-up not known";
  return std::to_string(e.Rate) + " sps, " + std::to_string(e.Channels) +
         (e.Channels == 1 ? " channel" : " channels") + ", GPS " + FormatPercent(e.GpsDuty) + ": " +
         FormatMegabytes(e.BytesPerSecond * 86400) + " a day expected";
}

// Maps seconds since the day's UTC midnight to a pixel. With a bar of 720 pixels one pixel is 120
// s: 06:00 is 21600 s, a share of 0.25, so 180 pixels right of BarLeft. Times before or after the
// day are held at the bar's ends.
int XOf(const PictureGeometry& g, double secondsIntoDay) {
  const double share = std::clamp(secondsIntoDay / 86400, 0.0, 1.0);
  return g.BarLeft + static_cast<int>(std::lround(share * g.BarWidth));
}

// Whole pixels, so that a bar's colour fills its pixels exactly.
void FillSpan(Canvas& picture, const PictureGeometry& g, int top, double from, double to,
              Colour colour) {
  // Both ends are rounded, not the width, so spans that meet in time meet at the same pixel. A
  // span too short for a pixel still gets one.
  const int x0 = XOf(g, from), x1 = XOf(g, to);
  picture.Fill({static_cast<double>(x0), static_cast<double>(top),
                static_cast<double>(std::max(x1 - x0, 1)), static_cast<double>(g.BarHeight)},
               colour);
}

const picture::LegendEntry kLegend[] = {{"Recorded", {}, kRecordedColour},
                                        {"Gap", {}, kGapColour},
                                        {"No data", {}, kNoDataColour},
                                        {"Bytes of a full day", {}, kFromBytesColour},
                                        {"GPS timed", {}, kGpsColour}};

// The heading's, the legend's and the hours' height above the rows.
int HeadHeight(const Canvas& measure, const OffloadReport& report, int width) {
  // Title and set-up must be the ones DrawHead draws, as their height depends on the text and the
  // width.
  const double heading =
      picture::HeadingHeight(measure, width, Title(report), SetUp(report), kTitleFont, kFont);
  const std::vector<picture::Box> legend =
      picture::LayOutLegend(measure, 0, 0, width, kLegend, kFont);
  const double axis = measure.Measure("UTC", kSmallFont).H;
  // The 8s stand below the heading and below the legend, the 4 between the hour labels and the
  // first row; DrawHead repeats the first 8 and the 4.
  return static_cast<int>(std::ceil(heading + 8 + legend.back().Bottom() + 8 + axis + 4));
}

void DrawHead(Canvas& picture, const OffloadReport& report, const PictureGeometry& g) {
  const double width = g.Width - 2 * kMargin;
  double y = picture::DrawHeading(picture, kMargin, kMargin, width, Title(report), SetUp(report),
                                  kTitleFont, kFont, kTextColour, kFaint);
  picture::DrawLegend(picture, kMargin, y + 8, g.Width - kMargin, kLegend, kFont, kTextColour);
  // The labels hang on the first row, not on the legend, so they keep to the bars.
  const double axisBottom = g.FirstRowTop - 4;
  picture.Text("UTC", {static_cast<double>(g.LabelLeft), axisBottom}, Anchor::kBottomLeft,
               kSmallFont, kFaint);
  for (int hour = 0; hour <= 24; hour += 3) {
    picture.Text(std::to_string(hour),
                 {static_cast<double>(g.BarLeft + hour * kPixelsPerHour), axisBottom},
                 Anchor::kBottom, kSmallFont, kFaint);
  }
  picture.Text("GPS", {static_cast<double>(g.GpsLeft), axisBottom}, Anchor::kBottomLeft, kSmallFont,
               kFaint);
  picture.Text("Hours", {static_cast<double>(g.Width - kMargin), axisBottom}, Anchor::kBottomRight,
               kSmallFont, kFaint);
}

void DrawDay(Canvas& picture, const OffloadReport& report, const DayReport& day,
             const PictureGeometry& g, int top) {
  // Centres the bar in its row: (22 - 14) / 2 leaves 4 pixels above and below.
  const int barTop = top + (kRowPitch - g.BarHeight) / 2;
  const double middle = top + kRowPitch / 2.0;
  picture.Text(day.Name, {static_cast<double>(g.LabelLeft), middle}, Anchor::kLeft, kNameFont,
               Flagged(day) ? kFlagColour : kTextColour);
  // Grey goes down first; whatever the later fills leave uncovered reads as no data.
  picture.Fill({static_cast<double>(g.BarLeft), static_cast<double>(barTop),
                static_cast<double>(g.BarWidth), static_cast<double>(g.BarHeight)},
               kNoDataColour);
  if (!day.Missing && day.Recordings > 0 && day.Date && !day.Recorded.empty()) {
    const double start = static_cast<double>(*day.Date);
    // Red covers everything from the first recorded stretch to the last, then green is laid over
    // each stretch, so only the gaps stay red. With 2-5 h and 6-9 h recorded, red fills pixels 60
    // to 270 and shows in the end from 150 to 180. This needs Recorded in time order.
    FillSpan(picture, g, barTop, day.Recorded.front().Start - start,
             day.Recorded.back().End - start, kGapColour);
    for (const TimeSpan& span : day.Recorded) {
      FillSpan(picture, g, barTop, span.Start - start, span.End - start, kRecordedColour);
    }
  } else if (!day.Missing && day.Recordings == 0 && report.Expected.Known && day.Bytes > 0) {
    const double full = report.Expected.BytesPerSecond * 86400;
    // The length here is an amount, not a time of day: half a full day's bytes fill the left 360
    // pixels. More than a full day stops at the bar's end.
    FillSpan(picture, g, barTop, 0, 86400 * std::min(1.0, day.Bytes / full), kFromBytesColour);
  }
  // Drawn after the colours, or the fills would hide the lines at 6, 12 and 18 h.
  for (int hour = 6; hour < 24; hour += 6) {
    picture.Fill({static_cast<double>(g.BarLeft + hour * kPixelsPerHour),
                  static_cast<double>(barTop), 1, static_cast<double>(g.BarHeight)},
                 kGrid);
  }
  // Without recorded time there is no GPS share to give, and the division below would be by zero.
  if (day.Missing || day.Recordings == 0 || day.RecordedSeconds <= 0) return;
  const double share = std::clamp(day.GpsSeconds / day.RecordedSeconds, 0.0, 1.0);
  const double gpsTop = barTop, gpsLeft = g.GpsLeft;
  picture.Fill({gpsLeft, gpsTop, static_cast<double>(g.GpsWidth), static_cast<double>(g.BarHeight)},
               kNoDataColour);
  // Rounded to whole pixels: a share of 0.75 of 50 pixels is 37.5 and fills 38.
  picture.Fill({gpsLeft, gpsTop, std::round(share * g.GpsWidth), static_cast<double>(g.BarHeight)},
               kGpsColour);
  picture.Text(FormatPercent(share), {static_cast<double>(g.GpsLeft + g.GpsWidth + kGap), middle},
               Anchor::kLeft, kFont, kTextColour);
  char hours[16];
  std::snprintf(hours, sizeof hours, "%.1f", day.RecordedSeconds / 3600);
  picture.Text(hours, {static_cast<double>(g.Width - kMargin), middle}, Anchor::kRight, kFont,
               kTextColour);
}

}  // namespace

PictureGeometry GeometryOf(const OffloadReport& report) {
  // Used for measuring text only, so one pixel is enough.
  const Canvas measure(picture::Format::kPng, 1, 1);
  PictureGeometry g;
  // Room for a six-digit day name even when the report has no days.
  double longest = measure.Measure("000000", kNameFont).W;
  for (const DayReport& day : report.Days) {
    longest = std::max(longest, measure.Measure(day.Name, kNameFont).W);
  }
  g.LabelLeft = kMargin;
  g.BarLeft = kMargin + static_cast<int>(std::ceil(longest)) + kGap;
  g.BarWidth = 24 * kPixelsPerHour;
  g.GpsLeft = g.BarLeft + g.BarWidth + 3 * kGap;
  g.GpsWidth = kGpsWidth;
  const int percent = static_cast<int>(std::ceil(measure.Measure("100.0%", kFont).W));
  g.HoursLeft = g.GpsLeft + g.GpsWidth + kGap + percent + 2 * kGap;
  const int hours = static_cast<int>(std::ceil(
      std::max(measure.Measure("24.0", kFont).W, measure.Measure("Hours", kSmallFont).W)));
  g.Width = g.HoursLeft + hours + kMargin;
  // Comes after Width, since the heading and the legend are laid out in the width between the
  // margins.
  g.FirstRowTop = kMargin + HeadHeight(measure, report, g.Width - 2 * kMargin);
  g.RowPitch = kRowPitch;
  g.BarHeight = kBarHeight;
  g.Height = g.FirstRowTop + static_cast<int>(report.Days.size()) * kRowPitch + kMargin;
  return g;
}

picture::Canvas DrawReportPicture(const OffloadReport& report, picture::Format format) {
  const PictureGeometry g = GeometryOf(report);
  Canvas picture(format, g.Width, g.Height, kBackground);
  DrawHead(picture, report, g);
  for (size_t i = 0; i < report.Days.size(); ++i) {
    DrawDay(picture, report, report.Days[i], g, g.FirstRowTop + static_cast<int>(i) * g.RowPitch);
  }
  return picture;
}

}  // namespace kuvo::copier
