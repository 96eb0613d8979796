// FDSN StationXML 1.2 for the streams written from recordings: one station per station code,
// one channel epoch per stream and set of recording parameters, with the response from the
// sensor (when given) and the recorder's converter and pre-amplifier.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/header_fields.h"
#include "archive/mseed_trace.h"
#include "archive/utc_time.h"

namespace kuvo::archive {

struct SensorSettings {
  std::optional<double> Sensitivity;  // V per unit of ground motion, e.g. 28.8 V per m/s
  std::string Units = "M/S";
};

struct ChannelEpoch {
  enum class Kind : uint8_t { kData, kShift, kSatellites };
  StreamCode Code;
  Kind What = Kind::kData;
  char Component = 'Z';
  int32_t SampleRate = 0;
  int32_t Gain = 0;
  Micros Start = 0, End = 0;
  std::string Recorder;  // the data logger: recorder number and version
};

struct StationEntry {
  std::string Network, Station;
  std::string SiteName;
  std::optional<Position> Where;
  std::string WhereFrom;  // how the position is known, for a comment
  std::optional<double> Elevation;
  std::vector<ChannelEpoch> Channels;
};

// The document; `created` is the time it is made, `module` the program that makes it.
std::string StationXml(const std::vector<StationEntry>& stations, const SensorSettings& sensor,
                       Micros created, std::string_view module);

// The converter's counts per volt at a pre-amplifier gain.
double CountsPerVolt(int32_t gain);

}  // namespace kuvo::archive
