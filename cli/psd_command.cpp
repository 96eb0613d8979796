// kuvo psd: probabilistic power spectral densities per channel from recordings or miniSEED
// files, against Peterson's noise models: a summary, JSON on stdout, or a picture per channel
// (PNG, SVG or PDF), and on request the PSDs over time beside it.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "archive/utc_time.h"
#include "cli/archive_options.h"
#include "cli/commands.h"
#include "cli/sample_files.h"
#include "cli/sensor_option.h"
#include "picture/canvas.h"
#include "quality/noise_models.h"
#include "quality/ppsd_input.h"
#include "quality/ppsd_plot.h"
#include "quality/ppsd_spectrogram.h"

namespace kuvo::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPsdUsage =
    "usage: kuvo psd FILE... [options]\n"
    "Probabilistic power spectral densities per channel (McNamara and Buland) from KUVO\n"
    "recordings or miniSEED files: hour-long segments overlapping by half, each one's PSD by\n"
    "Welch's method with the response removed, averaged over an octave at steps of 1/8 octave,\n"
    "counted in 1 dB bins. In dB rel. 1 (m/s**2)**2/Hz with a sensor, 1 count**2/Hz without.\n"
    "Segments never span a gap; a channel needs an hour without one.\n"
    "  --json                   the percentiles, mode and noise models per channel on stdout\n"
    "  --png DIR                one picture per channel, DIR/NET.STA.LOC.CHA.png\n"
    "  --svg DIR, --pdf DIR     the same as SVG or PDF (any of the three together)\n"
    "  --spectrogram            with the pictures, the PSDs over time beside each:\n"
    "                           DIR/NET.STA.LOC.CHA.spectrogram.png (.svg, .pdf)\n"
    "  --gain G                 the recorder's pre-amplifier gain for miniSEED files (they do\n"
    "                           not carry it), needed with a sensor\n";

// Seven significant digits: enough for a period, no binary noise in the text.
double Rounded(double value) {
  if (value == 0 || !std::isfinite(value)) return value;
  const double scale = std::pow(10, 6 - std::floor(std::log10(std::abs(value))));
  return std::round(value * scale) / scale;
}

nlohmann::ordered_json Values(const std::vector<std::optional<double>>& values) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const std::optional<double>& v : values) {
    list.push_back(v ? nlohmann::ordered_json(Rounded(*v)) : nlohmann::ordered_json(nullptr));
  }
  return list;
}

nlohmann::ordered_json ChannelJson(const quality::PpsdChannel& c, const std::string& unit) {
  const quality::ChannelPpsd& p = *c.Ppsd;
  const std::vector<double>& periods = p.Periods().Centre;
  std::vector<std::optional<double>> low, high;
  nlohmann::ordered_json periodList = nlohmann::ordered_json::array();
  for (double period : periods) {
    periodList.push_back(Rounded(period));
    low.push_back(quality::Nlnm(period));
    high.push_back(quality::Nhnm(period));
  }
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = c.Id;
  j["unit"] = unit;
  j["segments"] = p.Segments();
  j["periods_s"] = periodList;
  j["percentiles_db"] = {{"10", Values(p.Percentile(10))},
                         {"50", Values(p.Percentile(50))},
                         {"90", Values(p.Percentile(90))}};
  j["mode_db"] = Values(p.Mode());
  j["nlnm_db"] = Values(low);
  j["nhnm_db"] = Values(high);
  return j;
}

// Writes a picture; false with the reason on stderr.
bool Write(quality::PlotPicture picture, const fs::path& file) {
  std::string error;
  if (picture::Save(picture.Canvas, file, error)) return true;
  std::fprintf(stderr, "kuvo psd: cannot write %s: %s\n", file.c_str(), error.c_str());
  return false;
}

}  // namespace

int RunPsdCommand(int argc, char** argv) {
  // The folder of each format asked for.
  std::vector<std::pair<picture::Format, fs::path>> pictures;
  bool spectrogram = false;
  const std::optional<SpectraArgs> o =
      ParseSpectraArgs(argc, argv, "psd", kPsdUsage, [&](ArgList& args, const std::string& a) {
        if (a == "--spectrogram") {
          spectrogram = true;
          return true;
        }
        // --png, --svg, --pdf: the format by the option's name.
        if (a != "--png" && a != "--svg" && a != "--pdf") return false;
        pictures.emplace_back(*picture::FormatOf("x." + a.substr(2)), args.Value(a));
        return true;
      });
  if (!o) return 0;
  if (spectrogram && pictures.empty()) {
    throw UsageError("--spectrogram draws beside the pictures: give --png, --svg or --pdf DIR");
  }
  const quality::SensorResponse& sensor = o->Sensor;
  const bool json = o->Json;

  quality::PpsdCollection all(sensor);
  // The segments' PSDs of every channel, for the PSDs over time.
  std::map<std::string, std::vector<quality::SegmentPsd>> history;
  if (spectrogram) {
    all.OnSegment([&](const std::string& id, quality::Micros start, std::span<const double> db) {
      history[id].push_back({start, std::vector<float>(db.begin(), db.end())});
    });
  }
  int status = ReadSampleFiles("psd", o->Files, o->Capture, o->Codes, all);
  const quality::PpsdSettings settings = quality::PpsdSettingsFor(sensor);
  const double stepSeconds = settings.SegmentSeconds * (1 - settings.Overlap);
  if (all.Channels().empty()) {
    std::fprintf(stderr, "kuvo psd: no channel could be read\n");
    return 1;
  }

  nlohmann::ordered_json channels = nlohmann::ordered_json::array();
  for (const auto& [id, c] : all.Channels()) {
    const quality::ChannelPpsd& p = *c.Ppsd;
    if (p.Segments() == 0) {
      std::fprintf(stderr, "kuvo psd: %s: no hour without a gap: no segment\n", id.c_str());
    }
    for (const auto& [format, dir] : pictures) {
      std::error_code ec;
      fs::create_directories(dir, ec);
      const std::string ext = picture::ExtensionOf(format);
      const std::string name = FileNameOf(id);
      if (!Write(quality::DrawPpsd(p, id, sensor.Known(), format), dir / (name + ext))) status = 1;
      if (spectrogram &&
          !Write(quality::DrawSpectrogram(p, history[id], stepSeconds, id, sensor.Known(), format),
                 dir / (name + ".spectrogram" + ext))) {
        status = 1;
      }
    }
    if (json) {
      channels.push_back(ChannelJson(c, all.Unit()));
    } else if (pictures.empty()) {
      std::printf("%-16s %-7s %5lld %s", id.c_str(), all.Unit().c_str(),
                  static_cast<long long>(p.Segments()), p.Segments() == 1 ? "segment" : "segments");
      if (p.FirstSegmentStart()) {
        std::printf("  %s to %s", archive::IsoText(*p.FirstSegmentStart(), 0).c_str(),
                    archive::IsoText(*p.LastSegmentEnd(), 0).c_str());
      }
      std::printf("\n");
    }
  }
  if (json) {
    // One channel a line: long arrays stay readable and every line is complete JSON text.
    std::cout << "{\"channels\": [";
    for (size_t i = 0; i < channels.size(); ++i) {
      std::cout << (i == 0 ? "\n" : ",\n") << channels[i].dump();
    }
    std::cout << "\n]}\n";
  }
  return status;
}

}  // namespace kuvo::cli
