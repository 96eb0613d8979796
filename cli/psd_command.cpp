// kuvo psd: probabilistic power spectral densities per channel from recordings or miniSEED
// files, against Peterson's noise models: a summary, JSON on stdout, or a picture per channel
// (PNG, SVG or PDF), and on request the PSDs over time beside it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
    "Segments never span a gap; a channel needs an hour without one (exit status 1 when none\n"
    "has one).\n"
    "  --json                   per channel on stdout: the percentiles, mode, mean, histogram,\n"
    "                           the segments' start times and the noise models\n"
    "  --percentiles LIST       the percentiles --json gives, e.g. 5,50,95 (10,50,90)\n"
    "  --period-limits SHORT-LONG\n"
    "                           the centres of the first and last period bins in seconds\n"
    "                           (from two samples to the Welch window's length)\n"
    "  --png DIR                one picture per channel, DIR/NET.STA.LOC.CHA.png\n"
    "  --svg DIR, --pdf DIR     the same as SVG or PDF (any of the three together)\n"
    "  --spectrogram            with the pictures, the PSDs over time beside each:\n"
    "                           DIR/NET.STA.LOC.CHA.spectrogram.png (.svg, .pdf)\n"
    "  --gain G                 the recorder's pre-amplifier gain for miniSEED files (they do\n"
    "                           not carry it), needed with a sensor\n";

// "10", "50", "2.5": the percentile's name in the JSON.
std::string PercentName(double percent) {
  // %g drops trailing zeros, so 50.0 becomes "50" and 2.5 stays "2.5".
  char text[32];
  std::snprintf(text, sizeof text, "%g", percent);
  return text;
}

// "5,50,95": percentiles from 0 to 100, each once, in the order given.
std::vector<double> ParsePercentiles(const std::string& text) {
  std::vector<double> out;
  size_t start = 0;
  // The comparison includes the end of the text so that an empty item after a trailing comma is
  // seen. "5,50," has five characters; after the second comma start is 5, the item is empty and
  // the list is refused. For "5,50" the missing comma is taken as position 4, start becomes 5 and
  // the loop ends.
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    char* end = nullptr;
    const double v = std::strtod(item.c_str(), &end);
    // The end pointer refuses items read only in part, such as "50x". The range is written as a
    // negated condition so that "nan", which strtod accepts, fails as well.
    if (item.empty() || end != item.c_str() + item.size() || !(v >= 0 && v <= 100)) {
      throw UsageError("--percentiles takes numbers from 0 to 100 separated by commas, not '" +
                       text + "'");
    }
    // Values are compared as numbers, not as text: "50,50.0" leaves one 50, at its first place.
    if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
    start = comma + 1;
  }
  return out;
}

// "2.1-1400": the centres of the first and last period bins.
std::pair<double, double> ParsePeriodLimits(const std::string& text) {
  // The search starts at the second character, so a leading minus stays with the first number:
  // "-5-10" splits into -5 and 10 and is then refused as not positive, instead of being read as an
  // empty first number.
  const size_t dash = text.find('-', 1);
  char* end = nullptr;
  const std::string a = text.substr(0, dash),
                    b = dash == std::string::npos ? "" : text.substr(dash + 1);
  const double shortest = std::strtod(a.c_str(), &end);
  const bool okA = !a.empty() && end == a.c_str() + a.size();
  const double longest = std::strtod(b.c_str(), &end);
  const bool okB = !b.empty() && end == b.c_str() + b.size();
  // The negated comparisons also refuse NaN. An infinite upper limit is refused by name, and since
  // the lower one may not exceed it, both are finite on return. Equal limits are accepted.
  if (!okA || !okB || !(shortest > 0) || !(longest >= shortest) || !std::isfinite(longest)) {
    throw UsageError("--period-limits takes SHORT-LONG in seconds, e.g. 2-1000, not '" + text +
                     "'");
  }
  return {shortest, longest};
}

// Seven significant digits: enough for a period, no binary noise in the text.
double Rounded(double value) {
  // Zero has no logarithm, and infinities and NaN have no digits to round, so these return
  // unchanged.
  if (value == 0 || !std::isfinite(value)) return value;
  // The exponent puts seven digits before the decimal point. For 1234.56789 the logarithm's floor
  // is 3, the scale 10^3, and 1234567.89 rounds to 1234568, giving 1234.568. For 0.0123456789 the
  // floor is -2 and the scale 10^8, giving 0.01234568.
  const double scale = std::pow(10, 6 - std::floor(std::log10(std::abs(value))));
  return std::round(value * scale) / scale;
}

// A missing value becomes null instead of being dropped, so the values after it keep their index.
nlohmann::ordered_json Values(const std::vector<std::optional<double>>& values) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const std::optional<double>& v : values) {
    list.push_back(v ? nlohmann::ordered_json(Rounded(*v)) : nlohmann::ordered_json(nullptr));
  }
  return list;
}

// The channel must have a Ppsd, which is dereferenced without a test; RunPsdCommand passes over
// channels that lack one. The ordered JSON type keeps the keys in the order they are set here.
nlohmann::ordered_json ChannelJson(const quality::PpsdChannel& c, const std::string& unit,
                                   const std::vector<double>& percentiles) {
  const quality::ChannelPpsd& p = *c.Ppsd;
  const std::vector<double>& periods = p.Periods().Centre;
  std::vector<std::optional<double>> low, high;
  nlohmann::ordered_json periodList = nlohmann::ordered_json::array();
  for (double period : periods) {
    periodList.push_back(Rounded(period));
    // The noise models are asked at the exact period, not the rounded one that goes into the list.
    // Each gets one entry per period, so their index matches periods_s.
    low.push_back(quality::Nlnm(period));
    high.push_back(quality::Nhnm(period));
  }
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = c.Id;
  j["unit"] = unit;
  j["segments"] = p.Segments();
  j["periods_s"] = periodList;
  nlohmann::ordered_json levels = nlohmann::ordered_json::object();
  for (double percent : percentiles) levels[PercentName(percent)] = Values(p.Percentile(percent));
  j["percentiles_db"] = levels;
  j["mode_db"] = Values(p.Mode());
  j["mean_db"] = Values(p.Mean());
  j["nlnm_db"] = Values(low);
  j["nhnm_db"] = Values(high);
  // The 1 dB bins' edges, and per period the segments in each bin.
  const std::vector<double> centres = p.DbCentres();
  nlohmann::ordered_json edges = nlohmann::ordered_json::array();
  // There is one edge more than there are bins: centres -120.5 and -119.5 give the edges -121,
  // -120 and -119. The upper edge of the last bin is added after the loop, and without bins the
  // list stays empty.
  for (double centre : centres) edges.push_back(centre - 0.5);
  if (!centres.empty()) edges.push_back(centres.back() + 0.5);
  j["histogram_db_edges"] = edges;
  nlohmann::ordered_json histogram = nlohmann::ordered_json::array();
  // Row b belongs to period b, and entry k in it counts the segments between edges k and k + 1.
  for (size_t b = 0; b < periods.size(); ++b) {
    const std::span<const int64_t> counts = p.Histogram(b);
    histogram.push_back(std::vector<int64_t>(counts.begin(), counts.end()));
  }
  j["histogram"] = histogram;
  nlohmann::ordered_json starts = nlohmann::ordered_json::array();
  for (quality::Micros t : p.SegmentStarts()) starts.push_back(archive::IsoText(t));
  j["segment_starts"] = starts;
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

// The work runs in a fixed order: options, settings for the collection, the segment callback, the
// reading, then one pass over the channels that prints, draws or gathers JSON. Later steps rely on
// the earlier ones, since the collection is built from the settings and the callback sees only
// segments that arrive after it is set.
int RunPsdCommand(int argc, char** argv) {
  // The folder of each format asked for.
  std::vector<std::pair<picture::Format, fs::path>> pictures;
  bool spectrogram = false;
  std::vector<double> percentiles = {10, 50, 90};
  std::optional<std::pair<double, double>> limits;
  // The lambda handles the options that belong to this command alone. It returns true once it has
  // taken an option along with its value, and false for one it does not know.
  const std::optional<SpectraArgs> o =
      ParseSpectraArgs(argc, argv, "psd", kPsdUsage, [&](ArgList& args, const std::string& a) {
        if (a == "--spectrogram") {
          spectrogram = true;
        } else if (a == "--png" || a == "--svg" || a == "--pdf") {
          // The format by the option's name.
          pictures.emplace_back(*picture::FormatOf("x." + a.substr(2)), args.Value(a));
        } else if (a == "--percentiles") {
          percentiles = ParsePercentiles(args.Value(a));
        } else if (a == "--period-limits") {
          limits = ParsePeriodLimits(args.Value(a));
        } else {
          return false;
        }
        return true;
      });
  if (!o) return 0;
  // Checked after parsing because the picture options may follow --spectrogram.
  if (spectrogram && pictures.empty()) {
    throw UsageError("--spectrogram draws beside the pictures: give --png, --svg or --pdf DIR");
  }
  const bool json = o->Json;
  // Either way of removing the response counts as ground motion. The flag picks the settings and
  // is handed to the drawing of both kinds of picture.
  const bool ground = o->Sensor.Known() || o->Inventory;

  // Left empty without --period-limits. With limits, the defaults for the unit are copied and only
  // the two periods replaced, so segment length and overlap stay as they were.
  std::optional<quality::PpsdSettings> settings;
  if (limits) {
    settings = ground ? quality::AccelerationSettings() : quality::CountsSettings();
    settings->ShortestPeriod = limits->first;
    settings->LongestPeriod = limits->second;
  }
  quality::PpsdCollection all = o->Collection(settings);
  // The segments' PSDs of every channel, for the PSDs over time.
  std::map<std::string, std::vector<quality::SegmentPsd>> history;
  if (spectrogram) {
    // The values are copied into vectors owned by the history, as floats to halve the memory,
    // because all segments of all channels are held until the pictures are drawn.
    all.OnSegment([&](const std::string& id, quality::Micros start, std::span<const double> db) {
      history[id].push_back({start, std::vector<float>(db.begin(), db.end())});
    });
  }
  // A non-zero status does not stop the command: what could be read is still evaluated, and the
  // status is returned at the end.
  int status = ReadSampleFiles("psd", o->Files, o->Capture, o->Codes, all);
  PrintNotes("psd", all);
  const quality::PpsdSettings used =
      settings ? *settings : ground ? quality::AccelerationSettings() : quality::CountsSettings();
  // The time from one segment's start to the next: hour-long segments overlapping by half give
  // 3600 * (1 - 0.5) = 1800 seconds.
  const double stepSeconds = used.SegmentSeconds * (1 - used.Overlap);
  if (all.Channels().empty()) {
    std::fprintf(stderr, "kuvo psd: no channel could be read\n");
    return 1;
  }

  nlohmann::ordered_json channels = nlohmann::ordered_json::array();
  size_t spectra = 0;
  for (const auto& [id, c] : all.Channels()) {
    if (!c.Ppsd) {
      std::fprintf(stderr,
                   "kuvo psd: %s: it carries no ground motion (state of health): no spectrum\n",
                   id.c_str());
      continue;
    }
    const quality::ChannelPpsd& p = *c.Ppsd;
    // The summary is printed only when neither JSON nor pictures are wanted. It comes before the
    // test for segments, so a channel without any still gets its line with 0 segments.
    if (!json && pictures.empty()) {
      std::printf("%-16s %-7s %5lld %s", id.c_str(), all.Unit().c_str(),
                  static_cast<long long>(p.Segments()), p.Segments() == 1 ? "segment" : "segments");
      // The end is dereferenced on the strength of the start alone: the two have to be present
      // together.
      if (p.FirstSegmentStart()) {
        std::printf("  %s to %s", archive::IsoText(*p.FirstSegmentStart(), 0).c_str(),
                    archive::IsoText(*p.LastSegmentEnd(), 0).c_str());
      }
      std::printf("\n");
    }
    // Such a channel gets neither picture nor JSON entry. It does not change the status by itself;
    // only when no channel has a segment does the command return 1.
    if (p.Segments() == 0) {
      std::fprintf(stderr, "kuvo psd: %s: no hour without a gap%s: no segment\n", id.c_str(),
                   o->Inventory ? " and with a response" : "");
      continue;
    }
    ++spectra;
    for (const auto& [format, dir] : pictures) {
      // With an error code the call does not throw. A folder that could not be made shows up when
      // Write fails to save into it, which reports the file and sets the status.
      std::error_code ec;
      fs::create_directories(dir, ec);
      const std::string ext = picture::ExtensionOf(format);
      const std::string name = FileNameOf(id);
      if (!Write(quality::DrawPpsd(p, id, ground, format), dir / (name + ext))) status = 1;
      // Tried even when the first picture failed, so each failure is reported on its own. The
      // history is filled only with --spectrogram, hence the test before it is looked up.
      if (spectrogram &&
          !Write(quality::DrawSpectrogram(p, history[id], stepSeconds, id, ground, format),
                 dir / (name + ".spectrogram" + ext))) {
        status = 1;
      }
    }
    // Not tied to the pictures: with --json and --png together, a channel gets both.
    if (json) channels.push_back(ChannelJson(c, all.Unit(), percentiles));
  }
  // Returning here keeps stdout empty instead of printing a document with an empty channel list.
  if (spectra == 0) {
    std::fprintf(stderr, "kuvo psd: no channel has a spectrum: nothing written\n");
    return 1;
  }
  if (json) {
    // One channel a line: long arrays stay readable and every line is complete JSON text.
    std::cout << "{\"channels\": [";
    for (size_t i = 0; i < channels.size(); ++i) {
      // The separator goes before each entry, a bare line break for the first and a comma with one
      // for the others, so no comma is left before the closing bracket.
      std::cout << (i == 0 ? "\n" : ",\n") << channels[i].dump();
    }
    std::cout << "\n]}\n";
  }
  return status;
}

}  // namespace kuvo::cli
