// kuvo trigger: STA/LTA triggers per channel and network coincidence from recordings, miniSEED
// files or an SDS archive's span, as CSV or JSON, with each event (or trigger) cut out as a
// miniSEED file.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

#include "archive/sds_listing.h"
#include "archive/utc_time.h"
#include "cli/archive_options.h"
#include "cli/commands.h"
#include "cli/progress_line.h"
#include "cli/sample_files.h"
#include "cli/trigger_options.h"
#include "detect/coincidence.h"
#include "detect/event_cut.h"
#include "detect/event_windows.h"
#include "detect/trigger_collection.h"
#include "quality/day_plot_input.h"

namespace kuvo::cli {
namespace {

namespace fs = std::filesystem;
using archive::Micros;

constexpr const char* kTriggerUsage =
    "usage: kuvo trigger FILE... [options]\n"
    "       kuvo trigger --sds DIR --start TIME --end TIME [options]\n"
    "STA/LTA triggers per channel from KUVO recordings, miniSEED files or an SDS archive, and\n"
    "with --coincidence the network's events, computed as ObsPy's trigger functions compute\n"
    "them. A gap ends a trigger. CSV with a header line on stdout: a row per trigger, then a\n"
    "row per event.\n"
    "  --sds DIR                the SDS archive's day files from --start to --end\n"
    "  --start TIME  --end TIME  UTC, 2026-12-15, 2026-12-15T12:00 or 2026-12-15T12:00:00\n"
    "                           (the end not included); also a span of the files\n"
    "  --json                   the same as one JSON object: {\"triggers\": [...], \"events\":\n"
    "                           [...]}\n"
    "  --cut DIR                each event (without --coincidence, each trigger) as a miniSEED\n"
    "                           file of every channel with data in its window, named by its\n"
    "                           time\n"
    "  --pre S  --post S        the window: S seconds before the on time, S seconds after the\n"
    "                           off time (10, 20)\n";

// "2026-12-15", "2026-12-15T12:00", "2026-12-15T12:00:00", "2026-12-15T12:00:00.25Z".
std::optional<Micros> ParseInstant(const std::string& text) {
  archive::CalendarTime t;
  int used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &t.Year, &t.Month, &t.Day, &used) != 3) {
    return std::nullopt;
  }
  std::string rest = text.substr(static_cast<size_t>(used));
  if (!rest.empty() && rest.back() == 'Z') rest.pop_back();
  if (!rest.empty()) {
    int clock = 0;
    if (std::sscanf(rest.c_str(), "T%2d:%2d%n", &t.Hour, &t.Minute, &clock) != 2) {
      return std::nullopt;
    }
    rest = rest.substr(static_cast<size_t>(clock));
  }
  if (!rest.empty()) {
    double seconds = 0;
    int tail = 0;
    if (std::sscanf(rest.c_str(), ":%lf%n", &seconds, &tail) != 1 ||
        tail != static_cast<int>(rest.size()) || !(seconds >= 0 && seconds < 61) ||
        !std::isdigit(static_cast<unsigned char>(rest[1]))) {
      return std::nullopt;
    }
    t.Second = static_cast<int32_t>(seconds);
    t.Microsecond = static_cast<int32_t>(std::llround((seconds - t.Second) * 1e6));
    if (t.Microsecond == 1'000'000) {
      ++t.Second;
      t.Microsecond = 0;
    }
  }
  return archive::FromCalendar(t);
}

struct Input {
  std::vector<std::string> Files;
  std::optional<fs::path> Sds;
  std::optional<Micros> From, To;
  archive::CaptureParameters Capture;
  archive::CodeSettings Codes;
};

// Reads the files and the archive's day files (those of the days `wanted` takes, when given),
// within the span when there is one. The status as ReadSampleFiles gives it.
int ReadInput(const Input& in, quality::ChannelSinks& into, bool quiet,
              const std::function<bool(Micros day)>& wanted = {}) {
  const Micros from = in.From.value_or(std::numeric_limits<Micros>::min());
  const Micros to = in.To.value_or(std::numeric_limits<Micros>::max());
  detect::TimeWindowSinks span(into, from, to);
  quality::ChannelSinks& sinks =
      in.From || in.To ? static_cast<quality::ChannelSinks&>(span) : into;
  int status = ReadSampleFiles("trigger", in.Files, in.Capture, in.Codes, sinks, quiet);
  if (!in.Sds) return status;
  const std::vector<archive::SdsStreamFiles> streams = archive::ListSds(*in.Sds, from, to);
  size_t total = 0, done = 0;
  for (const auto& s : streams) total += s.Files.size();
  if (total == 0 && !quiet) {
    std::fprintf(stderr, "kuvo trigger: %s: no day file from %s to %s\n", in.Sds->c_str(),
                 archive::IsoText(from, 0).c_str(), archive::IsoText(to, 0).c_str());
    return 1;
  }
  ProgressLine progress(stderr);
  for (const archive::SdsStreamFiles& s : streams) {
    for (size_t i = 0; i < s.Files.size(); ++i, ++done) {
      if (wanted && !wanted(s.Days[i])) continue;
      if (!quiet && progress.Terminal()) {
        progress.Show("kuvo trigger: " + s.Files[i].filename().string(),
                      std::to_string(done + 1) + " of " + std::to_string(total) + " day files");
      }
      status = std::max(status, ReadSampleFiles("trigger", {s.Files[i].string()}, in.Capture,
                                                in.Codes, sinks, quiet));
    }
  }
  progress.Clear();
  return status;
}

// A CSV field: texts as they are (ids hold no comma), numbers as JSON writes them.
std::string Field(const Json& value) {
  if (value.is_null()) return "";
  return value.is_string() ? value.get<std::string>() : value.dump();
}

void PrintCsv(const std::vector<detect::Trigger>& triggers,
              const std::vector<detect::Event>& events) {
  std::cout << "kind,id,on,off,duration,peak,coincidence_sum,ids\n";
  for (const detect::Trigger& t : triggers) {
    const Json j = TriggerJson(t);
    const double seconds = static_cast<double>(t.Off - t.On) / archive::kMicrosPerSecond;
    std::cout << "trigger," << Field(j["id"]) << "," << Field(j["on"]) << "," << Field(j["off"])
              << "," << Json(std::round(seconds * 1e6) / 1e6).dump() << "," << Field(j["peak"])
              << ",,\n";
  }
  for (const detect::Event& e : events) {
    const Json j = EventJson(e);
    std::string ids;
    for (const detect::Trigger& t : e.Triggers) ids += (ids.empty() ? "" : " ") + t.Id;
    std::cout << "event,," << Field(j["time"]) << "," << archive::IsoText(e.End, 6) << ","
              << Field(j["duration"]) << ",," << Field(j["coincidence_sum"]) << "," << ids << "\n";
  }
}

void PrintJson(const std::vector<detect::Trigger>& triggers,
               const std::vector<detect::Event>& events) {
  // One trigger or event a line: every line is complete JSON text, long lists stay readable.
  const auto list = [](const std::vector<Json>& items) {
    std::string text = "[";
    for (size_t i = 0; i < items.size(); ++i) {
      text += (i == 0 ? "\n" : ",\n") + JsonLine(items[i], JsonLayout::kSpaced);
    }
    return text + (items.empty() ? "]" : "\n]");
  };
  std::vector<Json> t, e;
  for (const detect::Trigger& x : triggers) t.push_back(TriggerJson(x));
  for (const detect::Event& x : events) e.push_back(EventJson(x));
  std::cout << "{\"triggers\": " << list(t) << ", \"events\": " << list(e) << "}\n";
}

// "20261215T120003.250000Z": a time for a file name (no colons).
std::string FileTime(Micros t) {
  const archive::CalendarTime c = archive::ToCalendar(t);
  char text[40];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d.%06dZ", c.Year, c.Month, c.Day,
                c.Hour, c.Minute, c.Second, c.Microsecond);
  return text;
}

// An id from a file's headers as part of a name: nothing but letters, digits, dots and dashes.
std::string SafeName(std::string id) {
  for (char& ch : id) {
    const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                       (ch >= '0' && ch <= '9') || ch == '.' || ch == '-';
    if (!plain) ch = '_';
  }
  return id;
}

// Each window's samples into its file; the status: 1 when a file could not be written.
int Cut(const Input& in, const fs::path& dir, const std::vector<detect::TimeWindow>& windows,
        const std::vector<std::string>& names, const std::vector<std::string>& wanted) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir)) {
    std::fprintf(stderr, "kuvo trigger: cannot make the folder %s: %s\n", dir.c_str(),
                 ec.message().c_str());
    return 1;
  }
  std::vector<fs::path> files;
  std::map<std::string, int> used;
  for (const std::string& name : names) {
    const int n = ++used[name];
    files.push_back(dir / (name + (n > 1 ? "-" + std::to_string(n) : "") + ".mseed"));
  }
  detect::MseedCut cut(files);
  detect::EventWindows passes(windows, cut);
  // Every channel of ground motion, and those asked for: the others' triggers are in context.
  passes.Takes = [&](const std::string& id) {
    return detect::GroundMotion(id) ||
           std::any_of(wanted.begin(), wanted.end(),
                       [&](const std::string& w) { return quality::ChannelFits(id, w); });
  };
  ReadInput(in, passes, true, [&](Micros day) {
    return std::any_of(windows.begin(), windows.end(), [&](const detect::TimeWindow& w) {
      return w.From < day + archive::kMicrosPerDay && w.To >= day;
    });
  });
  passes.Finish();
  for (const std::string& failure : cut.Failures()) {
    std::fprintf(stderr, "kuvo trigger: %s\n", failure.c_str());
  }
  std::fprintf(stderr, "kuvo trigger: %zu cut-outs in %s\n", cut.Written().size(), dir.c_str());
  return cut.Failures().empty() ? 0 : 1;
}

}  // namespace

int RunTriggerCommand(int argc, char** argv) {
  ArgList args(argc, argv);
  Input in;
  TriggerOptions o;
  bool json = false;
  std::optional<fs::path> cutDir;
  std::optional<double> pre, post;
  while (!args.Done()) {
    const std::string a = args.Next();
    if (a == "--help" || a == "-h") {
      std::fputs(kTriggerUsage, stdout);
      std::fputs(kTriggerOptionsUsage, stdout);
      std::fputs(kCodeOptionsUsage, stdout);
      std::fputs(kCaptureOptionsUsage, stdout);
      return 0;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--sds") {
      in.Sds = args.Value(a);
    } else if (a == "--start" || a == "--end") {
      const std::string v = args.Value(a);
      const std::optional<Micros> t = ParseInstant(v);
      if (!t) throw UsageError(a + " takes a UTC time as 2026-12-15T12:00:00, not '" + v + "'");
      (a == "--start" ? in.From : in.To) = t;
    } else if (a == "--cut") {
      cutDir = args.Value(a);
    } else if (a == "--pre") {
      pre = args.RealValue(a, 0, 86'400);
    } else if (a == "--post") {
      post = args.RealValue(a, 0, 86'400);
    } else if (TakeTriggerOption(args, a, o) || TakeCodeOption(args, a, in.Codes) ||
               TakeCaptureOption(args, a, in.Capture)) {
    } else if (!a.empty() && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else {
      in.Files.push_back(a);
    }
  }
  if (in.Files.empty() && !in.Sds) {
    throw UsageError("a recording or miniSEED file, or --sds DIR, is needed (kuvo trigger --help)");
  }
  if (in.Sds && (!in.From || !in.To)) throw UsageError("--sds needs --start and --end");
  if (in.From && in.To && *in.To <= *in.From) throw UsageError("--end must be after --start");
  if ((pre || post) && !cutDir) throw UsageError("--pre and --post need --cut DIR");
  const std::optional<detect::CoincidenceSettings> coincidence = CheckTriggerOptions(o);

  detect::TriggerCollection collection(o.Settings, o.Channels);
  int status = ReadInput(in, collection, false);
  const std::vector<detect::Trigger> triggers = collection.Finish();
  for (const std::string& note : collection.Notes()) {
    std::fprintf(stderr, "kuvo trigger: %s\n", note.c_str());
  }
  if (collection.Taken().empty()) {
    std::string seen;
    for (const std::string& id : collection.LeftOut()) seen += (seen.empty() ? "" : ", ") + id;
    std::string why = "no channel to trigger on";
    if (!seen.empty()) {
      why +=
          (o.Channels.empty() ? ": none of ground motion in " : ": none fits --channel in ") + seen;
    }
    std::fprintf(stderr, "kuvo trigger: %s\n", why.c_str());
    return 1;
  }

  std::vector<detect::Event> events;
  if (coincidence) {
    detect::Coincidence network(coincidence->Threshold, coincidence->ChannelWeights);
    for (const detect::Trigger& t : triggers) network.Add(t);
    events = network.Finish();
    if (const auto& weights = coincidence->ChannelWeights) {
      const std::vector<std::string> taken = collection.Taken();
      for (const auto& [id, w] : *weights) {
        if (!std::binary_search(taken.begin(), taken.end(), id)) {
          std::fprintf(stderr, "kuvo trigger: --weights: %s has no data here\n", id.c_str());
        }
      }
      for (const std::string& id : taken) {
        if (!network.Counts(id)) {
          std::fprintf(stderr, "kuvo trigger: %s has no weight: not in the coincidence\n",
                       id.c_str());
        }
      }
    }
  }
  if (json) {
    PrintJson(triggers, events);
  } else {
    PrintCsv(triggers, events);
  }
  std::cout.flush();

  if (cutDir) {
    const Micros before = std::llround(pre.value_or(10) * 1e6);
    const Micros after = std::llround(post.value_or(20) * 1e6);
    std::vector<detect::TimeWindow> windows;
    std::vector<std::string> names;
    if (coincidence) {
      for (const detect::Event& e : events) {
        windows.push_back({e.Time - before, e.End + after});
        names.push_back(FileTime(e.Time));
      }
    } else {
      for (const detect::Trigger& t : triggers) {
        windows.push_back({t.On - before, t.Off + after});
        names.push_back(FileTime(t.On) + "." + SafeName(t.Id));
      }
    }
    status = std::max(status, Cut(in, *cutDir, windows, names, o.Channels));
  }
  return status;
}

}  // namespace kuvo::cli
