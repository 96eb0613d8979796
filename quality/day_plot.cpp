// Filling a day plot's columns.
#include "quality/day_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "archive/utc_time.h"

namespace kuvo::quality {
namespace {

// Sorts samples by their time into a grid of lines and pixel columns, and keeps running sums for
// each line beside it. Add settles the day, finds the cell with CellOf, then updates the cell, the
// line's sums and the total together; the mean, the RMS and the automatic scale are worked out
// from those sums alone, so no sample is stored.
constexpr Micros kMicrosPerMinute = 60'000'000;
constexpr int kMinutesPerDay = 1440;

}  // namespace

bool DayPlot::LineMinutesAllowed(int minutes) {
  return minutes == 10 || minutes == 15 || minutes == 20 || minutes == 30 || minutes == 60;
}

DayPlot::DayPlot(int lineMinutes, std::optional<Micros> day, int columns)
    : lineMinutes_(LineMinutesAllowed(lineMinutes) ? lineMinutes : kDefaultLineMinutes),
      lines_(kMinutesPerDay / lineMinutes_),
      columns_(std::max(columns, 1)),
      fixedDay_(day.has_value()),
      day_(day) {
  Clear();
}

void DayPlot::Clear() {
  cells_.assign(static_cast<size_t>(lines_) * columns_, DayPlotColumn{});
  sums_.assign(lines_, LineSums{});
  samples_ = 0;
}

Micros DayPlot::LineStart(int line) const {
  return day_.value_or(0) + line * lineMinutes_ * kMicrosPerMinute;
}

std::string DayPlot::LineLabel(int line) const {
  const int minutes = line * lineMinutes_;
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60 % 100, minutes % 60);
  return text;
}

std::pair<int, int> DayPlot::CellOf(Micros time) const {
  const Micros lineMicros = lineMinutes_ * kMicrosPerMinute;
  const Micros into = time - day_.value_or(0);
  const int line = static_cast<int>(into / lineMicros);
  // Exact in integers: a column is lineMicros / columns long.
  const int column = static_cast<int>((into % lineMicros) * columns_ / lineMicros);
  return {line, column};
}

void DayPlot::Add(Micros time, double value, bool follows) {
  const Micros day = archive::DayStart(time);
  if (!day_ || (!fixedDay_ && day < *day_)) {
    // An earlier day than any so far: what was kept of a later one is not wanted.
    if (day_) Clear();
    day_ = day;
  }
  if (day != *day_) return;
  const auto [line, column] = CellOf(time);
  cells_[static_cast<size_t>(line) * columns_ + column].Take(static_cast<float>(value), follows);
  LineSums& s = sums_[line];
  // Summing about the first value keeps the squares small when the samples sit on a large offset:
  // 1000000 and 1000002 give Sum 2 and Squares 4, so an RMS of 1.
  if (s.Count == 0) s.Shift = value;
  const double d = value - s.Shift;
  s.Sum += d;
  s.Squares += d * d;
  ++s.Count;
  ++samples_;
}

double DayPlot::LineMean(int line) const {
  const LineSums& s = sums_[line];
  return s.Count == 0 ? 0 : s.Shift + s.Sum / s.Count;
}

double DayPlot::LineRms(int line) const {
  const LineSums& s = sums_[line];
  if (s.Count == 0) return 0;
  const double mean = s.Sum / s.Count;
  // Rounding can leave a flat line's difference just below zero, and its root would be NaN.
  return std::sqrt(std::max(s.Squares / s.Count - mean * mean, 0.0));
}

double DayPlot::AutoScale(double least) const {
  std::vector<double> rms;
  for (int line = 0; line < lines_; ++line) {
    if (sums_[line].Count > 0) rms.push_back(LineRms(line));
  }
  if (rms.empty()) return least;
  // With an even count this takes the upper middle value: 1, 2, 3 and 50 give 3, a scale of 60.
  std::nth_element(rms.begin(), rms.begin() + rms.size() / 2, rms.end());
  return std::max(kSpacingInRms * rms[rms.size() / 2], least);
}

}  // namespace kuvo::quality
