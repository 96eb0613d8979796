// FDSN StationXML 1.2 for the streams written from recordings: one station per station code,
// one channel epoch per stream and set of recording parameters, with the response from the
// sensor (when given) and the recorder's converter and pre-amplifier, and the units of the
// state-of-health channels.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/channel_epochs.h"
#include "archive/header_fields.h"
#include "archive/mseed_trace.h"
#include "archive/utc_time.h"
#include "response/sensor_response.h"

namespace kuvo::archive {

struct StationEntry {
  std::string Network, Station;
  std::string Description;  // the experiments (E_NAME) the station's recordings belong to
  std::string SiteName;
  std::optional<Position> Where;
  std::string WhereFrom;  // how the position is known, for a comment
  std::optional<double> Elevation;
  std::vector<ChannelEpoch> Channels;  // merged (MergeEpochs)
};

// The StationXML 1.2 schema takes latitudes below 90 only: the north pole is written a
// millimetre from it.
inline constexpr double kHighestLatitude = 89.99999999;

// The document; `created` is the time it is made, `module` the program that makes it. Without a
// known sensor the data channels are in volts.
std::string StationXml(const std::vector<StationEntry>& stations,
                       const response::SensorResponse& sensor, Micros created,
                       std::string_view module);

// The converter's counts per volt at a pre-amplifier gain.
double CountsPerVolt(int32_t gain);

}  // namespace kuvo::archive
