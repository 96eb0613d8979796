// Choosing the SEED codes of a recording's streams.
#include "archive/channel_codes.h"

#include <cctype>

namespace kuvo::archive {

bool ValidCode(std::string_view code, size_t longest, bool mayBeEmpty) {
  if (code.size() > longest || (code.empty() && !mayBeEmpty)) return false;
  for (char c : code) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

char BandCode(int32_t rate, bool broadband) {
  if (rate < 80) return broadband ? 'B' : 'S';
  if (rate < 250) return broadband ? 'H' : 'E';
  return broadband ? 'C' : 'D';
}

std::string DefaultStation(const RecordingParameters& p) {
  std::string name = p.Header.Value("E_NAME").value_or("");
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (ValidCode(name, 5, false)) return name;
  std::string number;
  for (char c : p.DeviceNo) {
    if (std::isalnum(static_cast<unsigned char>(c)) && number.size() < 4) {
      number.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
  }
  return "K" + (number.empty() ? std::string("000") : number);
}

bool ValidComponents(std::string_view components, int32_t channels) {
  if (components.size() != static_cast<size_t>(channels)) return false;
  for (char c : components) {
    if (std::string_view("ZNE123").find(c) == std::string_view::npos) return false;
  }
  return true;
}

RecordingCodes CodesFor(const RecordingParameters& p, const CodeSettings& settings) {
  RecordingCodes codes;
  codes.Components = settings.Components.value_or(p.ChannelCount == 1 ? "Z" : "ZNE");
  const std::string station = settings.Station.value_or(DefaultStation(p));
  const char band = settings.Band.value_or(BandCode(p.SampleRate, settings.Broadband));
  for (char component : codes.Components) {
    codes.Data.push_back({settings.Network, station, settings.Location,
                          std::string{band, settings.Instrument, component}});
  }
  if (settings.Health) {
    codes.Shift =
        StreamCode{settings.Network, station, settings.Location, std::string(kShiftChannel)};
    codes.Satellites =
        StreamCode{settings.Network, station, settings.Location, std::string(kSatellitesChannel)};
  }
  return codes;
}

}  // namespace kuvo::archive
