// kuvo info: what a user asks first about a recording: recorder and its station code, channels,
// rate, first and last sample time, GPS timing, gaps and overlaps, bad blocks, second errors,
// shift and position.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "archive/recording_summary.h"
#include "cli/archive_options.h"
#include "cli/commands.h"

namespace kuvo::cli {
namespace {

using archive::RecordingSummary;

// Reads each named file into a RecordingSummary and shows it either as a block of text or as one
// element of a JSON array. The whole command line is taken in before the first file is read, so
// options may follow the file names and hold for each file. PrintText and Json are two views of
// the same summary, sharing the small formatting helpers. A summary that carries a failure is
// still shown; it makes the exit status 1, and the loop goes on to the next file.
constexpr const char* kInfoUsage =
    "usage: kuvo info FILE... [options]\n"
    "Reads KUVO data files (or raw captures) and tells what they hold.\n"
    "  --json                   one object per file on stdout\n";

// Six significant digits without trailing zeros: 1,500,000 microseconds give 1.5 s, and
// 1,234,567,000 are rounded to 1234.57 s. The cast comes before the division to keep the fraction.
std::string Seconds(archive::Micros span) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g s", static_cast<double>(span) / archive::kMicrosPerSecond);
  return text;
}

// Keeps trailing zeros, unlike Seconds: 52.1 with five decimals gives 52.10000.
std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A recording without good blocks gives 0 instead of a division by zero. The result is a fraction,
// 3 of 4 being 0.75; PrintText multiplies it by 100, Json writes it as it is.
double Share(int64_t part, int64_t whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// The source is named because the figures alone mislead: a header position is whole degrees, yet
// is printed with five decimals like a mean of GPS fixes.
std::string Where(const RecordingSummary& s) {
  if (!s.Where) return "not known";
  std::string text = Fixed(s.Where->Latitude, 5) + ", " + Fixed(s.Where->Longitude, 5);
  if (s.WhereFrom == archive::PositionSource::kGps) {
    return text + " (mean of " + std::to_string(s.PositionFixes) + " GPS fixes)";
  }
  return text + " (the header's start position, whole degrees)";
}

void PrintText(const RecordingSummary& s) {
  auto line = [](const char* what, const std::string& text) {
    std::printf("  %-15s %s\n", what, text.c_str());
  };
  std::printf("%s\n", s.File.c_str());
  // Without parameters the failure is the whole report. A file that failed later still has
  // parameters; it gets the full report, with the failure as the last line.
  if (!s.Parameters) {
    line("error", s.Failure);
    return;
  }
  {
    const archive::RecordingParameters& p = *s.Parameters;
    line("recorder", (p.DeviceNo.empty() ? std::string("unknown") : p.DeviceNo) +
                         (p.Version.empty() ? "" : ", version " + p.Version));
    const std::optional<std::string> station = archive::DefaultStation(p);
    line("station", station ? *station + " (K and the recorder number)"
                            : "none: no recorder number (" + archive::NoRecorderNumber(p) +
                                  "); kuvo mseed and stationxml need --station");
    line("channels", std::to_string(p.ChannelCount) + " at " + std::to_string(p.SampleRate) +
                         " sps, gain " + std::to_string(p.Gain));
  }
  // Testing the first sample is enough for both, so the summary must set the first and last
  // together. The shift range below relies on the same rule for its minimum and maximum.
  if (s.FirstSample) {
    line("first sample", archive::ReadableTime(*s.FirstSample) + " UTC");
    line("last sample", archive::ReadableTime(*s.LastSample) + " UTC");
    line("duration", DurationText(s.Duration()));
  }
  // The special cases come first; percentages are given only for an anchor that is neither from
  // the header nor from the receiver's clock. Without an anchor there is no timing line at all.
  if (s.Anchor && s.Anchor->FromHeader) {
    line("timing", "no GPS time: dated from the header's start time " +
                       archive::ReadableTime(s.Anchor->Time));
  } else if (s.Anchor && s.Anchor->ReceiverClock) {
    line("timing",
         "no time message with a GPS fix: dated by the GPS receiver's own clock, timing "
         "quality 0");
  } else if (s.Anchor) {
    // For example, 30 counted blocks among 1200 good ones print as 2.5 %.
    line("timing", Fixed(100 * s.GpsTimedShare(), 1) + " % GPS-timed, " +
                       Fixed(100 * Share(s.CountedBlocks, s.GoodBlocks), 1) +
                       " % counted from GPS-timed marks");
  }
  // The largest size is added only if there is something to measure, so a clean run reads 0;
  // overlaps 0.
  line("gaps", std::to_string(s.Gaps) + (s.Gaps ? ", the largest " + Seconds(s.LargestGap) : "") +
                   "; overlaps " + std::to_string(s.Overlaps) +
                   (s.Overlaps ? ", the largest " + Seconds(s.LargestOverlap) : ""));
  line("blocks", std::to_string(s.GoodBlocks) + " good, " + std::to_string(s.BadBlocks) + " bad; " +
                     std::to_string(s.SkippedBytes) + " bytes skipped");
  line("second errors", std::to_string(s.Timing.SecondErrors) + "; sample-count errors " +
                            std::to_string(s.Timing.SampleCountErrors) + "; questionable seconds " +
                            std::to_string(s.Timing.QuestionableSeconds));
  if (s.ShiftMin) {
    line("time shift",
         std::to_string(*s.ShiftMin) + " to " + std::to_string(*s.ShiftMax) + " microseconds");
  }
  line("position", Where(s));
  // An end block is expected only if the file begins with its header. Other input, such as a raw
  // capture, gets no line here instead of being called cut short.
  if (s.HeaderAtStart)
    line("end block", s.EndText ? *s.EndText : "none: the recording was cut short");
  for (const std::string& warning : s.Warnings) line("warning", warning);
  if (!s.Failure.empty()) line("error", s.Failure);
}

// Unknown values are written as null, so the keys stay the same from file to file. The exception
// is the six recorder keys, device_no to gain, which are left out if the parameters could not be
// read.
nlohmann::ordered_json Json(const RecordingSummary& s) {
  using json = nlohmann::ordered_json;
  auto time = [](const std::optional<archive::Micros>& t) {
    // Both branches must have the same type, so the missing time is spelled json(), which is null.
    return t ? json(archive::IsoText(*t)) : json();
  };
  json j{{"file", s.File.string()},
         {"bytes", s.Bytes},
         {"ok", s.Failure.empty()},
         {"error", s.Failure.empty() ? json() : json(s.Failure)}};
  if (s.Parameters) {
    j["device_no"] = s.Parameters->DeviceNo;
    const std::optional<std::string> station = archive::DefaultStation(*s.Parameters);
    j["station"] = station ? json(*station) : json();
    j["version"] = s.Parameters->Version;
    j["channels"] = s.Parameters->ChannelCount;
    j["sample_rate"] = s.Parameters->SampleRate;
    j["gain"] = s.Parameters->Gain;
  }
  j["first_sample"] = time(s.FirstSample);
  j["last_sample"] = time(s.LastSample);
  j["duration_s"] = static_cast<double>(s.Duration()) / archive::kMicrosPerSecond;
  j["timing"] = archive::TimingName(s.Anchor);
  j["gps_timed_share"] = s.GpsTimedShare();
  j["counted_share"] = Share(s.CountedBlocks, s.GoodBlocks);
  j["good_blocks"] = s.GoodBlocks;
  j["bad_blocks"] = s.BadBlocks;
  j["skipped_bytes"] = s.SkippedBytes;
  j["gaps"] = s.Gaps;
  j["largest_gap_s"] = static_cast<double>(s.LargestGap) / archive::kMicrosPerSecond;
  j["overlaps"] = s.Overlaps;
  j["largest_overlap_s"] = static_cast<double>(s.LargestOverlap) / archive::kMicrosPerSecond;
  j["second_errors"] = s.Timing.SecondErrors;
  j["sample_count_errors"] = s.Timing.SampleCountErrors;
  j["questionable_seconds"] = s.Timing.QuestionableSeconds;
  j["shift_min_us"] = s.ShiftMin ? json(*s.ShiftMin) : json();
  j["shift_max_us"] = s.ShiftMax ? json(*s.ShiftMax) : json();
  if (s.Where) {
    // The library makes an object of this list because each inner pair starts with a text.
    j["position"] = {{"latitude", s.Where->Latitude},
                     {"longitude", s.Where->Longitude},
                     {"source", s.WhereFrom == archive::PositionSource::kGps ? "gps" : "header"},
                     {"fixes", s.PositionFixes}};
  } else {
    j["position"] = json();
  }
  j["end_block"] = s.EndText ? json(*s.EndText) : json();
  j["warnings"] = s.Warnings;
  return j;
}

}  // namespace

int RunInfoCommand(int argc, char** argv) {
  ArgList args(argc, argv);
  std::vector<std::string> files;
  archive::CaptureParameters capture;
  bool json = false;
  while (!args.Done()) {
    const std::string a = args.Next();
    if (a == "--help" || a == "-h") {
      std::fputs(kInfoUsage, stdout);
      std::fputs(kCaptureOptionsUsage, stdout);
      return 0;
    } else if (a == "--json") {
      json = true;
    } else if (TakeCaptureOption(args, a, capture)) {
    } else if (!a.empty() && a[0] == '-') {
      // TakeCaptureOption has had its turn by now. When it accepts a word it fills in capture
      // itself, which is why its branch is empty; a dash that gets this far belongs to no option.
      throw UsageError("unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) throw UsageError("a recording is needed (kuvo info --help)");

  FileProgress progress("info");
  // An array even for a single file, printed after the loop so that stdout holds one JSON
  // document.
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  int status = 0;
  for (const std::string& file : files) {
    const RecordingSummary s = archive::ReadRecording(
        file, capture, {}, [&](const char* stage, uint64_t done, uint64_t total) {
          progress.Update(file, stage, done, total);
        });
    // The progress display has to go before the messages and the report are printed.
    progress.Clear();
    // Text mode shows the warnings inside the report, so the loop gets an empty list there. With
    // --json they go to stderr as well as into the object.
    for (const std::string& warning : json ? s.Warnings : std::vector<std::string>{}) {
      std::fprintf(stderr, "kuvo info: %s: %s\n", file.c_str(), warning.c_str());
    }
    if (!s.Failure.empty()) {
      // Stays 1 even if later files are read without failure.
      status = 1;
      std::fprintf(stderr, "kuvo info: %s: %s\n", file.c_str(), s.Failure.c_str());
    }
    if (json) {
      all.push_back(Json(s));
    } else {
      PrintText(s);
    }
  }
  if (json) std::cout << all.dump(2) << std::endl;
  return status;
}

}  // namespace kuvo::cli
