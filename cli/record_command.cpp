// kuvo record: the headless recorder of a station. Records the recorder's serial stream as
// QuorMonitor does, without a window, for as long as it runs: KUVO data files rolled at UTC
// midnight, an SDS archive written live, the port awaited when it goes away.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "acquisition/device_watch.h"
#include "cli/archive_options.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "cli/record_trigger.h"
#include "cli/datalink_options.h"
#include "cli/seedlink_options.h"
#include "platform/clock/local_clock.h"
#include "platform/loop/poll_loop.h"
#include "platform/serial/port_owner.h"
#include "platform/serial/posix_serial_port.h"
#include "station/recorder.h"
#include "uplink/uplink_service.h"

namespace kuvo::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordUsage =
    "usage: kuvo record --port PORT [--data DIR] [--sds DIR] [options]\n"
    "Records a KUVO recorder's serial stream without a window, until it is told to end\n"
    "(SIGTERM or SIGINT end the run as STOP does; SIGHUP rolls the data files).\n"
    "  --port PORT              the recorder's serial port: ttyUSB0, a device path, or its\n"
    "                           /dev/serial/by-id link; awaited when it is not there\n"
    "                           (a path that is no terminal is refused)\n"
    "  --data DIR               KUVO data files (and the lists, and config.txt) in DIR\n"
    "  --roll day|hour          a new data file at every UTC midnight, or every hour (day)\n"
    "  --sds DIR                miniSEED into the SDS archive in DIR while recording (needs\n"
    "                           --station)\n"
    "  --latency SECONDS        samples reach the archive within this time (5; 2 or more)\n"
    "  --gps-wait SECONDS       without GPS time, the archive dates by this computer's clock\n"
    "                           after this time (300)\n"
    "  --channels 1|3           the recorder's channels (3), rate (100) and gain (16) until\n"
    "  --rate 50|100|200|400|800  config.txt or the recorder's own header says otherwise;\n"
    "                           channels and rate until its stream shows its own\n"
    "  --gain 1|2|4|8|16|32|64\n"
    "  --ext-header | --no-ext-header   read config.txt in the data folder at the start (on)\n"
    "  --save-errors --save-shift --save-lists   the error list and the shift list (both)\n";

// A port that is there must be a terminal: a file or a folder given by mistake would be awaited
// for ever. One that is not there yet is awaited (a recorder plugged in later), and one that
// another program holds is a device all the same, not to be opened to find out.
void CheckPort(const std::string& port) {
  const std::string path = platform::PortPath(port);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  bool terminal = false;
  if (S_ISCHR(st.st_mode) && platform::HeldBy(port)) {
    terminal = true;
  } else if (S_ISCHR(st.st_mode)) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // One that cannot be opened now (another program holds it) is a device all the same.
    terminal = fd < 0 || ::isatty(fd);
    if (fd >= 0) ::close(fd);
  }
  if (!terminal) throw UsageError("--port " + port + " is not a serial port (no terminal device)");
}

// Whether standard error is the journal: it then dates every line itself.
bool ToJournal() {
  // systemd sets this to the device and inode of the stream it connected, as "dev:inode".
  // Comparing it with the real stderr matters because the variable is inherited: with stderr
  // redirected to a file it is still set, but the numbers differ.
  const char* stream = std::getenv("JOURNAL_STREAM");
  struct stat st {};
  if (!stream || ::fstat(STDERR_FILENO, &st) != 0) return false;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) == stream;
}

// "2026-12-15T16:20:01Z ", the UTC time of a log line.
std::string UtcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  ::gmtime_r(&now, &t);
  // The stamp takes 21 characters and the closing zero, so 32 are enough.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ ", &t);
  return text;
}

struct RecordOptions {
  station::StationSettings Settings;
  fs::path Data;
  SeedLinkOptions SeedLink;
  StationTriggerOptions Trigger;
  DataLinkOptions DataLink;
  uplink::UplinkSettings Uplink;
};

// Compares texts, not numbers, so "0100" is refused where 100 is allowed. Throws UsageError when
// nothing matches.
int32_t OneOf(ArgList& args, const std::string& option, std::initializer_list<int32_t> values) {
  const std::string v = args.Value(option);
  for (int32_t value : values) {
    if (std::to_string(value) == v) return value;
  }
  throw UsageError(option + " does not take '" + v + "'");
}

RecordOptions ParseOptions(int argc, char** argv) {
  ArgList args(argc, argv);
  RecordOptions o;
  station::StationSettings& s = o.Settings;
  s.Switches.UseExtHeader = true;
  while (!args.Done()) {
    const std::string a = args.Next();
    if (a == "--help" || a == "-h") {
      std::fputs(kRecordUsage, stdout);
      std::fputs(kCodeOptionsUsage, stdout);
      std::fputs(kPackOptionsUsage, stdout);
      std::fputs(kSeedLinkOptionsUsage, stdout);
      std::fputs(kStationTriggerUsage, stdout);
      std::fputs(kTriggerOptionsUsage, stdout);
      std::fputs(kDataLinkOptionsUsage, stdout);
      std::exit(0);
    } else if (a == "--port") {
      s.Port = args.Value(a);
    } else if (a == "--data") {
      o.Data = args.Value(a);
    } else if (a == "--roll") {
      const std::string v = args.Value(a);
      if (v != "day" && v != "hour") throw UsageError("--roll takes day or hour");
      s.Roll = v == "day" ? station::RollPeriod::kDay : station::RollPeriod::kHour;
    } else if (a == "--sds") {
      s.SdsDir = args.Value(a);
    } else if (a == "--latency") {
      s.Sds.Latency = args.IntValue(a, 2, 3600) * archive::kMicrosPerSecond;
    } else if (a == "--gps-wait") {
      s.Sds.GpsWait = args.IntValue(a, 0, 86'400) * archive::kMicrosPerSecond;
    } else if (a == "--channels") {
      s.ChannelCount = OneOf(args, a, {1, 3});
      s.Explicit = true;
    } else if (a == "--rate") {
      s.SampleRate = OneOf(args, a, {50, 100, 200, 400, 800});
      s.Explicit = true;
    } else if (a == "--gain") {
      s.Gain = OneOf(args, a, {1, 2, 4, 8, 16, 32, 64});
    } else if (a == "--ext-header" || a == "--no-ext-header") {
      s.Switches.UseExtHeader = a == "--ext-header";
    } else if (a == "--save-errors") {
      s.Switches.SaveErrList = true;
    } else if (a == "--save-shift") {
      s.Switches.SaveShift = true;
    } else if (a == "--save-lists") {
      s.Switches.SaveErrList = s.Switches.SaveShift = true;
    } else if (TakeCodeOption(args, a, s.Sds.Codes) || TakePackOption(args, a, s.Sds.Pack) ||
               TakeSeedLinkOption(args, a, o.SeedLink) || TakeDataLinkOption(args, a, o.DataLink) ||
               TakeStationTriggerOption(args, a, o.Trigger)) {
    } else {
      throw UsageError("unknown option " + a);
    }
  }
  if (s.Port.empty()) throw UsageError("--port is needed (kuvo record --help)");
  CheckPort(s.Port);
  if (o.Data.empty() && s.SdsDir.empty()) throw UsageError("give --data DIR, --sds DIR or both");
  // The recorder's number would name the station, but it comes only in the header the recorder
  // sends when it boots: one that streams already when the station starts sends none, and its
  // archive would stay empty.
  for (const auto& [given, option] : {std::pair{!s.SdsDir.empty(), "--sds"},
                                      std::pair{o.SeedLink.Listen.has_value(), "--seedlink"},
                                      std::pair{!o.DataLink.Servers.empty(), "--datalink"}}) {
    if (given && !s.Sds.Codes.Station) {
      throw UsageError(std::string(option) +
                       " needs --station CODE: the recorder's number is known only from the "
                       "header it sends when it boots, which a recorder that is streaming "
                       "already does not send");
    }
  }
  if (o.SeedLink.Listen) {
    s.SdsDir = PlaceSeedLinkState(o.SeedLink, o.Data, s.SdsDir, s.Sds.Codes);
    SeedLinkSettings(o.SeedLink, s.SdsDir, s.Sds.Codes, s.Sds.Pack);
  }
  CheckStationTrigger(o.Trigger, s.SdsDir);
  if (!o.DataLink.Servers.empty()) {
    // Records are read back from the station's archive; without one, from one kept for them.
    if (s.SdsDir.empty()) s.SdsDir = OwnDataLinkArchive(o.DataLink, o.Data);
    o.Uplink = DataLinkSettings(o.DataLink, o.Data, s.SdsDir, s.Sds.Codes);
    o.Uplink.Link.RecordLength = s.Sds.Pack.RecordLength;
  }
  s.SaveStream = !o.Data.empty();
  s.WorkDir = o.Data.empty() ? fs::current_path() : o.Data;
  return o;
}

// Microseconds since the Unix epoch from the system clock. The SeedLink service and the recorder
// both get this function, so they share one idea of now.
int64_t UtcMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int RunRecordCommand(int argc, char** argv) {
  RecordOptions o = ParseOptions(argc, argv);
  for (const fs::path& dir : {o.Data, o.Settings.SdsDir}) {
    std::error_code ec;
    // Made by another station starting at the same moment counts as made.
    if (!dir.empty() && !fs::create_directories(dir, ec) && !fs::is_directory(dir)) {
      std::fprintf(stderr, "kuvo record: cannot create %s: %s\n", dir.c_str(),
                   ec.message().c_str());
      return 1;
    }
  }
  // The log is read line by line as it comes (a terminal, a service manager's journal).
  std::setvbuf(stderr, nullptr, _IOLBF, 0);

  platform::PollLoop loop;
  const bool journal = ToJournal();
  const auto say = [journal](const std::string& line) {
    std::fprintf(stderr, "%skuvo record: %s\n", journal ? "" : UtcStamp().c_str(), line.c_str());
  };
  // The SeedLink server first: a port in use ends the program before anything is recorded.
  std::unique_ptr<serve::SeedLinkService> seedlink;
  if (o.SeedLink.Listen) {
    const serve::ServiceSettings served =
        SeedLinkSettings(o.SeedLink, o.Settings.SdsDir, o.Settings.Sds.Codes, o.Settings.Sds.Pack);
    seedlink = std::make_unique<serve::SeedLinkService>(loop, served, say, UtcMicros);
    if (const std::string why = seedlink->Start(); !why.empty()) {
      say("SeedLink: " + why);
      return 1;
    }
    say("SeedLink: serving on port " + std::to_string(seedlink->Port()));
    if (o.SeedLink.OwnArchive)
      say("SeedLink: no --sds: the records served are kept in " + o.Settings.SdsDir.string() +
          " for clients that come back, as far back as the journal reaches");
    const std::string& address = served.Server.Address;
    o.Settings.SeedLinkNote = "SeedLink on " +
                              (address.empty()                          ? std::string("*")
                               : address.find(':') != std::string::npos ? "[" + address + "]"
                                                                        : address) +
                              ":" + std::to_string(seedlink->Port()) + ", its state in " +
                              fs::absolute(served.Store.StateDir).lexically_normal().string();
  }
  // Before the recorder, which tells it of its archive's last samples as it ends.
  const std::unique_ptr<StationTrigger> trigger =
      StationTrigger::Make(o.Trigger, o.Settings.WorkDir, say);
  if (trigger) o.Settings.Sds.Watcher = trigger->Watcher();
  // The uplinks connect out on their own: a server that is not there delays nothing.
  std::unique_ptr<uplink::UplinkService> uplinks;
  if (!o.Uplink.Servers.empty()) {
    uplinks = std::make_unique<uplink::UplinkService>(loop, o.Uplink, say, UtcMicros);
    for (const std::string& line : DataLinkStartLines(o.DataLink, o.Uplink, o.SeedLink.OwnArchive))
      say(line);
    if (const std::string why = uplinks->Start(); !why.empty()) {
      say("DataLink: " + why);
      return 1;
    }
  }
  uplink::RecordTee served;
  served.Add(seedlink.get());
  served.Add(uplinks.get());
  if (!served.Empty()) o.Settings.Served = served.Single();
  // The port is this program's while it records: its lock names it to the others.
  platform::PosixSerialPort port(loop, "kuvo record");
  acquisition::DeviceWatch watch;
  station::Recorder recorder(
      o.Settings,
      station::StationServices{port, loop, watch, UtcMicros, platform::NowLocal, {}, say});
  port.OnData = [&](std::span<const uint8_t> bytes) { recorder.PortData(bytes); };
  port.OnFailure = [&](const std::string& reason) { recorder.PortFailed(reason); };
  recorder.OnFailed = [&] { loop.Quit(1); };
  auto end = [&] {
    if (recorder.Stopped()) return;
    recorder.Stop();
    // The last records, written out at the end, to the servers that are there (a few seconds
    // at most: what they do not get now they get at the next start).
    if (uplinks) return uplinks->Drain(3000, [&] { loop.Quit(0); });
    loop.Quit(0);
  };
  loop.OnSignal(SIGTERM, end);
  loop.OnSignal(SIGINT, end);
  loop.OnSignal(SIGHUP, [&] { recorder.Roll(); });
  recorder.Start();
  return loop.Run();
}

}  // namespace kuvo::cli
