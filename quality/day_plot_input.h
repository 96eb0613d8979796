// Recordings and miniSEED files into a day plot: the channel chosen by its id or its code's
// end ("Z", "SHZ", "K017..SHZ", "XX.K017..SHZ"), its samples band-passed at the full rate when a
// band is given, then kept per pixel column of the chosen day. Only the first channel that fits
// is kept; the others are only named, for the message that asks to choose.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "quality/bandpass.h"
#include "quality/day_plot.h"
#include "quality/sample_sink.h"

namespace kuvo::quality {

struct DayPlotRequest {
  std::string Channel;        // empty: the only channel there is
  std::optional<Micros> Day;  // empty: the first day with data
  int LineMinutes = DayPlot::kDefaultLineMinutes;
  std::optional<Band> Filter;
};

// True when `wanted` names the channel `id`: the whole id, its end after a dot, or the end of
// its channel code (a component or band letters), in any case.
bool ChannelFits(const std::string& id, const std::string& wanted);

class DayPlotInput : public ChannelSinks {
 public:
  explicit DayPlotInput(DayPlotRequest request);
  ~DayPlotInput() override;

  SampleSink* Channel(const std::string& id, double rate, std::optional<int32_t> gain,
                      std::string& why) override;

  // After the reading: the plot, or empty with `why` set (no channel or several fit, no sample
  // on the day asked for).
  const DayPlot* Plot(std::string& why) const;
  const std::string& Id() const { return chosen_; }
  const DayPlotRequest& Request() const { return request_; }

 private:
  class Stream;

  DayPlotRequest request_;
  std::string chosen_;
  std::string refused_;  // why the channel could not be taken
  std::unique_ptr<Stream> stream_;
  std::set<std::string> fitting_, others_;
};

}  // namespace kuvo::quality
