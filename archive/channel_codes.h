// The SEED codes of a recording's streams: network, station and location as given or by
// default (the station named after the one recorder that made the recording), channel codes by
// the SEED convention from the sample rate, and the two state-of-health channels.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/mseed_trace.h"
#include "archive/recording_reader.h"

namespace kuvo::archive {

// The recorder's time shift in microseconds, and the satellites of its GPS time messages, one
// value a second (band L): the codes stations of the field commonly use for clock phase error
// and satellites in use. The recorder's temperature, in tenths of a degree Celsius, from the GPS
// blocks that carry it: K is the FDSN source code of temperature, I the subsource the field's
// data loggers give their own inside temperature; L for a value a second at most.
inline constexpr std::string_view kShiftChannel = "LCE";
inline constexpr std::string_view kSatellitesChannel = "GNS";
inline constexpr std::string_view kTemperatureChannel = "LKI";

struct CodeSettings {
  std::string Network = "XX";
  std::optional<std::string> Station;  // default: K + the recorder number (DefaultStation)
  std::string Location;
  std::optional<char> Band;  // default: from the rate, for a short-period sensor
  bool Broadband = false;    // the default band for a broadband sensor instead
  char Instrument = 'H';
  std::optional<std::string> Components;  // default ZNE, or Z for one channel
  bool Health = true;                     // write the state-of-health channels
};

// Letters and digits only, at most `longest` of them (none only when `mayBeEmpty`).
bool ValidCode(std::string_view code, size_t longest, bool mayBeEmpty);
// S, E, D for a short-period sensor at 50, 100-200, 400-800 sps; B, H, C for a broadband one.
char BandCode(int32_t rate, bool broadband);
// K and the recorder number (DEV_NO), e.g. K017: a code that names one recorder. E_NAME is not
// one: every recorder of a project shares it. Nullopt when the recording has no recorder number:
// a raw capture without the recorder's header block, a header the viewer composed itself
// (DEV_NO=000), or a damaged one.
std::optional<std::string> DefaultStation(const RecordingParameters& p);
// Why a recording has no recorder number, for a message: "no header block from the recorder"...
std::string NoRecorderNumber(const RecordingParameters& p);
// Components a recording's channels may be given: one letter each of Z N E 1 2 3.
bool ValidComponents(std::string_view components, int32_t channels);

struct RecordingCodes {
  std::vector<StreamCode> Data;  // channel 1 first
  std::string Components;
  std::optional<StreamCode> Shift, Satellites, Temperature;
};
// The codes; nullopt when no station is given and the recording has no recorder number.
std::optional<RecordingCodes> CodesFor(const RecordingParameters& p, const CodeSettings& settings);

}  // namespace kuvo::archive
