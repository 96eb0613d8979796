// The traces of the event pictures: each channel's samples within each window band-passed as the
// trigger band-passes them (the filter started in its steady state at the window's first sample,
// and again after a gap), kept as the smallest, largest, first and last value per pixel column,
// so a window costs the same at any rate. A window is handed on, and its columns let go, as soon
// as the reading says that every sample before its end has come.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detect/event_windows.h"
#include "quality/bandpass.h"
#include "quality/day_plot.h"

namespace kuvo::detect {

// One channel's samples in one window, as a picture draws it: per pixel column the smallest,
// largest, first and last value about the mean in 1/32767 of the trace's reach (the farthest any
// value lies from the mean: each trace is drawn scaled to its own), in 10 bytes a column instead
// of the 24 of the values themselves, since a window's traces are held until all its channels
// have come.
struct ChannelTrace {
  static constexpr double kFull = 32767;
  struct Column {
    int16_t Min = 0, Max = 0, First = 0, Last = 0;
    bool Taken = false;   // a sample fell in it
    bool Joined = false;  // its first sample follows the column before's last without a gap
  };

  std::string Id;  // NET.STA.LOC.CHA
  double Rate = 0;
  double Mean = 0, Reach = 0;
  int64_t Samples = 0;
  std::vector<Column> Columns;  // across the window, left to right

  // From the columns of the values, their sum and count.
  static ChannelTrace Pack(std::string id, double rate,
                           const std::vector<quality::DayPlotColumn>& columns, double sum,
                           int64_t samples);
  // The columns as values about the mean in units of the reach, -1 to 1.
  std::vector<quality::DayPlotColumn> Unpacked() const;
};

class EventTraces : public WindowConsumer {
 public:
  static constexpr int kColumns = 1000;
  // A window's traces, by id, once all of its samples have come (none when no channel had any).
  using WindowDone = std::function<void(size_t window, std::vector<ChannelTrace> traces)>;

  // `filter`: the band-pass, none for the samples as they are.
  EventTraces(std::vector<TimeWindow> windows, std::optional<quality::Band> filter, WindowDone done,
              int columns = kColumns);
  ~EventTraces() override;

  quality::SampleSink* Open(size_t window, const std::string& id, double rate) override;
  void Close(size_t window, const std::string& id) override;

  // Every sample before `time` has come: the windows that end before it are handed on.
  void Through(Micros time);
  // The input has ended: every window not yet handed on is.
  void Finish();

  // Only the channels this takes (all when it is empty).
  std::function<bool(const std::string& id)> Takes;

  int Columns() const { return columns_; }
  // The column a time of the window falls in: the window's span cut into `columns` equal parts.
  static int ColumnOf(const TimeWindow& window, Micros time, int columns);

 private:
  struct Trace;
  void HandOn(size_t window);

  std::vector<TimeWindow> windows_;
  std::optional<quality::Band> filter_;
  WindowDone done_;
  int columns_;
  std::vector<size_t> byEnd_;  // the windows' indices by their end
  size_t handedOn_ = 0;        // in byEnd_: those before it are handed on
  std::vector<bool> gone_;     // by index: handed on
  std::map<size_t, std::map<std::string, std::unique_ptr<Trace>>> traces_;
};

}  // namespace kuvo::detect
