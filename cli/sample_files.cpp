// Reading recordings and miniSEED files into channels' sinks, with a progress line.
#include "cli/sample_files.h"

#include <cstdio>
#include <filesystem>

#include "cli/archive_options.h"
#include "cli/sensor_option.h"
#include "platform/files/regular_file.h"
#include "quality/ppsd_input.h"

namespace kuvo::cli {

int ReadSampleFiles(const char* command, const std::vector<std::string>& files,
                    const archive::CaptureParameters& capture, const archive::CodeSettings& codes,
                    quality::ChannelSinks& into) {
  namespace fs = std::filesystem;
  FileProgress progress(command);
  int status = 0;
  for (const std::string& file : files) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
      // A pipe or a device is named for what it is, and never read.
      const std::string kind = platform::SpecialKind(file);
      const std::string why = kind.empty() ? "no such file" : kind + ", not a file";
      std::fprintf(stderr, "kuvo %s: %s: %s\n", command, file.c_str(), why.c_str());
      status = 1;
      continue;
    }
    quality::PpsdReading r;
    if (quality::IsMseedFile(file)) {
      r = quality::AddMseed(file, capture.Gain, into);
    } else {
      r = quality::AddRecording(
          file, capture,
          [&](const archive::RecordingParameters& p, std::string& why) {
            return CodesFor(p, codes, why);
          },
          into,
          [&](const char* stage, uint64_t done, uint64_t total) {
            progress.Update(file, stage, done, total);
          });
      progress.Clear();
    }
    for (const std::string& w : r.Warnings) {
      std::fprintf(stderr, "kuvo %s: %s: %s\n", command, file.c_str(), w.c_str());
    }
    if (!r.Failure.empty()) {
      std::fprintf(stderr, "kuvo %s: %s: %s\n", command, file.c_str(), r.Failure.c_str());
      status = 1;
    }
  }
  return status;
}

std::optional<SpectraArgs> ParseSpectraArgs(
    int argc, char** argv, const char* command, const char* usage,
    const std::function<bool(ArgList& args, const std::string& a)>& own) {
  ArgList args(argc, argv);
  SpectraArgs o;
  while (!args.Done()) {
    const std::string a = args.Next();
    if (a == "--help" || a == "-h") {
      std::fputs(usage, stdout);
      std::fputs(kSensorOptionUsage, stdout);
      std::fputs(kCodeOptionsUsage, stdout);
      std::fputs(kCaptureOptionsUsage, stdout);
      return std::nullopt;
    } else if (a == "--json") {
      o.Json = true;
    } else if ((own && own(args, a)) || TakeSensorOption(args, a, o.Sensor) ||
               TakeCodeOption(args, a, o.Codes) || TakeCaptureOption(args, a, o.Capture)) {
    } else if (!a.empty() && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else {
      o.Files.push_back(a);
    }
  }
  if (o.Files.empty()) {
    throw UsageError(std::string("a recording or miniSEED file is needed (kuvo ") + command +
                     " --help)");
  }
  RequireGroundMotion(o.Sensor);
  return o;
}

}  // namespace kuvo::cli
