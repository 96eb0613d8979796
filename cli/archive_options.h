// What the commands that read recordings back (mseed, stationxml, info) share: the options for
// raw captures and for stream codes, and the progress line on a terminal.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "archive/channel_codes.h"
#include "archive/mseed_trace.h"
#include "archive/recording_reader.h"
#include "cli/args.h"
#include "cli/progress_line.h"

namespace kuvo::cli {

extern const char* const kCaptureOptionsUsage;
extern const char* const kCodeOptionsUsage;
extern const char* const kPackOptionsUsage;

// Takes a capture option (--channels, --rate, --gain); false when `a` is not one.
bool TakeCaptureOption(ArgList& args, const std::string& a, archive::CaptureParameters& capture);
// Takes a code option (--network, --station, --location, --band, --instrument, --components,
// --no-health); false when `a` is not one.
bool TakeCodeOption(ArgList& args, const std::string& a, archive::CodeSettings& codes);

// Takes a record option (--record-length, --encoding); false when `a` is not one.
bool TakePackOption(ArgList& args, const std::string& a, archive::PackSettings& pack);

// The codes of a recording, or why the options do not fit it (--components for another
// channel count, no --station for a recording without a recorder number).
std::optional<archive::RecordingCodes> CodesFor(const archive::RecordingParameters& p,
                                                const archive::CodeSettings& settings,
                                                std::string& why);

// "1 h 02 min 03.5 s" and the like.
std::string DurationText(archive::Micros span);

// How far the work on a file is: on a terminal, once the work has taken more than two
// seconds, a progress line on stderr; nothing otherwise, so scripts see only the results.
class FileProgress {
 public:
  explicit FileProgress(std::string command);
  void Update(const std::string& file, const char* stage, uint64_t done, uint64_t total);
  void Clear() { line_.Clear(); }

 private:
  std::string command_;
  ProgressLine line_{stderr};
  std::chrono::steady_clock::time_point start_;
};

}  // namespace kuvo::cli
