// Reading recordings and miniSEED files into channels' sinks, with a progress line.
#include "cli/sample_files.h"

#include <cstdio>
#include <filesystem>

#include "cli/archive_options.h"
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
      std::fprintf(stderr, "kuvo %s: %s: no such file\n", command, file.c_str());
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

}  // namespace kuvo::cli
