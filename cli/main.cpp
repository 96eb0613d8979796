// kuvo: the suite's core without a window (replay a capture, record a station, simulate a
// recorder, edit a set-up, offload a card).
#include <cstdio>
#include <cstring>
#include <exception>

#include "cli/args.h"
#include "cli/commands.h"
#include "common/install_layout.h"

namespace {

// Finds the subcommand whose name equals the first argument, runs it with the remaining arguments,
// and turns its result or exception into the exit code. Help and version are answered before the
// table is searched. A usage error or an unknown command gives 2, any other standard exception 1,
// and otherwise the command's own return value is passed on.
constexpr const char* kUsage =
    "usage: kuvo <command> [options]\n"
    "  decode CAPTURE   replay a captured serial stream as one monitor run\n"
    "  record --port PORT  record a station's stream: data files, a live SDS archive\n"
    "  sim              simulate a recorder's serial stream\n"
    "  setup            edit a recorder set-up and its config.txt\n"
    "  copy             copy a recorder's card and clear it\n"
    "  mseed FILE...    convert recordings to miniSEED (a folder or an SDS archive)\n"
    "  stationxml FILE...  station metadata (FDSN StationXML) for those streams\n"
    "  info FILE...     what a recording holds: times, GPS timing, gaps, faults\n"
    "  psd FILE...      noise spectra per channel against the Earth's noise models\n"
    "  qc FILE...       quality metrics per channel and day (CSV or JSON)\n"
    "  plot FILE...     day plots (helicorders) per channel and day: PNG, SVG or PDF\n"
    "  trigger FILE...  STA/LTA triggers per channel and the network's events\n"
    "  verify PATH      re-check a copy against its checksum manifests\n"
    "Run 'kuvo <command> --help' for the options of a command, 'kuvo --version' for the\n"
    "version.\n";

// The name serves both for the lookup and as the prefix of error messages; run takes arguments in
// the form main does and returns the exit code.
struct Command {
  const char* name;
  int (*run)(int, char**);
};

// kUsage is not built from this table, so a new command needs an entry in both.
constexpr Command kCommands[] = {
    {"decode", kuvo::cli::RunDecodeCommand},   {"record", kuvo::cli::RunRecordCommand},
    {"sim", kuvo::cli::RunSimCommand},         {"setup", kuvo::cli::RunSetupCommand},
    {"copy", kuvo::cli::RunCopyCommand},       {"verify", kuvo::cli::RunVerifyCommand},
    {"mseed", kuvo::cli::RunMseedCommand},     {"stationxml", kuvo::cli::RunStationXmlCommand},
    {"info", kuvo::cli::RunInfoCommand},       {"psd", kuvo::cli::RunPsdCommand},
    {"qc", kuvo::cli::RunQcCommand},           {"plot", kuvo::cli::RunPlotCommand},
    {"trigger", kuvo::cli::RunTriggerCommand},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    // No command at all is an error, so the usage goes to stderr with 2; when asked for, it goes
    // to stdout with 0.
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("kuvo %s\n", kuvo::kVersion);
    return 0;
  }
  for (const Command& command : kCommands) {
    if (std::strcmp(argv[1], command.name) != 0) continue;
    try {
      // Shifted by one, so the command's name takes the place of the program's: "kuvo decode
      // a.bin" arrives as argc 2 with argv[0] "decode".
      return command.run(argc - 1, argv + 1);
    } catch (const kuvo::cli::UsageError& e) {
      // Handlers are tried in order, so this one has to stay ahead of the general one to give 2
      // and not 1.
      std::fprintf(stderr, "kuvo %s: %s\n", command.name, e.what());
      return 2;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kuvo %s: %s\n", command.name, e.what());
      return 1;
    }
  }
  std::fprintf(stderr, "kuvo: unknown command '%s'\n%s", argv[1], kUsage);
  return 2;
}
