// The model of a day plot (helicorder) of one channel: the UTC day cut into lines of 10 to 60
// minutes, each line into pixel columns that keep only the smallest, largest, first and last
// value falling in them, so a spike stays visible whatever the rate and the memory does not grow
// with the input. A column no sample fell in stays empty (a gap is left blank); a column whose
// first sample follows the previous one without a gap is joined to the column that one is in.
// Each line is drawn about its own mean, all with one scale.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quality/sample_sink.h"

namespace kuvo::quality {

struct DayPlotColumn {
  float Min = 0, Max = 0, First = 0, Last = 0;
  int32_t Samples = 0;
  // The first sample follows the one before it (one sample period earlier) without a gap.
  bool Joined = false;

  // A value falling in the column; `follows` as for Joined.
  void Take(float v, bool follows) {
    if (Samples == 0) {
      Min = Max = First = v;
      Joined = follows;
    } else {
      Min = std::min(Min, v);
      Max = std::max(Max, v);
    }
    Last = v;
    ++Samples;
  }
};

class DayPlot {
 public:
  // Minutes a line may span: the lines must fill the day.
  static bool LineMinutesAllowed(int minutes);
  static constexpr int kDefaultLineMinutes = 15;
  static constexpr int kColumns = 1200;  // per line

  // `day`: the start of the UTC day to draw; without one, the first day any sample falls in.
  DayPlot(int lineMinutes, std::optional<Micros> day, int columns = kColumns);

  // A sample (filtered or not) at its time; `follows` when it is one sample period after the
  // previous one of the channel.
  void Add(Micros time, double value, bool follows);

  std::optional<Micros> Day() const { return day_; }
  int LineMinutes() const { return lineMinutes_; }
  int Lines() const { return lines_; }
  int Columns() const { return columns_; }
  Micros LineStart(int line) const;
  // "00:15": the UTC time the line starts.
  std::string LineLabel(int line) const;
  // The line's column and that of a time.
  const DayPlotColumn& At(int line, int column) const {
    return cells_[static_cast<size_t>(line) * columns_ + column];
  }
  std::pair<int, int> CellOf(Micros time) const;
  // A line's columns, left to right.
  std::span<const DayPlotColumn> Line(int line) const {
    return {cells_.data() + static_cast<size_t>(line) * columns_, static_cast<size_t>(columns_)};
  }

  int64_t Samples() const { return samples_; }
  // The mean of a line's samples and their spread about it (zero for a line without one).
  double LineMean(int line) const;
  double LineRms(int line) const;
  // The values between two lines when no scale is given: twenty times the median line's RMS.
  // The noise of a quiet line (its peaks about three RMS each side) then takes up less than a
  // third of the spacing, and a wave twenty times the noise reaches the next line. The median,
  // so that a few lines with an earthquake or a fault do not shrink the rest. Never below
  // `least` (a count, in the values' unit), so that a flat channel's lines stay flat.
  static constexpr double kSpacingInRms = 20;
  double AutoScale(double least = 1) const;

 private:
  void Clear();

  struct LineSums {
    int64_t Count = 0;
    double Shift = 0, Sum = 0, Squares = 0;  // about Shift, the line's first value
  };
  int lineMinutes_, lines_, columns_;
  bool fixedDay_;
  std::optional<Micros> day_;
  std::vector<DayPlotColumn> cells_;
  std::vector<LineSums> sums_;
  int64_t samples_ = 0;
};

}  // namespace kuvo::quality
