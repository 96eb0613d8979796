// What the commands that read channels' samples from recordings or miniSEED files (psd, qc,
// plot) share: every file read into the channels' sinks, its warnings and failures on stderr;
// and the command line of those that give spectra (psd, qc).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/channel_codes.h"
#include "archive/recording_reader.h"
#include "cli/args.h"
#include "quality/ppsd_input.h"
#include "quality/sample_sink.h"
#include "response/inventory.h"
#include "response/sensor_response.h"

namespace kuvo::cli {

// Reads each file (miniSEED, or else a KUVO recording or capture) into `into`; the status: 0, or
// 1 when a file is missing or could not be read whole. Quiet: nothing on stderr (a file read
// again, whose words were said the first time).
int ReadSampleFiles(const char* command, const std::vector<std::string>& files,
                    const archive::CaptureParameters& capture, const archive::CodeSettings& codes,
                    quality::ChannelSinks& into, bool quiet = false);

// A channel's id as (part of) a file's name: a '/' becomes '_'. Codes never hold one, but a
// crafted miniSEED record may, and a picture's name must stay in the folder it was asked for.
std::string FileNameOf(const std::string& id);

// What the user should hear of the channels' spectra, on stderr.
void PrintNotes(const char* command, const quality::PpsdCollection& all);

// The command line of psd and qc: files, --sensor or --inventory, --max-memory, the code and
// capture options and --json.
struct SpectraArgs {
  std::vector<std::string> Files;
  archive::CaptureParameters Capture;
  archive::CodeSettings Codes;
  response::SensorResponse Sensor;
  std::optional<response::Inventory> Inventory;
  uint64_t MemoryLimit = quality::PpsdCollection::kDefaultMemoryLimit;
  bool Json = false;

  // The channels' spectra with the response these options give (and `settings`, else the
  // usual ones for it).
  quality::PpsdCollection Collection(std::optional<quality::PpsdSettings> settings = {}) const;
};
extern const char* const kSpectraOptionsUsage;
// Empty after --help (`usage` printed with the shared options' texts). `own` takes the
// command's own options (false when `a` is none of them). A usage error for anything else, no
// file, a sensor that gives no ground motion, or an inventory that cannot be read.
std::optional<SpectraArgs> ParseSpectraArgs(
    int argc, char** argv, const char* command, const char* usage,
    const std::function<bool(ArgList& args, const std::string& a)>& own = {});

}  // namespace kuvo::cli
