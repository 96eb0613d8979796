// Drawing the offload report's picture.
#include "copier/report_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "copier/report_format.h"

namespace kuvo::copier {
namespace {

using platform::Raster;
using platform::Rgb;

// Paints the report onto a raster in two steps: GeometryOf works out the size and the columns from
// the longest day name and the number of days, then DrawReportPicture paints the head and one row
// for each day with those measures. Within a row later fills cover earlier ones, so the order of
// the calls decides what stays visible. The head and the rows share the geometry and the constants
// here, which keeps the hour labels over the right places in the bars.
constexpr int kMargin = 12;
constexpr int kLabelScale = 2;
constexpr int kPixelsPerHour = 30;
constexpr int kRowPitch = 22;
constexpr int kBarHeight = 14;
constexpr int kGpsWidth = 50;
constexpr int kHeadHeight = 72;  // title, set-up line, legend and hour labels
constexpr Rgb kBackground{255, 255, 255};
// The same white as the background, so the hour lines look like cuts through the bar.
constexpr Rgb kGrid{255, 255, 255};
constexpr Rgb kFaint{110, 110, 110};

bool Flagged(const DayReport& day) {
  return day.Missing || day.Short || !day.Unreadable.empty() || !day.DeadChannels.empty() ||
         !day.NoisyChannels.empty();
}

// Clamping keeps a position before or after the day at the edge of its bar; 21600 s is a quarter
// of the day and lands 180 of the 720 pixels in.
int XOf(const PictureGeometry& g, double secondsIntoDay) {
  double share = std::clamp(secondsIntoDay / 86400, 0.0, 1.0);
  return g.BarLeft + static_cast<int>(std::lround(share * g.BarWidth));
}

void FillSpan(Raster& picture, const PictureGeometry& g, int top, double from, double to,
              Rgb colour) {
  // Both ends are rounded on their own, so spans that meet in time meet in pixels too. A pixel is
  // two minutes: 10:00:00 and 10:00:30 both round to pixel 300 of the bar, and the minimum width
  // of 1 still shows the span.
  int x0 = XOf(g, from), x1 = XOf(g, to);
  picture.Fill(x0, top, std::max(x1 - x0, 1), g.BarHeight, colour);
}

void DrawHead(Raster& picture, const OffloadReport& report, const PictureGeometry& g) {
  const ReportInput& in = report.Input;
  std::tm local{};
  localtime_r(&in.OffloadTime, &local);
  char when[40];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
  picture.Text(kMargin, kMargin, in.CardLabel + "  " + when, kTextColour, 2);
  const Expectation& e = report.Expected;
  char setup[128];
  if (e.Known) {
    std::snprintf(setup, sizeof setup, "%d SPS, %d CH, GPS %s: %s A DAY EXPECTED", e.Rate,
                  e.Channels, FormatPercent(e.GpsDuty).c_str(),
                  FormatMegabytes(e.BytesPerSecond * 86400).c_str());
  } else {
    std::snprintf(setup, sizeof setup, "SET-UP NOT KNOWN");
  }
  picture.Text(kMargin, kMargin + 20, setup, kFaint);

  int x = kMargin;
  const int legendTop = kMargin + 34;
  // Moves x on by reference, so the order of the calls is the order of the entries.
  auto legend = [&](Rgb colour, const char* text) {
    picture.Fill(x, legendTop, 10, 7, colour);
    x = picture.Text(x + 14, legendTop, text, kTextColour) + 12;
  };
  legend(kRecordedColour, "RECORDED");
  legend(kGapColour, "GAP");
  legend(kNoDataColour, "NO DATA");
  legend(kFromBytesColour, "BYTES OF A FULL DAY");
  legend(kGpsColour, "GPS TIMED");

  const int axisTop = kMargin + 48;
  picture.Text(g.LabelLeft, axisTop, "UTC", kFaint);
  for (int hour = 0; hour <= 24; hour += 3) {
    std::string label = std::to_string(hour);
    int centre = g.BarLeft + hour * kPixelsPerHour;
    picture.Text(centre - Raster::TextWidth(label) / 2, axisTop, label, kFaint);
  }
  picture.Text(g.GpsLeft, axisTop, "GPS", kFaint);
  picture.Text(g.GpsLeft + g.GpsWidth + 36, axisTop, "HOURS", kFaint);
}

void DrawDay(Raster& picture, const OffloadReport& report, const DayReport& day,
             const PictureGeometry& g, int top) {
  const int barTop = top + (kRowPitch - g.BarHeight) / 2;
  picture.Text(g.LabelLeft, top + (kRowPitch - Raster::TextHeight(kLabelScale)) / 2, day.Name,
               Flagged(day) ? kFlagColour : kTextColour, kLabelScale);
  picture.Fill(g.BarLeft, barTop, g.BarWidth, g.BarHeight, kNoDataColour);
  if (!day.Missing && day.Recordings > 0 && day.Date && !day.Recorded.empty()) {
    const double start = static_cast<double>(*day.Date);
    // The whole stretch is painted red first and the recorded spans over it, so what stays red is
    // the gaps. The spans must be in time order for front and back to be its ends. With 0-6 h and
    // 8-24 h recorded, 60 red pixels remain.
    FillSpan(picture, g, barTop, day.Recorded.front().Start - start,
             day.Recorded.back().End - start, kGapColour);
    for (const TimeSpan& span : day.Recorded) {
      FillSpan(picture, g, barTop, span.Start - start, span.End - start, kRecordedColour);
    }
  } else if (!day.Missing && day.Recordings == 0 && report.Expected.Known && day.Bytes > 0) {
    const double full = report.Expected.BytesPerSecond * 86400;
    // Length here stands for bytes, not for hours: half a full day's bytes fill the left 360
    // pixels, and more than a full day stops at the end of the bar.
    FillSpan(picture, g, barTop, 0, 86400 * std::min(1.0, day.Bytes / full), kFromBytesColour);
  }
  for (int hour = 6; hour < 24; hour += 6) {
    picture.Fill(g.BarLeft + hour * kPixelsPerHour, barTop, 1, g.BarHeight, kGrid);
  }
  // Leaves the row without GPS bar and hours when there is no recorded time, and keeps the
  // division below from a zero divisor.
  if (day.Missing || day.Recordings == 0 || day.RecordedSeconds <= 0) return;
  const double share = std::clamp(day.GpsSeconds / day.RecordedSeconds, 0.0, 1.0);
  picture.Fill(g.GpsLeft, barTop, g.GpsWidth, g.BarHeight, kNoDataColour);
  picture.Fill(g.GpsLeft, barTop, static_cast<int>(std::lround(share * g.GpsWidth)), g.BarHeight,
               kGpsColour);
  const int textTop = top + (kRowPitch - Raster::TextHeight()) / 2;
  int x = picture.Text(g.GpsLeft + g.GpsWidth + 6, textTop, FormatPercent(share), kTextColour);
  char hours[16];
  std::snprintf(hours, sizeof hours, "%.1f", day.RecordedSeconds / 3600);
  picture.Text(std::max(x + 6, g.GpsLeft + g.GpsWidth + 36), textTop, hours, kTextColour);
}

}  // namespace

PictureGeometry GeometryOf(const OffloadReport& report) {
  PictureGeometry g;
  size_t longest = 6;
  for (const DayReport& day : report.Days) longest = std::max(longest, day.Name.size());
  g.LabelLeft = kMargin;
  g.BarLeft = kMargin + Raster::TextWidth(std::string(longest, '0'), kLabelScale) + 8;
  g.BarWidth = 24 * kPixelsPerHour;
  g.GpsLeft = g.BarLeft + g.BarWidth + 24;
  g.GpsWidth = kGpsWidth;
  g.FirstRowTop = kMargin + kHeadHeight;
  g.RowPitch = kRowPitch;
  g.BarHeight = kBarHeight;
  // The 36 is the same offset at which DrawHead and DrawDay place the hours; change the three
  // together.
  g.Width = g.GpsLeft + g.GpsWidth + 36 + Raster::TextWidth("24.0") + kMargin;
  g.Height = g.FirstRowTop + static_cast<int>(report.Days.size()) * kRowPitch + kMargin;
  return g;
}

platform::Raster DrawReportPicture(const OffloadReport& report) {
  const PictureGeometry g = GeometryOf(report);
  Raster picture(g.Width, g.Height, kBackground);
  DrawHead(picture, report, g);
  for (size_t i = 0; i < report.Days.size(); ++i) {
    DrawDay(picture, report, report.Days[i], g, g.FirstRowTop + static_cast<int>(i) * g.RowPitch);
  }
  return picture;
}

}  // namespace kuvo::copier
