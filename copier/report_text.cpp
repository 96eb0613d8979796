// The offload report as a text file: a head with the offload and the expectation, the flags,
// then one table row per day.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "copier/manifest.h"
#include "copier/offload_report.h"
#include "copier/report_format.h"

namespace kuvo::copier {
namespace {

// Turns a finished OffloadReport into text; the judging is already done, and only shares, units
// and layout are worked out here. ReportText joins the head, the flags, the day table, the noise
// table and the notes, each built by its own function as a string whose lines already end in kEnd.
// NoiseTable passes on to SensorNoiseTable when a sensor is named. The functions share no state,
// so their order matters only for the reader.
constexpr const char* kEnd = "\r\n";

// The attribute lets the compiler check the arguments against the format. It sits on a declaration
// of its own because GCC does not accept it in this place on a definition.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char text[2048];  // a table row with a day name of the longest a file system allows
  va_list args;
  va_start(args, format);
  // Text beyond 2047 characters is cut off rather than written past the buffer.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[64];
  // The offset from UTC (such as +0200) is written too, so this local time can be set against the
  // table's UTC times.
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &tm);
  return text;
}

std::string Head(const OffloadReport& report) {
  const ReportInput& in = report.Input;
  const std::string manifest = in.BaseName + std::string(kManifestExtension);
  std::string text = "Offload report of " + in.CardLabel + kEnd;
  text += "Offloaded   " + LocalTime(in.OffloadTime) + ", " + in.Operation + kEnd;
  for (size_t i = 0; i < in.Targets.size(); ++i) {
    // The label stands on the first target only; the others are indented by the same 12
    // characters.
    text += (i == 0 ? "Copied to   " : "            ") + in.Targets[i] + kEnd;
  }
  // These totals include the log, whereas the table's Total row adds up the day rows, so the two
  // can differ.
  text += "Copied      " + std::to_string(report.Files) + " files, " +
          FormatMegabytes(report.Bytes) + kEnd;
  text += "Manifest    " + manifest + " (re-check in the copy's directory: xxhsum -c " + manifest +
          ")" + kEnd;
  const Expectation& e = report.Expected;
  if (e.Known) {
    text += Printf(
                "Set-up      %d sps, %d channel%s, GPS on %s of the time (Config.txt on the "
                "card): %.0f bytes a second, %s a day",
                e.Rate, e.Channels, e.Channels == 1 ? "" : "s", FormatPercent(e.GpsDuty).c_str(),
                e.BytesPerSecond, FormatMegabytes(e.BytesPerSecond * 86400).c_str()) +
            kEnd;
  } else {
    text += "Set-up      not known: " + e.Why + kEnd;
  }
  if (in.CardSpace) {
    // Free space can be under 1 GB, where FormatSize changes to MB.
    text += "Card        " + FormatSize(in.CardSpace->Free) + " free of " +
            FormatGigabytes(in.CardSpace->Total) + kEnd;
  }
  if (in.LogName.empty()) {
    text += std::string("Log         none on the card") + kEnd;
  } else {
    text += "Log         " + in.LogName + (in.LogError.empty() ? "" : " (not copied)") + kEnd;
  }
  return text;
}

std::string Flags(const OffloadReport& report) {
  if (report.Flags.empty()) {
    // Only with a known set-up were the days' amounts judged, so only then may the text say that
    // they are as expected.
    return std::string(report.Expected.Known
                           ? "Flags       none: every day holds what the set-up leads to expect"
                           : "Flags       none (the days' amounts are not judged: no set-up)") +
           kEnd;
  }
  std::string text = std::string("Flags") + kEnd;
  for (const std::string& flag : report.Flags) text += "  ! " + flag + kEnd;
  return text;
}

std::string Table(const OffloadReport& report) {
  // The day column is at least 8 wide and grows to the longest name. The cast to int is needed
  // because the * in the format takes an int.
  int width = 8;
  for (const DayReport& day : report.Days)
    width = std::max(width, static_cast<int>(day.Name.size()));
  // Heading and day rows share this format, which keeps the columns aligned. The remark comes
  // last, so an empty one leaves only trailing spaces, which are trimmed before the line end.
  const char* row = "%-*s %5s %9s  %-19s  %-19s %6s %5s %6s %5s  %10s  %11s  %s";
  std::string text =
      Printf(row, width, "Day", "Files", "MB", "First sample (UTC)", "Last sample (UTC)", "Hours",
             "Gaps", "Gap h", "GPS", "Bad blocks", "Of expected", "");
  while (!text.empty() && text.back() == ' ') text.pop_back();
  text += kEnd;
  double hours = 0;
  uint64_t files = 0, bytes = 0;
  for (const DayReport& day : report.Days) {
    std::string line;
    if (day.Missing) {
      // A missing day shows dashes instead of zeros and adds nothing to the totals.
      line = Printf(row, width, day.Name.c_str(), "-", "-", "-", "-", "-", "-", "-", "-", "-", "-",
                    "missing");
    } else {
      // Without a summarised recording, hours, gaps and bad blocks are unknown; a 0 would look
      // like a measured value.
      const bool read = day.Recordings > 0;
      auto number = [](const char* format, double value) { return Printf(format, value); };
      // The c_str() pointers belong to temporaries that live until this whole statement ends, by
      // which time Printf has copied them; storing such a pointer in a variable first would leave
      // it dangling. The GPS share is capped at 100 %, but the share of the expected bytes is not.
      // An ExpectedBytes of 0 means the day was not judged and gives a dash.
      line =
          Printf(row, width, day.Name.c_str(), std::to_string(day.Files).c_str(),
                 number("%.1f", day.Bytes / 1e6).c_str(),
                 day.FirstSample ? FormatUtc(*day.FirstSample).c_str() : "-",
                 day.LastSample ? FormatUtc(*day.LastSample).c_str() : "-",
                 read ? number("%.1f", day.RecordedSeconds / 3600).c_str() : "-",
                 read ? std::to_string(day.Gaps).c_str() : "-",
                 read ? number("%.1f", day.GapSeconds / 3600).c_str() : "-",
                 read && day.RecordedSeconds > 0
                     ? number("%.0f%%", std::min(100.0, 100 * day.GpsSeconds / day.RecordedSeconds))
                           .c_str()
                     : "-",
                 read ? std::to_string(day.BadBlocks).c_str() : "-",
                 day.ExpectedBytes > 0 ? FormatPercent(day.Bytes / day.ExpectedBytes).c_str() : "-",
                 day.Short ? "short" : "");
      hours += day.RecordedSeconds / 3600;
      files += day.Files;
      bytes += day.Bytes;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + kEnd;
  }
  // Repeats the widths of the first six columns of the row format above; a change there has to be
  // made here as well. The cast matches %llu on platforms where uint64_t is unsigned long.
  std::string total = Printf("%-*s %5llu %9.1f  %-19s  %-19s %6.1f", width, "Total",
                             static_cast<unsigned long long>(files), bytes / 1e6, "", "", hours);
  text += total + kEnd;
  return text;
}

// Per day and channel the noise in 1-10 Hz in acceleration through the sensor, how far it lies
// above the NLNM and the NHNM, the share of its hours above the NHNM, and the sample RMS; dead
// channels and those above the NHNM marked.
std::string SensorNoiseTable(const OffloadReport& report) {
  std::string text =
      "Noise       1-10 Hz: the median of the day's hour-long spectra in dB rel. 1 "
      "(m/s^2)^2/Hz through the sensor (" +
      report.Input.Sensor +
      "), how many dB it lies above Peterson's NLNM and NHNM there, and the share of the "
      "spectra above the NHNM" +
      kEnd;
  const char* row = "%-10s %7s %8s %10s %10s %10s %12s %10s  %s";
  std::string head = Printf(row, "Day", "Channel", "Segments", "1-10 Hz dB", "Above NLNM",
                            "Above NHNM", "Share > NHNM", "RMS counts", "");
  while (!head.empty() && head.back() == ' ') head.pop_back();
  text += head + kEnd;
  // A dash marks a missing value, since 0.0 dB is a real one: exactly at the model.
  auto db = [](const std::optional<double>& value) {
    return value ? Printf("%.1f", *value) : std::string("-");
  };
  for (const NoiseDay& n : report.Noise) {
    std::string marks = n.Samples.Dead() ? "dead" : "";
    // Goes by the median alone. A channel loud for only some hours gets no mark here and shows
    // just in the share column. Both marks together read "dead, above the NHNM".
    if (n.AboveNhnm()) marks += std::string(marks.empty() ? "" : ", ") + "above the NHNM";
    // The RMS is the standard deviation, so a constant offset in the samples does not raise it.
    // Without samples it is a dash.
    std::string line = Printf(
        row, FormatUtc(n.Day, "%Y-%m-%d").c_str(), std::to_string(n.Channel).c_str(),
        std::to_string(n.Segments).c_str(), db(n.MedianDb).c_str(), db(n.AboveNlnmDb).c_str(),
        db(n.AboveNhnmDb).c_str(),
        n.Outside ? Printf("%.0f%%", n.Outside->PercentAboveNhnm()).c_str() : "-",
        n.Samples.Count() > 0 ? Printf("%.1f", n.Samples.StdDev()).c_str() : "-", marks.c_str());
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + kEnd;
  }
  return text + kEnd;
}

// Per day and channel the noise in 1-10 Hz, in counts: without a sensor the models do not
// apply, so only dead channels are marked.
std::string NoiseTable(const OffloadReport& report) {
  // An empty string without a heading, so the notes follow straight after the day table's blank
  // line.
  if (report.Noise.empty()) return "";
  if (!report.Input.Sensor.empty()) return SensorNoiseTable(report);
  std::string text =
      std::string(
          "Noise       1-10 Hz: the median of the day's hour-long spectra in dB rel. 1 "
          "count^2/Hz (no sensor known: not set against the NLNM/NHNM)") +
      kEnd;
  const char* row = "%-10s %7s %8s %10s %10s  %s";
  std::string head = Printf(row, "Day", "Channel", "Segments", "1-10 Hz dB", "RMS counts", "");
  while (!head.empty() && head.back() == ' ') head.pop_back();
  text += head + kEnd;
  for (const NoiseDay& n : report.Noise) {
    const bool samples = n.Samples.Count() > 0;
    // The median and the RMS can be absent independently of each other: a day may have samples but
    // no hour-long segment that gives a median.
    std::string line = Printf(
        row, FormatUtc(n.Day, "%Y-%m-%d").c_str(), std::to_string(n.Channel).c_str(),
        std::to_string(n.Segments).c_str(), n.MedianDb ? Printf("%.1f", *n.MedianDb).c_str() : "-",
        samples ? Printf("%.1f", n.Samples.StdDev()).c_str() : "-", n.Samples.Dead() ? "dead" : "");
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + kEnd;
  }
  return text + kEnd;
}

std::string Notes(const OffloadReport& report) {
  std::string text;
  if (!report.Input.RecordingsRead) {
    text += std::string("Recordings were not read: the days show files and bytes only.") + kEnd;
  }
  // The percentage is taken from kShortDayShare (0.9 gives 90), so the note follows a change of
  // the constant.
  text += Printf(
              "Of expected: the day's bytes against the set-up's bytes a second over the time "
              "the day should cover (the whole day; on the first day from its first sample, on "
              "the last up to its last). Below %.0f %% a day is flagged.",
              kShortDayShare * 100) +
          kEnd;
  return text;
}

}  // namespace

// A blank line is added after each of the first three parts. The noise table brings its own,
// because it may be empty and would otherwise leave two blank lines in a row.
std::string ReportText(const OffloadReport& report) {
  return Head(report) + kEnd + Flags(report) + kEnd + Table(report) + kEnd + NoiseTable(report) +
         Notes(report);
}

}  // namespace kuvo::copier
