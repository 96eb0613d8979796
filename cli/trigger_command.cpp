// kuvo trigger: STA/LTA triggers per channel and network coincidence from recordings, miniSEED
// files or an SDS archive's span, as CSV or JSON, with each event (or trigger) cut out as a
// miniSEED file and drawn as a picture.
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
#include "detect/event_pictures.h"
#include "detect/event_windows.h"
#include "detect/trigger_collection.h"
#include "picture/canvas.h"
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
    "  --png DIR                a picture of each event (without --coincidence, each\n"
    "                           trigger) in DIR, named as its cut-out: its channels one above\n"
    "                           the other, band-passed, the triggers marked\n"
    "  --svg DIR, --pdf DIR     the same as SVG or PDF (any of the three together)\n"
    "  --pre S  --post S        the window of a cut-out or picture: S seconds before the on\n"
    "                           time, S seconds after the off time (10, 20)\n";

// "2026-12-15", "2026-12-15T12:00", "2026-12-15T12:00:00", "2026-12-15T12:00:00.25Z".
std::optional<Micros> ParseInstant(const std::string& text) {
  // The text is read in three steps, the date, then hour and minute, then the seconds, and %n
  // tells how far each got so that the next starts there. %n is not counted in sscanf's result,
  // hence the 3, 2 and 1. The text may end after any of the steps.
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
    // The whole rest must be used up, so trailing text is refused. The range test is written as a
    // negation to catch a NaN too, and the digit test turns away what %lf would take but a clock
    // does not show: a space, a sign or a missing whole part, as in ":.5". A second of 60 is let
    // through.
    if (std::sscanf(rest.c_str(), ":%lf%n", &seconds, &tail) != 1 ||
        tail != static_cast<int>(rest.size()) || !(seconds >= 0 && seconds < 61) ||
        !std::isdigit(static_cast<unsigned char>(rest[1]))) {
      return std::nullopt;
    }
    t.Second = static_cast<int32_t>(seconds);
    // ":00.25" gives 250,000. Rounding can reach a full million: 59.9999996 gives 59 and
    // 1,000,000, which is then carried over to 60 and 0.
    t.Microsecond = static_cast<int32_t>(std::llround((seconds - t.Second) * 1e6));
    if (t.Microsecond == 1'000'000) {
      ++t.Second;
      t.Microsecond = 0;
    }
  }
  return archive::FromCalendar(t);
}

// What to read, kept as one value because cut-outs and pictures need the same input a second time.
// From is included and To is not; files do without either, while the command demands both with
// Sds.
struct Input {
  std::vector<std::string> Files;
  std::optional<fs::path> Sds;
  std::optional<Micros> From, To;
  archive::CaptureParameters Capture;
  archive::CodeSettings Codes;
};

// Reads the files, then the archive's day files day by day (those of the days `wanted` takes,
// when given), within the span when there is one; after each day of the archive, `through` is
// told that every sample before the day's end has come. The status as ReadSampleFiles gives it.
int ReadInput(const Input& in, quality::ChannelSinks& into, bool quiet,
              const std::function<bool(Micros day)>& wanted = {},
              const std::function<void(Micros through)>& through = {}) {
  // A bound not given becomes the lowest or highest Micros. The window stands between the reader
  // and the sinks when at least one bound was given.
  const Micros from = in.From.value_or(std::numeric_limits<Micros>::min());
  const Micros to = in.To.value_or(std::numeric_limits<Micros>::max());
  detect::TimeWindowSinks span(into, from, to);
  quality::ChannelSinks& sinks =
      in.From || in.To ? static_cast<quality::ChannelSinks&>(span) : into;
  int status = ReadSampleFiles("trigger", in.Files, in.Capture, in.Codes, sinks, quiet);
  if (!in.Sds) return status;
  // Every stream's file of a day before the next day's: an archive files each record by the day
  // it begins, so a day read is a day done, whatever follows.
  std::map<Micros, std::vector<fs::path>> days;
  size_t total = 0, done = 0;
  for (const archive::SdsStreamFiles& s : archive::ListSds(*in.Sds, from, to)) {
    // Files and Days run in parallel. The map puts the days in time order and gathers the files of
    // a day from all streams under one key.
    for (size_t i = 0; i < s.Files.size(); ++i) days[s.Days[i]].push_back(s.Files[i]);
    total += s.Files.size();
  }
  if (total == 0 && !quiet) {
    std::fprintf(stderr, "kuvo trigger: %s: no day file from %s to %s\n", in.Sds->c_str(),
                 archive::IsoText(from, 0).c_str(), archive::IsoText(to, 0).c_str());
    return 1;
  }
  ProgressLine progress(stderr);
  for (const auto& [day, files] : days) {
    for (const fs::path& file : files) {
      ++done;
      if (wanted && !wanted(day)) continue;
      if (!quiet && progress.Terminal()) {
        progress.Show("kuvo trigger: " + file.filename().string(),
                      std::to_string(done) + " of " + std::to_string(total) + " day files");
      }
      // The worst status so far stands to the end, and reading goes on after a bad file.
      status = std::max(
          status, ReadSampleFiles("trigger", {file.string()}, in.Capture, in.Codes, sinks, quiet));
    }
    // Called for a day whose files were skipped as well, so `through` also moves on past days
    // without a window. For the day that begins at 2026-12-15T00:00 it is given 2026-12-16T00:00.
    if (through) through(day + archive::kMicrosPerDay);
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
  // Both kinds of row share these eight columns and leave empty what they lack: a trigger has no
  // coincidence_sum and no ids, hence the two commas at its end; an event has no id and no peak. A
  // column added here needs its place in both rows.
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
    // Joined by spaces, so that the list stays one CSV field.
    for (const detect::Trigger& t : e.Triggers) ids += (ids.empty() ? "" : " ") + t.Id;
    std::cout << "event,," << Field(j["time"]) << "," << archive::IsoText(e.End, 6) << ","
              << Field(j["duration"]) << ",," << Field(j["coincidence_sum"]) << "," << ids << "\n";
  }
}

void PrintJson(const std::vector<detect::Trigger>& triggers,
               const std::vector<detect::Event>& events) {
  // One trigger or event a line: every line is complete JSON text, long lists stay readable.
  const auto list = [](const std::vector<Json>& items) {
    // An empty list is written as [] on the same line; otherwise a line break follows the opening
    // bracket and another comes before the closing one.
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
  // The microseconds are kept so that windows beginning in the same second can still get different
  // names. The fixed widths make the names sort by time.
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d.%06dZ", c.Year, c.Month, c.Day,
                c.Hour, c.Minute, c.Second, c.Microsecond);
  return text;
}

// An id from a file's headers as part of a name: nothing but letters, digits, dots and dashes.
std::string SafeName(std::string id) {
  for (char& ch : id) {
    // Tested by ranges and not by isalnum, so that the result does not depend on the locale. A
    // slash would be read as a folder: "A/B" becomes "A_B". Two ids can end up alike this way;
    // WriteWindows numbers equal names.
    const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                       (ch >= '0' && ch <= '9') || ch == '.' || ch == '-';
    if (!plain) ch = '_';
  }
  return id;
}

// What the second reading writes: the cut-outs' folder, and the pictures' folders by format.
struct Outputs {
  std::optional<fs::path> Cut;
  std::vector<std::pair<picture::Format, fs::path>> Pictures;
  bool Any() const { return Cut || !Pictures.empty(); }
};

// The folder made where it is not there; false with the reason on stderr.
bool MakeFolder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // create_directories also returns false for a folder that is already there, so the folder itself
  // is looked at instead of the return value.
  if (fs::is_directory(dir)) return true;
  std::fprintf(stderr, "kuvo trigger: cannot make the folder %s: %s\n", dir.c_str(),
               ec.message().c_str());
  return false;
}

// Each window's samples into its cut-out and its pictures, in one reading of the input; the
// status: 1 when a file could not be written.
int WriteWindows(const Input& in, Outputs out, std::vector<detect::PictureWindow> windows,
                 const std::vector<std::string>& names,
                 const std::vector<detect::Trigger>& triggers,
                 const detect::TriggerSettings& settings, const std::vector<std::string>& taken,
                 const std::vector<std::string>& wanted) {
  // names[i] belongs to windows[i], and `cuts` is filled in the same order, so the three must keep
  // their positions. `taken` has to be sorted for the binary search below. A folder that cannot be
  // made drops its own output and sets the status; the other outputs go on.
  int status = 0;
  if (out.Cut && !MakeFolder(*out.Cut)) {
    out.Cut.reset();
    status = 1;
  }
  std::erase_if(out.Pictures, [&](const auto& p) {
    if (MakeFolder(p.second)) return false;
    status = 1;
    return true;
  });
  if (!out.Any()) return status;
  // A name given before (two windows at the same time) gets a number.
  std::vector<fs::path> cuts;
  std::map<std::string, int> used;
  for (size_t i = 0; i < names.size(); ++i) {
    // The first use keeps the bare name, the second gets "-2". The number is settled before the
    // extension is added, so a window's cut-out and pictures share one name.
    const int n = ++used[names[i]];
    const std::string name = names[i] + (n > 1 ? "-" + std::to_string(n) : "");
    if (out.Cut) cuts.push_back(*out.Cut / (name + ".mseed"));
    for (const auto& [format, dir] : out.Pictures) {
      windows[i].Files.push_back(dir / (name + picture::ExtensionOf(format)));
    }
  }
  std::vector<detect::TimeWindow> spans;
  // Copied out before `windows` is moved into the pictures below; the day test and the window
  // passes work on these spans.
  for (const detect::PictureWindow& w : windows) spans.push_back(w.Window);
  const auto fits = [&](const std::string& id) {
    return std::any_of(wanted.begin(), wanted.end(),
                       [&](const std::string& w) { return quality::ChannelFits(id, w); });
  };
  const auto triggered = [&](const std::string& id) {
    return std::binary_search(taken.begin(), taken.end(), id);
  };

  detect::MseedCut cut(cuts);
  // The pictures show the channels the trigger ran on, band-passed as it band-passed them.
  detect::EventPictures pictures(std::move(windows), triggers, settings, triggered);
  detect::WindowTee both(cut, pictures);
  // The tee serves when both outputs are asked for; a single one gets the samples directly. The
  // casts give the branches the common type that the conditional operator needs.
  detect::WindowConsumer& consumer = !out.Cut ? static_cast<detect::WindowConsumer&>(pictures)
                                     : out.Pictures.empty()
                                         ? static_cast<detect::WindowConsumer&>(cut)
                                         : static_cast<detect::WindowConsumer&>(both);
  detect::EventWindows passes(spans, consumer);
  // The cut-outs: every channel of ground motion, and those asked for: the others' triggers are
  // in context.
  passes.Takes = [&](const std::string& id) {
    // With cut-outs, the wider choice of channels reaches the pictures too, which is why they are
    // given the `triggered` test themselves. Without cut-outs, channels that the trigger did not
    // run on are turned away here.
    return out.Cut ? detect::GroundMotion(id) || fits(id) : triggered(id);
  };
  // This reading is quiet and its status is not used, as the first one has reported on the same
  // input. The span of --start and --end still applies, so a window reaching beyond it is filled
  // from inside the span. A day's files are read if some window touches the day: 23:59:50 to
  // 00:00:20 takes the files of both days.
  ReadInput(
      in, passes, true,
      [&](Micros day) {
        return std::any_of(spans.begin(), spans.end(), [&](const detect::TimeWindow& w) {
          return w.From < day + archive::kMicrosPerDay && w.To >= day;
        });
      },
      [&](Micros through) { pictures.Through(through); });
  // The windows are finished first, as they feed the consumers, and then the pictures. Failures
  // and counts are read after both.
  passes.Finish();
  pictures.Finish();
  std::vector<std::string> failures = cut.Failures();
  failures.insert(failures.end(), pictures.Failures().begin(), pictures.Failures().end());
  for (const std::string& failure : failures) {
    std::fprintf(stderr, "kuvo trigger: %s\n", failure.c_str());
  }
  if (out.Cut) {
    std::fprintf(stderr, "kuvo trigger: %zu cut-outs in %s\n", cut.Written().size(),
                 out.Cut->c_str());
  }
  for (const auto& [format, dir] : out.Pictures) {
    const size_t n =
        std::count_if(pictures.Written().begin(), pictures.Written().end(),
                      [&](const fs::path& f) { return picture::FormatOf(f) == format; });
    std::fprintf(stderr, "kuvo trigger: %zu pictures in %s\n", n, dir.c_str());
  }
  return failures.empty() ? status : 1;
}

}  // namespace

// The input is read at most twice. The first reading collects the triggers, which are combined
// into events if asked for and then printed. When there is a folder to write to, a second reading
// picks out the samples around them: the windows follow from the on and off times, which are
// complete once the first reading is over.
int RunTriggerCommand(int argc, char** argv) {
  ArgList args(argc, argv);
  Input in;
  TriggerOptions o;
  bool json = false;
  Outputs out;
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
      out.Cut = args.Value(a);
    } else if (a == "--png" || a == "--svg" || a == "--pdf") {
      // The format by the option's name; a folder given again for a format replaces the first.
      const picture::Format format = *picture::FormatOf("x." + a.substr(2));
      std::erase_if(out.Pictures, [&](const auto& p) { return p.first == format; });
      out.Pictures.emplace_back(format, args.Value(a));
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
  // Equal times are refused as well: the end is not included, so the span would be empty.
  if (in.From && in.To && *in.To <= *in.From) throw UsageError("--end must be after --start");
  if ((pre || post) && !out.Any()) {
    throw UsageError("--pre and --post need --cut DIR, or --png, --svg or --pdf DIR");
  }
  // Settled before any input is read. Empty when no coincidence was asked for; then `events` stays
  // empty and each trigger gets a window of its own.
  const std::optional<detect::CoincidenceSettings> coincidence = CheckTriggerOptions(o);

  detect::TriggerCollection collection(o.Settings, o.Channels);
  int status = ReadInput(in, collection, false);
  const std::vector<detect::Trigger> triggers = collection.Finish();
  for (const std::string& note : collection.Notes()) {
    std::fprintf(stderr, "kuvo trigger: %s\n", note.c_str());
  }
  // Nothing goes to stdout in this case, not even the CSV header. The channels seen but left out
  // are named, so that the user can choose among them with --channel.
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
    // Weights and channels are compared both ways: a weighted id without data, and a channel
    // without a weight. Either gives a message on stderr and leaves the exit status as it is.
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
  // The results are handed over before the second reading, which can take long.
  std::cout.flush();

  if (out.Any()) {
    const Micros before = std::llround(pre.value_or(10) * 1e6);
    const Micros after = std::llround(post.value_or(20) * 1e6);
    std::vector<detect::PictureWindow> windows;
    std::vector<std::string> names;
    if (coincidence) {
      for (const detect::Event& e : events) {
        // With the default margins, an event from 12:00:03 to 12:00:08 gets the window 11:59:53 to
        // 12:00:28.
        windows.push_back({{e.Time - before, e.End + after}, e, true, {}});
        names.push_back(FileTime(e.Time));
      }
    } else {
      for (const detect::Trigger& t : triggers) {
        // A single trigger is dressed as an event of sum 1, so that both cases share WriteWindows.
        // Its id goes into the name because several channels can trigger at the same instant.
        windows.push_back({{t.On - before, t.Off + after}, {t.On, t.Off, 1, {t}}, false, {}});
        names.push_back(FileTime(t.On) + "." + SafeName(t.Id));
      }
    }
    status = std::max(status, WriteWindows(in, out, std::move(windows), names, triggers, o.Settings,
                                           collection.Taken(), o.Channels));
  }
  return status;
}

}  // namespace kuvo::cli
