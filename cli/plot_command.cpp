// kuvo plot: day plots (helicorders) of channels from recordings or miniSEED files, one picture
// per channel and day, written as PNG, SVG or PDF by the name's extension, with the triggers
// found in them marked when asked.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>

#include "archive/utc_time.h"
#include "cli/archive_options.h"
#include "cli/commands.h"
#include "cli/sample_files.h"
#include "cli/sensor_option.h"
#include "cli/trigger_options.h"
#include "detect/day_plot_marks.h"
#include "detect/trigger_collection.h"
#include "picture/canvas.h"
#include "quality/day_plot_input.h"
#include "quality/day_plot_picture.h"

namespace kuvo::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPlotUsage =
    "usage: kuvo plot FILE... --out FILE.png [options]\n"
    "Day plots (helicorders) of channels from KUVO recordings or miniSEED files: one line per\n"
    "15 minutes of the UTC day, each pixel column drawn from its smallest to its largest\n"
    "sample, gaps left blank, every line about its own mean with one scale. One picture per\n"
    "channel and day.\n"
    "  --out FILE.png           the picture to write: .png, .svg or .pdf. With several\n"
    "                           channels each one's id goes into the name before the\n"
    "                           extension (FILE.XX.K017..SHZ.png), with --day all the day\n"
    "                           (FILE.2026-12-15.png)\n"
    "  --channel ID[,ID...]     the channels: NET.STA.LOC.CHA, its code (SHZ) or component (Z);\n"
    "                           may be given more than once; needed when the files hold more\n"
    "                           than one\n"
    "  --day YYYY-MM-DD|all     the UTC day (the first day with data), or every day with data\n"
    "  --line-minutes 10|15|20|30|60  minutes a line (15: 96 lines)\n"
    "  --filter LOW-HIGH        a band-pass in Hz (1-10) before the plot: Butterworth, 4th\n"
    "                           order, one pass\n"
    "  --scale VALUE            between two lines, in counts, or with --sensor in the ground\n"
    "                           unit (m/s) (twenty times the median line's RMS)\n"
    "  --sensor SENSOR          draw ground motion (velocity for a velocity sensor) through\n"
    "                           the sensor's sensitivity and the recorder's gain; the values\n"
    "                           as for kuvo psd (geophone:F0:DAMPING:SENSITIVITY, flat:S,\n"
    "                           paz:FILE, none)\n"
    "  --inventory FILE.xml     ground motion through each channel's response in a StationXML\n"
    "                           document (its sensitivity: the recorder's gain and digital\n"
    "                           stages included), instead of --sensor\n"
    "  --gain G                 the recorder's pre-amplifier gain for miniSEED files (they do\n"
    "                           not carry it), needed with --sensor\n";

// Exactly ten characters and exactly three conversions are required. The %c at the end catches
// anything left after the day: "2026-12-15" stops at three, while "2026-12-5x" also has ten
// characters but makes four conversions and is refused. The word "all" fails on its length, so the
// caller has to test for it separately.
std::optional<archive::Micros> ParseDay(const std::string& text) {
  archive::CalendarTime t;
  char tail = 0;
  if (text.size() != 10 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &t.Year, &t.Month, &t.Day, &tail) != 3) {
    return std::nullopt;
  }
  return archive::FromCalendar(t);
}

// The picture's file: `out`, with the channel's id and the day before the extension where
// several channels or every day are drawn.
fs::path OutputFor(const fs::path& out, const std::string& id, archive::Micros day, bool byChannel,
                   bool byDay) {
  // Only the last extension is split off and put back, and the folder is kept. With both flags
  // set, plots/week.png becomes plots/week.XX.K017..SHZ.2026-12-15.png for that channel and day.
  std::string name = out.stem().string();
  if (byChannel) name += "." + FileNameOf(id);
  if (byDay) name += "." + archive::IsoText(day, 0).substr(0, 10);
  return out.parent_path() / (name + out.extension().string());
}

}  // namespace

// Options are only collected in the loop; checks that involve several of them wait until it has
// ended, so their order on the command line does not matter. Reading the files then drives the
// drawing: the input calls the lambda below for each finished plot. Wrong usage leaves by a
// UsageError, while trouble with single files or pictures is reported on stderr and remembered in
// the status.
int RunPlotCommand(int argc, char** argv) {
  ArgList args(argc, argv);
  std::vector<std::string> files;
  archive::CaptureParameters capture;
  archive::CodeSettings codes;
  response::SensorResponse sensor;
  std::optional<std::string> inventory;
  quality::DayPlotRequest request;
  std::optional<double> scale;
  std::string out;
  bool triggers = false;
  detect::TriggerSettings trigger;
  std::string triggerOption;  // the first trigger option given
  while (!args.Done()) {
    const std::string a = args.Next();
    // Help returns as soon as it is met, before the checks for files and --out, so it works
    // without either.
    if (a == "--help" || a == "-h") {
      std::fputs(kPlotUsage, stdout);
      std::fputs(kPlotTriggerUsage, stdout);
      std::fputs(kCodeOptionsUsage, stdout);
      std::fputs(kCaptureOptionsUsage, stdout);
      return 0;
    } else if (a == "--out") {
      out = args.Value(a);
    } else if (a == "--channel") {
      std::stringstream list(args.Value(a));
      for (std::string name; std::getline(list, name, ',');) {
        if (name.empty()) throw UsageError("--channel: an empty name in the list");
        // A name given twice is kept once. This matters beyond saving work: the number of names
        // decides whether ids go into the file names, so "SHZ,SHZ" still counts as one channel.
        if (std::find(request.Channels.begin(), request.Channels.end(), name) ==
            request.Channels.end()) {
          request.Channels.push_back(name);
        }
      }
    } else if (a == "--day") {
      const std::string v = args.Value(a);
      // Both fields are set at every --day, so the last one given wins: a date after "all" turns
      // EveryDay off again, and "all" after a date empties Day.
      request.EveryDay = v == "all";
      request.Day = ParseDay(v);
      if (!request.Day && !request.EveryDay) {
        throw UsageError("--day takes a date as 2026-12-15, or all, not '" + v + "'");
      }
    } else if (a == "--line-minutes") {
      // The range alone is not enough: 12 lies between 10 and 60 but is not one of the five
      // lengths allowed, which the second test settles.
      request.LineMinutes = static_cast<int>(args.IntValue(a, 10, 60));
      if (!quality::DayPlot::LineMinutesAllowed(request.LineMinutes)) {
        throw UsageError("--line-minutes takes 10, 15, 20, 30 or 60");
      }
    } else if (a == "--filter") {
      std::string why;
      request.Filter = quality::ParseBand(args.Value(a), why);
      if (!request.Filter) throw UsageError("--filter: " + why);
    } else if (a == "--inventory") {
      inventory = args.Value(a);
    } else if (a == "--scale") {
      scale = args.RealValue(a, 1e-12, 1e12);
    } else if (a == "--triggers") {
      triggers = true;
    } else if (TakeTriggerSetting(args, a, trigger, "--trigger-filter")) {
      // Kept so that the check after the loop can name an option the user really typed.
      if (triggerOption.empty()) triggerOption = a;
    } else if (TakeSensorOption(args, a, sensor) || TakeCodeOption(args, a, codes) ||
               TakeCaptureOption(args, a, capture)) {
    } else if (!a.empty() && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) throw UsageError("a recording or miniSEED file is needed (kuvo plot --help)");
  if (out.empty()) throw UsageError("--out FILE.png is needed");
  // Settled before any file is read, so a wrong name does not cost a long reading first. The
  // lambda below dereferences the format for every picture and relies on this check.
  const std::optional<picture::Format> format = picture::FormatOf(out);
  if (!format) throw UsageError("--out: the picture's name ends in .png, .svg or .pdf");
  // This can only be judged after the loop, since --triggers may follow its settings on the
  // command line.
  if (!triggers && !triggerOption.empty()) throw UsageError(triggerOption + " needs --triggers");
  CheckTriggerSettings(trigger);
  RequireGroundMotion(sensor);
  if (inventory) {
    if (sensor.Known()) throw UsageError("give --sensor or --inventory, not both");
    std::string error;
    std::optional<response::Inventory> read = response::Inventory::Read(*inventory, error);
    if (!read) throw UsageError("--inventory " + *inventory + ": " + error);
    // The scale is built here and not where --inventory is parsed because it takes the day, and
    // --day may come later on the command line.
    request.Scale = quality::InventoryScale(
        std::make_shared<const response::Inventory>(std::move(*read)), request.Day);
  } else {
    request.Scale = quality::SensorScale(sensor);
  }

  // The names asked for decide this, not the channels found: a single --channel, or none, leaves
  // the id out of the file name. A single date given with --day is left out too.
  const bool byChannel = request.Channels.size() > 1, byDay = request.EveryDay;
  // The trigger runs on the channels drawn, on their counts as they are; a day is drawn once the
  // reading has gone past it, and the trigger has then seen every sample of it.
  detect::TriggerCollection found(trigger);
  found.Takes = [](const std::string&) { return true; };
  int status = 0, written = 0;
  // The lambda holds references to this function's variables, among them found, status and
  // written, so these are declared before the input and outlive it.
  quality::DayPlotInput input(request, [&](const std::string& id, const quality::DayPlot& plot,
                                           const quality::GroundScale& unit) {
    // Without --scale the plot's own scale is used, turned from counts into the unit by the
    // reciprocal: at 4e8 counts per m/s, one count is 2.5e-9 m/s. The flag !scale tells the labels
    // that the value was chosen automatically.
    const quality::DayPlotLabels labels{
        id, request.Filter, scale.value_or(plot.AutoScale(1 / unit.CountsPerUnit)), !scale, unit};
    std::optional<quality::DayPlotMarks> marks;
    if (triggers) marks = detect::DayMarks(found, id, plot.Day().value_or(0));
    quality::DayPlotPicture drawn = quality::DrawDayPlot(plot, labels, *format, marks);
    const fs::path file = OutputFor(out, id, plot.Day().value_or(0), byChannel, byDay);
    std::string error;
    // A picture that cannot be saved does not end the run: the other days and channels are still
    // drawn, and only the exit status keeps the failure.
    if (picture::Save(drawn.Canvas, file, error)) {
      ++written;
    } else {
      std::fprintf(stderr, "kuvo plot: cannot write %s: %s\n", file.c_str(), error.c_str());
      status = 1;
    }
  });
  quality::SinksAlongside sinks(input, found);
  // With --triggers the samples go to both the plot input and the trigger collection, otherwise to
  // the input alone. The cast gives both branches the common base type that the conditional needs.
  quality::ChannelSinks& into = triggers ? static_cast<quality::ChannelSinks&>(sinks) : input;
  if (ReadSampleFiles("plot", files, capture, codes, into) != 0) status = 1;
  // The triggers still on end first, at their channels' last samples: the days drawn last
  // show them whole.
  found.Finish();
  // A channel whose rate the trigger's windows or band do not fit is drawn without marks.
  for (const std::string& why : found.Unfit()) {
    std::fprintf(stderr, "kuvo plot: --triggers: %s: drawn without its triggers\n", why.c_str());
    status = 1;
  }
  // The input's Finish may still call the lambda for the last days, so it has to follow the
  // trigger collection's Finish, and written is final only after it.
  for (const std::string& problem : input.Finish()) {
    std::fprintf(stderr, "kuvo plot: %s\n", problem.c_str());
    status = 1;
  }
  // Not a single picture is a failure even when nothing else went wrong. Otherwise the status
  // decides: three pictures saved and a fourth refused still give 1.
  return written == 0 ? 1 : status;
}

}  // namespace kuvo::cli
