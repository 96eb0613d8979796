// kuvo qc: daily quality metrics per channel from recordings or miniSEED files, with the names
// the field's quality services give them, as CSV (one row per channel and UTC day) or JSON.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "archive/utc_time.h"
#include "cli/archive_options.h"
#include "cli/commands.h"
#include "cli/sample_files.h"
#include "cli/sensor_option.h"
#include "quality/day_metrics.h"
#include "quality/ppsd_input.h"

namespace kuvo::cli {
namespace {

constexpr const char* kQcUsage =
    "usage: kuvo qc FILE... [options]\n"
    "Quality metrics per channel and UTC day from KUVO recordings or miniSEED files: the\n"
    "availability of the day and of the span the files cover, gaps, overlaps, timing quality,\n"
    "the clock's lock, sample statistics, clipped samples, a dead channel (sample_stdev below\n"
    "1 count), and the median over the day's hour-long PSD segments of the power in 1-10 Hz,\n"
    "against Peterson's NLNM and NHNM when a sensor is given, with the share of the segments\n"
    "above the NHNM and below the NLNM. The names are MUSTANG's where the figure is theirs\n"
    "(as ObsPy's MSEEDMetadata computes them for the day). CSV with a header line on stdout.\n"
    "  --json                   the same rows as one JSON array\n"
    "  --gain G                 the recorder's pre-amplifier gain for miniSEED files (they do\n"
    "                           not carry it), needed with a sensor\n";

using Row = nlohmann::ordered_json;

// Rounded to `decimals` places: no binary noise in the text, CSV and JSON alike.
Row Number(double value, int decimals) {
  const double scale = std::pow(10, decimals);
  return std::round(value * scale) / scale;
}
Row Number(const std::optional<double>& value, int decimals) {
  return value ? Number(*value, decimals) : Row(nullptr);
}

// "2026-12-15".
std::string DayText(quality::Micros midnight) {
  return archive::IsoText(midnight, 0).substr(0, 10);
}

Row MetricsRow(const std::string& id, const quality::DayMetrics& m, const std::string& unit) {
  const quality::SampleStats& s = m.Samples;
  const bool samples = s.Count() > 0;
  // Clipping, a dead channel and the spectra are figures of a seismic channel only.
  const bool motion = m.Motion;
  Row r = Row::object();
  r["target"] = id;
  r["day"] = DayText(m.Day);
  r["num_samples"] = s.Count();
  r["percent_availability_day"] = Number(m.PercentAvailabilityDay, 4);
  r["percent_availability_span"] = Number(m.PercentAvailabilitySpan, 4);
  r["num_gaps"] = m.NumGaps;
  r["max_gap"] = Number(m.MaxGap, 6);
  r["num_overlaps"] = m.NumOverlaps;
  r["timing_quality"] = Number(m.TimingQuality, 3);
  r["percent_clock_locked"] = Number(m.PercentClockLocked, 4);
  r["sample_min"] = samples ? Row(s.Min()) : Row(nullptr);
  r["sample_max"] = samples ? Row(s.Max()) : Row(nullptr);
  r["sample_mean"] = samples ? Number(s.Mean(), 3) : Row(nullptr);
  r["sample_median"] = Number(m.SampleMedian, 1);
  r["sample_rms"] = samples ? Number(s.Rms(), 3) : Row(nullptr);
  r["sample_stdev"] = samples ? Number(s.StdDev(), 3) : Row(nullptr);
  r["num_clipped"] = motion ? Row(s.Clipped()) : Row(nullptr);
  r["dead_channel"] = samples && motion ? Row(s.Dead()) : Row(nullptr);
  r["psd_unit"] = motion ? Row(unit) : Row(nullptr);
  r["psd_segments"] = motion ? Row(m.SegmentPowerDb.size()) : Row(nullptr);
  r["psd_median_1_10hz_db"] = Number(m.PsdMedianDb, 2);
  r["psd_above_nlnm_db"] = Number(m.AboveNlnmDb, 2);
  r["psd_above_nhnm_db"] = Number(m.AboveNhnmDb, 2);
  const bool outside = m.Outside.has_value();
  r["pct_above_nhnm"] = outside ? Number(m.Outside->PercentAboveNhnm(), 4) : Row(nullptr);
  r["pct_below_nlnm"] = outside ? Number(m.Outside->PercentBelowNlnm(), 4) : Row(nullptr);
  return r;
}

// A CSV field: numbers and true/false as JSON writes them, texts as they are (the ids and days
// hold no comma or quote), null as nothing.
std::string Field(const Row& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

}  // namespace

int RunQcCommand(int argc, char** argv) {
  const std::optional<SpectraArgs> o = ParseSpectraArgs(argc, argv, "qc", kQcUsage);
  if (!o) return 0;

  quality::PpsdCollection all = o->Collection();
  all.KeepDayMetrics();
  const int status = ReadSampleFiles("qc", o->Files, o->Capture, o->Codes, all);
  PrintNotes("qc", all);
  if (all.Channels().empty()) {
    std::fprintf(stderr, "kuvo qc: no channel could be read\n");
    return 1;
  }

  std::vector<Row> rows;
  for (const auto& [id, c] : all.Channels()) {
    for (const quality::DayMetrics& m : c.Days->Days())
      rows.push_back(MetricsRow(id, m, all.Unit()));
  }
  if (o->Json) {
    // One row a line: every line is complete JSON text.
    std::cout << "[";
    for (size_t i = 0; i < rows.size(); ++i) std::cout << (i == 0 ? "\n" : ",\n") << rows[i].dump();
    std::cout << "\n]\n";
    return status;
  }
  // The header from the keys of a row, so that CSV and JSON name the same fields.
  std::string header;
  const Row names = MetricsRow("", {}, "");
  for (auto it = names.begin(); it != names.end(); ++it) {
    header += (header.empty() ? "" : ",") + it.key();
  }
  std::cout << header << "\n";
  for (const Row& r : rows) {
    std::string line;
    for (auto it = r.begin(); it != r.end(); ++it) {
      line += (it == r.begin() ? "" : ",") + Field(*it);
    }
    std::cout << line << "\n";
  }
  return status;
}

}  // namespace kuvo::cli
