// kuvo stationxml: FDSN StationXML 1.2 for the streams kuvo mseed writes from the same
// recordings with the same options, or for the streams of a station's SDS archive (its
// miniSEED files, or folders of them).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "archive/mseed_epochs.h"
#include "archive/recording_summary.h"
#include "archive/stationxml.h"
#include "cli/archive_options.h"
#include "cli/commands.h"
#include "cli/sensor_option.h"
#include "quality/ppsd_input.h"

namespace kuvo::cli {
namespace {

using archive::ChannelEpoch;
using archive::StationEntry;

constexpr const char* kStationXmlUsage =
    "usage: kuvo stationxml FILE... [options]\n"
    "Station metadata for the streams that kuvo mseed writes from the same recordings; give\n"
    "the same code options. A miniSEED file, or a folder (an SDS archive) searched for them,\n"
    "describes the streams it holds: its data channels at the gain --gain gives.\n"
    "Each stream has one epoch for as long as its rate, gain and recorder stay the same; a\n"
    "stream recorded at the same time with other settings is refused. The station code is K and\n"
    "the recorder number unless --station is given; E_NAME becomes the station's description.\n"
    "  --out FILE               write the document to FILE (stdout)\n"
    "  --sensor-sensitivity S   a sensor flat over the band, S V per unit of ground motion, e.g.\n"
    "                           28.8 for 28.8 V per m/s; without a sensor the channels are in\n"
    "                           volts\n"
    "  --sensor-units UNITS     the unit of ground motion of --sensor-sensitivity (M/S)\n"
    "  --latitude DEG --longitude DEG --elevation M\n"
    "                           the station's position (default: the mean of the recordings'\n"
    "                           GPS positions, else their start position; elevation 0)\n"
    "  --open                   the station is still recording: its channels' last epochs are\n"
    "                           left open (no end date)\n";

double Real(ArgList& args, const std::string& option, double lo, double hi) {
  return args.RealValue(option, lo, hi);
}

// Why a recording's gain gives no response: one outside the recorder's pre-amplifier gains.
std::string GainRefusal(const archive::RecordingParameters& p) {
  // An empty text means that the gain is known and nothing is refused. The tests after it choose
  // the message: no header text at all, a header without P_AMPL, or a P_AMPL that is quoted as it
  // stands.
  if (archive::KnownGain(p.Gain)) return {};
  if (p.Header.Text().empty()) return "its gain is not known (a raw capture): give --gain";
  const std::optional<std::string> given = p.Header.Value("P_AMPL");
  if (!given) return "its header gives no gain (P_AMPL): its response cannot be described";
  return "its gain P_AMPL=" + *given +
         " is not one of the recorder's (1 to 64): its response cannot be described";
}

// A station being put together from the recordings that carry its code.
struct StationWork {
  StationEntry Entry;
  // Positions weighted by their number of fixes; divided by Fixes once every recording is in.
  double LatitudeSum = 0, LongitudeSum = 0;
  int64_t Fixes = 0;
  // The first start position that a header gave, for a station without any GPS fix.
  std::optional<archive::Position> Header;
  std::vector<std::string> Experiments;  // E_NAME of its recordings, each once
};

}  // namespace

// The work runs in stages: options, folders turned into a list of files, one pass over the files
// that sorts their channel epochs by station, merging, and the document. Two flags keep failures
// apart. `refused` means an input that the options cannot describe, and nothing is written.
// `status` means a recording read in part or left out: the document of the others is still
// written, but the exit status is 1.
int RunStationXmlCommand(int argc, char** argv) {
  ArgList args(argc, argv);
  std::vector<std::string> files;
  archive::CaptureParameters capture;
  archive::CodeSettings codes;
  response::SensorResponse sensor;
  std::optional<double> flatSensitivity;
  std::string flatUnits = "M/S";
  bool sensorGiven = false;
  std::optional<double> latitude, longitude, elevation;
  std::string out;
  bool open = false;
  while (!args.Done()) {
    const std::string a = args.Next();
    if (a == "--help" || a == "-h") {
      std::fputs(kStationXmlUsage, stdout);
      std::fputs(kSensorOptionUsage, stdout);
      std::fputs(kCodeOptionsUsage, stdout);
      std::fputs(kCaptureOptionsUsage, stdout);
      return 0;
    } else if (a == "--out") {
      out = args.Value(a);
    } else if (a == "--sensor-sensitivity") {
      flatSensitivity = Real(args, a, response::kLowestSensitivity, response::kHighestSensitivity);
    } else if (a == "--sensor-units") {
      flatUnits = args.Value(a);
      if (flatUnits.empty()) throw UsageError("--sensor-units needs a unit, e.g. M/S");
    } else if (TakeSensorOption(args, a, sensor)) {
      sensorGiven = true;
    } else if (a == "--open") {
      open = true;
    } else if (a == "--latitude") {
      latitude = Real(args, a, -90, 90);
    } else if (a == "--longitude") {
      longitude = Real(args, a, -180, 180);
    } else if (a == "--elevation") {
      elevation = Real(args, a, -12000, 9000);
    } else if (TakeCodeOption(args, a, codes) || TakeCaptureOption(args, a, capture)) {
    } else if (!a.empty() && a[0] == '-') {
      // The option takers above have had their turn by now, so what is left and begins with a dash
      // is taken for a mistake, not a file name. A file with such a name can be given as ./-name.
      throw UsageError("unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) throw UsageError("a recording is needed (kuvo stationxml --help)");
  // Built after the loop because --sensor-units may follow --sensor-sensitivity on the command
  // line.
  if (flatSensitivity) {
    if (sensorGiven) throw UsageError("give --sensor or --sensor-sensitivity, not both");
    sensor = response::SensorResponse::Flat(*flatSensitivity, flatUnits);
  }
  if (latitude.has_value() != longitude.has_value()) {
    throw UsageError("give --latitude and --longitude together");
  }

  // Folders (an SDS archive) give their miniSEED files, in the order of their paths.
  std::vector<std::string> inputs;
  for (const std::string& given : files) {
    std::error_code ec;
    if (!std::filesystem::is_directory(given, ec)) {
      inputs.push_back(given);
      continue;
    }
    std::vector<std::string> found;
    for (auto it = std::filesystem::recursive_directory_iterator(
             given, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec) && quality::IsMseedFile(it->path())) {
        found.push_back(it->path().string());
      }
    }
    // A folder without miniSEED ends the command before any recording is read: a mistyped path
    // would otherwise give a document that lacks a station.
    if (found.empty()) {
      std::fprintf(stderr, "kuvo stationxml: %s: no miniSEED file in it\n", given.c_str());
      std::fprintf(stderr, "kuvo stationxml: nothing written\n");
      return 1;
    }
    // A directory walk gives files in no fixed order; sorted, the same archive gives its epochs
    // and messages in the same order each time. Files named on the command line keep the order
    // given.
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
  }

  FileProgress progress("stationxml");
  // Keyed by network and station code, so recordings and miniSEED files of one station meet in one
  // entry, and the stations come out in the order of their codes.
  std::map<std::pair<std::string, std::string>, StationWork> stations;
  int status = 0;
  // Recordings the options cannot describe: the document would be wrong without them.
  bool refused = false;
  for (const std::string& file : inputs) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec) && quality::IsMseedFile(file)) {
      archive::MseedEpochs m = archive::EpochsOfMseed(file, capture.Gain);
      for (const std::string& w : m.Warnings) {
        std::fprintf(stderr, "kuvo stationxml: %s: %s\n", file.c_str(), w.c_str());
      }
      // A file that fails gives none of its epochs. The document would lack them, so it is refused
      // as a whole, though the remaining files are still read for their own messages.
      if (!m.Failure.empty()) {
        refused = true;
        std::fprintf(stderr, "kuvo stationxml: %s: %s\n", file.c_str(), m.Failure.c_str());
        continue;
      }
      // One file may hold several stations, so each epoch is filed under its own code.
      for (archive::ChannelEpoch& e : m.Epochs) {
        StationWork& w = stations[{e.Code.Network, e.Code.Station}];
        w.Entry.Network = e.Code.Network;
        w.Entry.Station = e.Code.Station;
        if (w.Entry.SiteName.empty()) w.Entry.SiteName = "station " + e.Code.Station;
        w.Entry.Channels.push_back(std::move(e));
      }
      continue;
    }
    const archive::RecordingSummary s = archive::ReadRecording(
        file, capture, {}, [&](const char* stage, uint64_t done, uint64_t total) {
          progress.Update(file, stage, done, total);
        });
    // Cleared before any message, so that text on stderr does not land in the progress line.
    progress.Clear();
    std::optional<archive::RecordingCodes> streams;
    if (s.Parameters) {
      std::string refusal;
      // One reason is reported per recording: the gain is looked at when the codes gave no
      // refusal.
      streams = CodesFor(*s.Parameters, codes, refusal);
      if (refusal.empty()) refusal = GainRefusal(*s.Parameters);
      if (!refusal.empty()) {
        refused = true;
        std::fprintf(stderr, "kuvo stationxml: %s: %s\n", file.c_str(), refusal.c_str());
        continue;
      }
    }
    // A recording that broke off can still have samples: it is described up to its last one and
    // the message says so. One without a sample has no start or end to give and is left out. Both
    // set the exit status to 1 without refusing the document.
    std::string why = s.Failure;
    if (streams && !s.FirstSample && why.empty()) why = "it holds no sample";
    if (!why.empty()) {
      status = 1;
      std::fprintf(stderr, "kuvo stationxml: %s: %s%s\n", file.c_str(), why.c_str(),
                   streams && s.FirstSample ? "; its channels are described as far as it was read"
                                            : "; left out");
    }
    if (!streams || !s.FirstSample) continue;

    const archive::RecordingParameters& p = *s.Parameters;
    const archive::StreamCode& first = streams->Data.front();
    StationWork& w = stations[{first.Network, first.Station}];
    w.Entry.Network = first.Network;
    w.Entry.Station = first.Station;
    // The experiment is shared by every recorder of a project: it describes, it does not name.
    const std::string experiment = p.Header.Value("E_NAME").value_or("");
    if (!experiment.empty() && experiment != "N/A" &&
        std::find(w.Experiments.begin(), w.Experiments.end(), experiment) == w.Experiments.end()) {
      w.Experiments.push_back(experiment);
    }
    const std::optional<std::string> own = archive::DefaultStation(p);
    // The first input to name the site wins; later ones leave the name alone.
    if (w.Entry.SiteName.empty()) {
      w.Entry.SiteName = own ? "KUVO recorder " + p.DeviceNo : "station " + first.Station;
    }
    if (s.WhereFrom == archive::PositionSource::kGps) {
      // The position is weighted by its fixes, so a long recording counts for more than a short
      // one: 100 fixes at latitude 10.0 and 300 at 10.4 sum to 4120, which over 400 fixes gives
      // 10.3.
      w.LatitudeSum += s.Where->Latitude * s.PositionFixes;
      w.LongitudeSum += s.Where->Longitude * s.PositionFixes;
      w.Fixes += s.PositionFixes;
    } else if (s.WhereFrom == archive::PositionSource::kHeader && !w.Header) {
      w.Header = s.Where;
    }
    const std::string recorder = (own ? "KUVO recorder " + p.DeviceNo : "KUVO recorder") +
                                 (p.Version.empty() ? "" : ", version " + p.Version);
    // Every stream of a recording gets the same start and end, those of its samples. The check for
    // a first sample above must stay ahead of this, as the optional is dereferenced here.
    auto add = [&](const archive::StreamCode& code, ChannelEpoch::Kind what, char component,
                   int32_t rate, int32_t gain) {
      w.Entry.Channels.push_back({.Code = code,
                                  .What = what,
                                  .Component = component,
                                  .SampleRate = rate,
                                  .Gain = gain,
                                  .Start = *s.FirstSample,
                                  .End = *s.LastSample,
                                  .Recorder = recorder,
                                  .Source = file});
    };
    // Data and Components run in parallel: the component at c belongs to the code at c.
    for (size_t c = 0; c < streams->Data.size(); ++c) {
      add(streams->Data[c], ChannelEpoch::Kind::kData, streams->Components[c], p.SampleRate,
          p.Gain);
    }
    // Shift being set stands for Satellites and Temperature as well: they are dereferenced on its
    // word, so the three codes must be filled together. These streams get rate 1 and gain 0 in
    // place of the recorder's settings.
    if (streams->Shift) {
      add(*streams->Shift, ChannelEpoch::Kind::kShift, 'Z', 1, 0);
      add(*streams->Satellites, ChannelEpoch::Kind::kSatellites, 'Z', 1, 0);
      // The temperature only where the recorder sent it.
      if (s.Temperatures > 0) {
        add(*streams->Temperature, ChannelEpoch::Kind::kTemperature, 'Z', 1, 0);
      }
    }
  }
  // Done after the last file, because a stream's epochs may be spread over several inputs. The
  // conflicts of every station are printed before the command gives up. Opening comes after
  // merging, as the last epoch is not settled until then.
  for (auto& [key, w] : stations) {
    for (const std::string& conflict : archive::MergeEpochs(w.Entry.Channels)) {
      refused = true;
      std::fprintf(stderr, "kuvo stationxml: %s\n", conflict.c_str());
    }
    if (open) archive::OpenLastEpochs(w.Entry.Channels);
  }
  if (refused) {
    std::fprintf(stderr, "kuvo stationxml: nothing written\n");
    return 1;
  }
  if (stations.empty()) {
    std::fprintf(stderr, "kuvo stationxml: no recording could be described\n");
    return 1;
  }

  std::vector<StationEntry> entries;
  for (auto& [key, w] : stations) {
    StationEntry e = w.Entry;
    std::string experiments;
    for (const std::string& name : w.Experiments) {
      experiments += (experiments.empty() ? "" : ", ") + name;
    }
    if (!experiments.empty()) {
      e.Description = (w.Experiments.size() == 1 ? "experiment " : "experiments ") + experiments;
    }
    // The first source that exists is used: the options, the mean of the fixes, the header's
    // position, none. A position from the options goes to every station in the document.
    if (latitude) {
      e.Where = archive::Position{*latitude, *longitude};
      e.WhereFrom = "position as given";
      // This adds the note; Where keeps the latitude as given.
      if (*latitude > archive::kHighestLatitude) {
        e.WhereFrom +=
            "; latitude 90 written as 89.99999999, as StationXML 1.2 takes latitudes "
            "below 90 only";
      }
    } else if (w.Fixes > 0) {
      e.Where = archive::Position{w.LatitudeSum / w.Fixes, w.LongitudeSum / w.Fixes};
      e.WhereFrom = "position: the mean of " + std::to_string(w.Fixes) + " GPS fixes";
    } else if (w.Header) {
      e.Where = w.Header;
      e.WhereFrom = "position: the recorder's start position (GPS_PO), whole degrees";
    } else {
      e.WhereFrom = "position not known: written as 0, 0";
      std::fprintf(stderr,
                   "kuvo stationxml: %s.%s: no position in the recordings; written as 0, 0 "
                   "(give --latitude and --longitude)\n",
                   e.Network.c_str(), e.Station.c_str());
    }
    e.Elevation = elevation;
    if (!elevation) e.WhereFrom += "; elevation not known: written as 0";
    entries.push_back(std::move(e));
  }
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const std::string document = archive::StationXml(entries, sensor, now.count(), "kuvo stationxml");
  if (out.empty()) {
    std::cout << document;
  } else {
    std::error_code ec;
    // Looked up before the stream creates the file, to tell a new file from one that was there.
    // symlink_status does not follow a link, so a link to nothing counts as there and is not
    // removed after a failed write.
    const bool existed = std::filesystem::exists(std::filesystem::symlink_status(out, ec));
    std::ofstream file(out, std::ios::binary);
    file << document;
    // A failure to open, write or flush leaves the stream in a failed state, so this one test
    // covers them.
    if (!file.flush()) {
      file.close();
      if (!existed) std::filesystem::remove(out, ec);  // no part of a document is left
      std::fprintf(stderr, "kuvo stationxml: cannot write %s\n", out.c_str());
      return 1;
    }
  }
  return status;
}

}  // namespace kuvo::cli
