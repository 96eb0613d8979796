// Recordings and miniSEED files into day plots: the channels chosen by their ids or their
// codes' ends ("Z", "SHZ", "K017..SHZ", "XX.K017..SHZ"), each one's samples put into its unit
// (counts, or ground motion through the channel's sensitivity), band-passed at the full rate
// when a band is given, then kept per pixel column of its day. With every day asked for, a day
// is handed on as soon as the channel's samples have gone past the next one, so the memory stays
// that of two days per channel when the files come in the order of their time.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quality/bandpass.h"
#include "quality/day_plot.h"
#include "quality/sample_sink.h"
#include "response/inventory.h"
#include "response/sensor_response.h"

namespace kuvo::quality {

// What a channel's values are in: counts, or ground motion at CountsPerUnit counts each.
struct GroundScale {
  std::string Unit = "counts";  // "m/s", "m/s²", "m"
  std::string Quantity;         // "ground velocity"; empty for counts
  double CountsPerUnit = 1;
  std::string Source;  // where CountsPerUnit comes from, for the picture
};

// A channel's scale, from its id, rate and the recorder's gain (when known); empty with `why`
// set when it has none. The day plot asks once per file and channel.
using ScaleSource = std::function<std::optional<GroundScale>(
    const std::string& id, double rate, std::optional<int32_t> gain, std::string& why)>;

// The scale through a sensor's sensitivity in its passband (SensorResponse::PassbandHz) and the
// recorder's gain: velocity for a velocity sensor, acceleration for an accelerometer. Empty for
// no sensor (counts).
ScaleSource SensorScale(const response::SensorResponse& sensor);
// The scale through each channel's response in a StationXML inventory, at its sensitivity's
// frequency: the epoch holding `day`, or the channel's only epoch when no day is given (one of
// several is refused with the reason). The state of health stays in counts.
ScaleSource InventoryScale(std::shared_ptr<const response::Inventory> inventory,
                           std::optional<Micros> day);

struct DayPlotRequest {
  std::vector<std::string> Channels;  // empty: the only channel there is
  std::optional<Micros> Day;          // empty: the first day with data
  bool EveryDay = false;              // each day with data
  int LineMinutes = DayPlot::kDefaultLineMinutes;
  std::optional<Band> Filter;
  ScaleSource Scale;  // empty: counts
};

// True when `wanted` names the channel `id`: the whole id, its end after a dot, or the end of
// its channel code (a component or band letters), in any case.
bool ChannelFits(const std::string& id, const std::string& wanted);

class DayPlotInput : public ChannelSinks {
 public:
  // A channel's day, drawn: in the order the days are done.
  using DayDone =
      std::function<void(const std::string& id, const DayPlot& plot, const GroundScale& scale)>;

  DayPlotInput(DayPlotRequest request, DayDone done);
  ~DayPlotInput() override;

  SampleSink* Channel(const std::string& id, double rate, std::optional<int32_t> gain,
                      std::string& why) override;

  // After the reading: hands on the days not yet done, and gives why a channel or day asked for
  // was not drawn (no channel or several fit a name, no sample on the day, a band above the
  // Nyquist frequency, samples of a day that came after it was drawn); empty when all were.
  std::vector<std::string> Finish();
  const DayPlotRequest& Request() const { return request_; }

 private:
  class Stream;

  DayPlotRequest request_;
  DayDone done_;
  // Per name asked for (one empty name when none is): the channels that fit it, and the one
  // taken (the first).
  std::map<std::string, std::set<std::string>> fitting_;
  std::map<std::string, std::string> taken_;
  std::set<std::string> others_;
  std::map<std::string, std::string> refused_;  // id: why it could not be taken
  std::map<std::string, std::unique_ptr<Stream>> streams_;
};

}  // namespace kuvo::quality
