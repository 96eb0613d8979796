// Reading recordings and miniSEED files into channels' sinks, with a progress line.
#include "cli/sample_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "cli/archive_options.h"
#include "cli/sensor_option.h"
#include "platform/files/regular_file.h"
#include "quality/ppsd_input.h"

namespace kuvo::cli {

// A file that fails sets the status to 1 and the loop goes on, so one bad name does not keep the
// others from being read. `quiet` silences the words for missing files, warnings and failures, but
// the status comes out the same.
int ReadSampleFiles(const char* command, const std::vector<std::string>& files,
                    const archive::CaptureParameters& capture, const archive::CodeSettings& codes,
                    quality::ChannelSinks& into, bool quiet) {
  namespace fs = std::filesystem;
  FileProgress progress(command);
  int status = 0;
  for (const std::string& file : files) {
    std::error_code ec;
    // With an error code given, a path that cannot be examined yields false instead of an
    // exception. Symbolic links are followed, so a link to a regular file is read.
    if (!fs::is_regular_file(file, ec)) {
      if (!quiet) {
        // A pipe or a device is named for what it is, and never read.
        const std::string kind = platform::SpecialKind(file);
        const std::string why = kind.empty() ? "no such file" : kind + ", not a file";
        std::fprintf(stderr, "kuvo %s: %s: %s\n", command, file.c_str(), why.c_str());
      }
      status = 1;
      continue;
    }
    quality::PpsdReading r;
    // The file's content type decides what is used of the options: miniSEED takes only the gain
    // from `capture`, while a recording takes all of it and gets its channel codes through
    // CodesFor.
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
      // The progress line is cleared before any warning or failure is printed, or the message
      // would run into it.
      progress.Clear();
    }
    for (const std::string& w : r.Warnings) {
      if (!quiet) std::fprintf(stderr, "kuvo %s: %s: %s\n", command, file.c_str(), w.c_str());
    }
    // Tested apart from the warnings: a file may have both, and the warnings alone leave the
    // status at 0.
    if (!r.Failure.empty()) {
      if (!quiet)
        std::fprintf(stderr, "kuvo %s: %s: %s\n", command, file.c_str(), r.Failure.c_str());
      status = 1;
    }
  }
  return status;
}

// For example, "A/B.C" becomes "A_B.C".
std::string FileNameOf(const std::string& id) {
  std::string name = id;
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

const char* const kSpectraOptionsUsage =
    "  --inventory FILE.xml     each channel's response at the data's time from a StationXML\n"
    "                           document (1.0 to 1.2) instead of --sensor: every stage, the\n"
    "                           recorder's gain and digital filters included\n"
    "  --max-memory MB          the memory the channels' spectra may take (2048); a channel\n"
    "                           beyond it is refused\n";

// The inventory wins over Sensor when both are there; ParseSpectraArgs refuses a command line that
// gives both. Empty `settings` are passed on as they are, which leaves the choice to
// PpsdCollection. The memory limit is in bytes and is set before the caller can add a sample.
quality::PpsdCollection SpectraArgs::Collection(
    std::optional<quality::PpsdSettings> settings) const {
  quality::PpsdCollection all = Inventory ? quality::PpsdCollection(*Inventory, settings)
                                          : quality::PpsdCollection(Sensor, settings);
  all.LimitMemory(MemoryLimit);
  return all;
}

void PrintNotes(const char* command, const quality::PpsdCollection& all) {
  for (const auto& [id, c] : all.Channels()) {
    for (const std::string& note : c.Notes)
      std::fprintf(stderr, "kuvo %s: %s\n", command, note.c_str());
  }
}

// Each argument is tried in a fixed order: --inventory, --max-memory, --help and --json first,
// then `own`, then the shared options, and last a file name. A command can therefore take over a
// shared option such as --sensor through `own`, but not one of the first four.
std::optional<SpectraArgs> ParseSpectraArgs(
    int argc, char** argv, const char* command, const char* usage,
    const std::function<bool(ArgList& args, const std::string& a)>& own) {
  ArgList args(argc, argv);
  SpectraArgs o;
  std::optional<std::string> inventory;
  bool sensorGiven = false;
  while (!args.Done()) {
    const std::string a = args.Next();
    if (a == "--inventory") {
      inventory = args.Value(a);
      continue;
    }
    if (a == "--max-memory") {
      // Megabytes to bytes: 2048 becomes 2048 << 20 = 2,147,483,648. The cast comes before the
      // shift because that value no longer fits a signed 32-bit integer.
      o.MemoryLimit = static_cast<uint64_t>(args.IntValue(a, 1, 1 << 24)) << 20;
      continue;
    }
    // Only noted here; the argument goes on down the chain, where its value is taken.
    if (a == "--sensor") sensorGiven = true;
    if (a == "--help" || a == "-h") {
      std::fputs(usage, stdout);
      std::fputs(kSensorOptionUsage, stdout);
      std::fputs(kSpectraOptionsUsage, stdout);
      std::fputs(kCodeOptionsUsage, stdout);
      std::fputs(kCaptureOptionsUsage, stdout);
      // Leaves before the checks below, so --help works without a file.
      return std::nullopt;
    } else if (a == "--json") {
      o.Json = true;
    } else if ((own && own(args, a)) || TakeSensorOption(args, a, o.Sensor) ||
               TakeCodeOption(args, a, o.Codes) || TakeCaptureOption(args, a, o.Capture)) {
    } else if (!a.empty() && a[0] == '-') {
      // Reached only when nobody took the argument. A file whose name begins with a dash has to be
      // given with a folder, as in ./-name.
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
  // The document is read only after the whole command line, so --sensor is refused with it in
  // either order, and a mistyped option is reported before a file is opened.
  if (inventory) {
    if (sensorGiven) throw UsageError("give --sensor or --inventory, not both");
    std::string error;
    o.Inventory = response::Inventory::Read(*inventory, error);
    if (!o.Inventory) throw UsageError("--inventory " + *inventory + ": " + error);
  }
  return o;
}

}  // namespace kuvo::cli
