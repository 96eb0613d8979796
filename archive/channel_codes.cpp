// Choosing the SEED codes of a recording's streams.
#include "archive/channel_codes.h"

#include <cctype>

namespace kuvo::archive {

// Only ASCII capitals and digits pass, whatever the locale; a lower-case letter fails, which is
// why DefaultStation raises the number to upper case before it asks.
bool ValidCode(std::string_view code, size_t longest, bool mayBeEmpty) {
  if (code.size() > longest || (code.empty() && !mayBeEmpty)) return false;
  for (char c : code) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// The limits lie between the usual rates: 50 sps gives S or B, 100 and 200 give E or H, 400 gives
// D or C. A rate of exactly 80 or 250 belongs to the higher band.
char BandCode(int32_t rate, bool broadband) {
  if (rate < 80) return broadband ? 'B' : 'S';
  if (rate < 250) return broadband ? 'H' : 'E';
  return broadband ? 'C' : 'D';
}

std::optional<std::string> DefaultStation(const RecordingParameters& p) {
  std::string number;
  for (char c : p.DeviceNo) {
    // toupper is undefined for a negative char, which a damaged header can hold, hence the cast.
    number.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  // The viewers write 000 when no header came from the recorder: it names no recorder.
  if (!ValidCode(number, 4, false) || number.find_first_not_of('0') == std::string::npos) {
    return std::nullopt;
  }
  // At most four characters behind the K keep within the five of a SEED station code. Leading
  // zeros stay: 017 gives K017.
  return "K" + number;
}

// Meant for a recording that DefaultStation refused: the last text is reached by elimination,
// without testing the number again.
std::string NoRecorderNumber(const RecordingParameters& p) {
  if (p.Header.Text().empty()) return "no header block from the recorder";
  const std::optional<std::string> number = p.Header.Value("DEV_NO");
  if (!number) return "no DEV_NO in its header";
  // An empty DEV_NO ends here too, as nothing in it differs from 0.
  if (number->find_first_not_of('0') == std::string::npos) {
    return "DEV_NO=" + *number + " in its header: not the recorder's own header";
  }
  return "DEV_NO=" + *number + " in its header is not a recorder number";
}

bool ValidComponents(std::string_view components, int32_t channels) {
  if (components.size() != static_cast<size_t>(channels)) return false;
  for (char c : components) {
    if (std::string_view("ZNE123").find(c) == std::string_view::npos) return false;
  }
  return true;
}

std::optional<RecordingCodes> CodesFor(const RecordingParameters& p, const CodeSettings& settings) {
  // A given station wins over the recorder's number and is taken as it stands.
  const std::optional<std::string> named = settings.Station ? settings.Station : DefaultStation(p);
  if (!named) return std::nullopt;
  const std::string& station = *named;
  RecordingCodes codes;
  // The components, not the channel count, decide how many data streams follow.
  codes.Components = settings.Components.value_or(p.ChannelCount == 1 ? "Z" : "ZNE");
  const char band = settings.Band.value_or(BandCode(p.SampleRate, settings.Broadband));
  for (char component : codes.Components) {
    // With the defaults, 100 sps and three channels give EHZ, EHN and EHE.
    codes.Data.push_back({settings.Network, station, settings.Location,
                          std::string{band, settings.Instrument, component}});
  }
  // Without health channels these three stay empty optionals.
  if (settings.Health) {
    codes.Shift =
        StreamCode{settings.Network, station, settings.Location, std::string(kShiftChannel)};
    codes.Satellites =
        StreamCode{settings.Network, station, settings.Location, std::string(kSatellitesChannel)};
    codes.Temperature =
        StreamCode{settings.Network, station, settings.Location, std::string(kTemperatureChannel)};
  }
  return codes;
}

}  // namespace kuvo::archive
