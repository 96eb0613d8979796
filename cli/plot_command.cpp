// kuvo plot: a day plot (helicorder) of one channel from recordings or miniSEED files, written
// as a PNG picture.
#include <cstdio>
#include <fstream>
#include <optional>

#include "archive/utc_time.h"
#include "cli/archive_options.h"
#include "cli/commands.h"
#include "cli/sample_files.h"
#include "platform/image/png_file.h"
#include "quality/day_plot_input.h"
#include "quality/day_plot_picture.h"

namespace kuvo::cli {
namespace {

// Collects the options into a DayPlotRequest, lets ReadSampleFiles feed the files' samples into a
// DayPlotInput, and asks that for the finished DayPlot. The plot is drawn with its labels, encoded
// as PNG in memory and then written in one go. Wrong options throw UsageError before a file is
// read. A missing plot or a failed write returns 1; otherwise the status of the reading is
// returned.
constexpr const char* kPlotUsage =
    "usage: kuvo plot FILE... --out FILE.png [options]\n"
    "A day plot (helicorder) of one channel from KUVO recordings or miniSEED files: one line\n"
    "per 15 minutes of the UTC day, each pixel column drawn from its smallest to its largest\n"
    "sample, gaps left blank, every line about its own mean with one scale.\n"
    "  --out FILE.png           the picture to write\n"
    "  --channel ID             the channel: NET.STA.LOC.CHA, its code (SHZ) or component (Z);\n"
    "                           needed when the files hold more than one\n"
    "  --day YYYY-MM-DD         the UTC day (the first day with data)\n"
    "  --line-minutes 10|15|20|30|60  minutes a line (15: 96 lines)\n"
    "  --filter LOW-HIGH        a band-pass in Hz (1-10) before the plot: Butterworth, 4th\n"
    "                           order, one pass\n"
    "  --scale COUNTS           counts between two lines (twenty times the median line's RMS)\n";

// Checks the shape, not the calendar: 2026-13-45 passes here and goes on to FromCalendar.
std::optional<archive::Micros> ParseDay(const std::string& text) {
  archive::CalendarTime t;
  // Catches text after the day: "2026-1-15x" has ten characters too, but fills tail, so sscanf
  // returns 4 and the day is refused.
  char tail = 0;
  if (text.size() != 10 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &t.Year, &t.Month, &t.Day, &tail) != 3) {
    return std::nullopt;
  }
  return archive::FromCalendar(t);
}

}  // namespace

int RunPlotCommand(int argc, char** argv) {
  ArgList args(argc, argv);
  std::vector<std::string> files;
  archive::CaptureParameters capture;
  archive::CodeSettings codes;
  quality::DayPlotRequest request;
  std::optional<double> scale;
  std::string out;
  while (!args.Done()) {
    const std::string a = args.Next();
    if (a == "--help" || a == "-h") {
      std::fputs(kPlotUsage, stdout);
      std::fputs(kCodeOptionsUsage, stdout);
      std::fputs(kCaptureOptionsUsage, stdout);
      return 0;
    } else if (a == "--out") {
      out = args.Value(a);
    } else if (a == "--channel") {
      request.Channel = args.Value(a);
    } else if (a == "--day") {
      const std::string v = args.Value(a);
      request.Day = ParseDay(v);
      if (!request.Day) throw UsageError("--day takes a date as 2026-12-15, not '" + v + "'");
    } else if (a == "--line-minutes") {
      // The range check alone would let 25 through; the second test keeps the lines to the allowed
      // lengths.
      request.LineMinutes = static_cast<int>(args.IntValue(a, 10, 60));
      if (!quality::DayPlot::LineMinutesAllowed(request.LineMinutes)) {
        throw UsageError("--line-minutes takes 10, 15, 20, 30 or 60");
      }
    } else if (a == "--filter") {
      std::string why;
      request.Filter = quality::ParseBand(args.Value(a), why);
      if (!request.Filter) throw UsageError("--filter: " + why);
    } else if (a == "--scale") {
      // The lower bound keeps out zero and negative scales.
      scale = args.RealValue(a, 1e-3, 1e12);
    } else if (TakeCodeOption(args, a, codes) || TakeCaptureOption(args, a, capture)) {
    } else if (!a.empty() && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) throw UsageError("a recording or miniSEED file is needed (kuvo plot --help)");
  if (out.empty()) throw UsageError("--out FILE.png is needed");

  quality::DayPlotInput input(request);
  // Kept to the end: when some samples were read, the picture is still made and the exit status
  // still tells of trouble in the reading.
  int status = ReadSampleFiles("plot", files, capture, codes, input);
  std::string why;
  // Null when there is nothing to draw, with the reason in why. The plot is reached through a
  // plain pointer, so input must outlive its use below.
  const quality::DayPlot* plot = input.Plot(why);
  if (!plot) {
    std::fprintf(stderr, "kuvo plot: %s\n", why.c_str());
    return 1;
  }
  // A scale from the command line wins over the automatic one; the last field tells the drawing
  // whether the scale was automatic.
  const quality::DayPlotLabels labels{input.Id(), request.Filter, scale.value_or(plot->AutoScale()),
                                      !scale};
  std::string bytes, error;
  // The file is opened only after the encoding succeeded, so a failed encoding does not empty a
  // picture that is there. When just the writing fails, error is empty and the message ends at the
  // file name.
  if (!platform::EncodePng(quality::DrawDayPlot(*plot, labels), bytes, error) ||
      !(std::ofstream(out, std::ios::binary) << bytes)) {
    std::fprintf(stderr, "kuvo plot: cannot write %s%s%s\n", out.c_str(), error.empty() ? "" : ": ",
                 error.c_str());
    return 1;
  }
  return status;
}

}  // namespace kuvo::cli
