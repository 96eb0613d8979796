// Building the offload report: days from the copied files, recorded stretches from the
// summaries, the expectation from the card's Config.txt, and the flags.
#include "copier/offload_report.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "copier/report_format.h"
#include "copier/texts.h"
#include "platform/files/posix_file_ops.h"
#include "setup/QuorSetUpHeader3.h"
#include "setup/power_estimate.h"

namespace kuvo::copier {
namespace {

constexpr double kDaySeconds = 86400;
// Unreadable files (and files not copied) named one by one in the flags; more are counted.
constexpr size_t kMaxUnreadableFlags = 10;

bool HasKey(const std::vector<std::string>& lines, std::string_view key) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.rfind(key, 0) == 0; });
}

// The recorded stretches of one recording: its span less its gaps.
std::vector<TimeSpan> RecordedSpans(const RecordingSummary& s) {
  const double step = s.SampleRate > 0 ? 1 / s.SampleRate : 0;
  std::vector<TimeSpan> gaps = s.Gaps;
  std::sort(gaps.begin(), gaps.end(),
            [](const TimeSpan& a, const TimeSpan& b) { return a.Start < b.Start; });
  std::vector<TimeSpan> spans;
  double from = s.FirstSample;
  const double end = s.LastSample + step;
  for (const TimeSpan& gap : gaps) {
    if (gap.End <= from || gap.Start >= end) continue;
    if (gap.Start > from) spans.push_back({from, gap.Start});
    from = std::max(from, gap.End);
  }
  if (end > from) spans.push_back({from, end});
  return spans;
}

std::vector<TimeSpan> Clip(const std::vector<TimeSpan>& spans, double start, double end) {
  std::vector<TimeSpan> clipped;
  for (const TimeSpan& span : spans) {
    TimeSpan c{std::max(span.Start, start), std::min(span.End, end)};
    if (c.End > c.Start) clipped.push_back(c);
  }
  return clipped;
}

double Length(const std::vector<TimeSpan>& spans) {
  double total = 0;
  for (const TimeSpan& span : spans) total += span.End - span.Start;
  return total;
}

// Sorted, with stretches that touch or overlap (within tolerance) joined.
std::vector<TimeSpan> Union(std::vector<TimeSpan> spans, double tolerance) {
  std::sort(spans.begin(), spans.end(),
            [](const TimeSpan& a, const TimeSpan& b) { return a.Start < b.Start; });
  std::vector<TimeSpan> joined;
  for (const TimeSpan& span : spans) {
    if (!joined.empty() && span.Start <= joined.back().End + tolerance) {
      joined.back().End = std::max(joined.back().End, span.End);
    } else {
      joined.push_back(span);
    }
  }
  return joined;
}

std::time_t MidnightOf(double utcSeconds) {
  return static_cast<std::time_t>(std::floor(utcSeconds / kDaySeconds) * kDaySeconds);
}

DayReport SummariseDay(const std::string& name, const std::vector<const ReportFile*>& files) {
  DayReport day;
  day.Name = name;
  std::vector<std::pair<std::vector<TimeSpan>, double>> perFile;  // spans and GPS share
  double tolerance = 1e-3;
  for (const ReportFile* file : files) {
    ++day.Files;
    day.Bytes += file->Bytes;
    const SummaryResult& result = file->Summary;
    if (result.Status == SummaryStatus::Unreadable) {
      day.Unreadable.push_back(file->Path + ": " + result.Error);
      continue;
    }
    if (result.Status != SummaryStatus::Ok) continue;
    const RecordingSummary& s = result.Summary;
    ++day.Recordings;
    day.BadBlocks += s.BadBlocks;
    day.FirstSample = std::min(day.FirstSample.value_or(s.FirstSample), s.FirstSample);
    day.LastSample = std::max(day.LastSample.value_or(s.LastSample), s.LastSample);
    if (s.SampleRate > 0) tolerance = std::max(tolerance, 0.5 / s.SampleRate);
    perFile.emplace_back(RecordedSpans(s), std::clamp(s.GpsTimedShare, 0.0, 1.0));
  }
  day.Date = DateOfDayName(name);
  if (!day.Date && day.FirstSample) day.Date = MidnightOf(*day.FirstSample);

  double start = -HUGE_VAL, end = HUGE_VAL;
  if (day.Date) {
    start = static_cast<double>(*day.Date);
    end = start + kDaySeconds;
  }
  std::vector<TimeSpan> all;
  for (const auto& [spans, share] : perFile) {
    std::vector<TimeSpan> inside = Clip(spans, start, end);
    day.GpsSeconds += share * Length(inside);
    all.insert(all.end(), inside.begin(), inside.end());
  }
  day.Recorded = Union(all, tolerance);
  day.RecordedSeconds = Length(day.Recorded);
  for (size_t i = 1; i < day.Recorded.size(); ++i) {
    ++day.Gaps;
    day.GapSeconds += day.Recorded[i].Start - day.Recorded[i - 1].End;
  }
  return day;
}

std::string DayNameOf(std::time_t date, bool recorderStyle) {
  return recorderStyle ? FormatUtc(static_cast<double>(date), "%y%m%d")
                       : FormatUtc(static_cast<double>(date), "%Y-%m-%d");
}

// Rows for the dates that have no directory between two that have, and their flags.
void InsertMissingDays(OffloadReport& report) {
  std::vector<DayReport> days;
  for (DayReport& day : report.Days) {
    if (!days.empty() && days.back().Date && day.Date && *day.Date > *days.back().Date) {
      const std::time_t before = *days.back().Date;
      const long missing = static_cast<long>((*day.Date - before) / kDaySeconds) - 1;
      const bool recorderStyle = DateOfDayName(day.Name).has_value();
      if (missing > kMaxMissingRows) {
        report.Flags.push_back(std::to_string(missing) + " days without a day directory between " +
                               days.back().Name + " and " + day.Name);
      } else {
        for (long i = 1; i <= missing; ++i) {
          DayReport gap;
          gap.Missing = true;
          gap.Date = before + static_cast<std::time_t>(i * kDaySeconds);
          gap.Name = DayNameOf(*gap.Date, recorderStyle);
          days.push_back(gap);
        }
      }
    }
    days.push_back(std::move(day));
  }
  report.Days = std::move(days);
}

// The time each day should cover: the whole day, except that the recording's first day starts
// with its first sample and its last ends with its last (days without a date, or without samples
// at the ends, are judged only when whole). The first and last are the dated days, so that a
// directory of another kind (LOGS) after the last day changes nothing.
void Judge(OffloadReport& report) {
  int first = -1, last = -1;
  for (int i = 0; i < static_cast<int>(report.Days.size()); ++i) {
    if (report.Days[i].Missing || !report.Days[i].Date) continue;
    if (first < 0) first = i;
    last = i;
  }
  for (int i = 0; i < static_cast<int>(report.Days.size()); ++i) {
    DayReport& day = report.Days[i];
    if (day.Missing) {
      report.Flags.push_back(day.Name + ": no day directory (nothing recorded that day)");
      continue;
    }
    if (!report.Expected.Known) continue;
    double start = 0, end = kDaySeconds;
    if (day.Date) {
      start = static_cast<double>(*day.Date);
      end = start + kDaySeconds;
    }
    bool judged = true;
    if (i == first && !report.Input.DaysBefore) {
      judged = judged && day.Date && day.FirstSample;
      if (day.FirstSample) start = std::max(start, *day.FirstSample);
    }
    if (i == last) {
      judged = judged && day.Date && day.LastSample;
      if (day.LastSample) end = std::min(end, *day.LastSample);
    }
    if (!judged) continue;
    day.ExpectedSeconds = std::max(0.0, end - start);
    day.ExpectedBytes = report.Expected.BytesPerSecond * day.ExpectedSeconds;
    day.Short = day.ExpectedBytes > 0 && day.Bytes < kShortDayShare * day.ExpectedBytes;
    if (!day.Short) continue;
    std::string flag = day.Name + ": " + FormatMegabytes(day.Bytes) + ", " +
                       FormatPercent(day.Bytes / day.ExpectedBytes) + " of the " +
                       FormatMegabytes(day.ExpectedBytes) + " the set-up gives for " +
                       FormatHours(day.ExpectedSeconds);
    if (day.Recordings > 0) flag += " (" + FormatHours(day.RecordedSeconds) + " recorded)";
    report.Flags.push_back(flag);
  }
}

// A flag for each of the first items, the rest counted: "N" + more.
void FlagSome(OffloadReport& report, const std::vector<std::string>& items,
              const std::string& prefix, const std::string& more) {
  for (size_t i = 0; i < items.size() && i < kMaxUnreadableFlags; ++i) {
    report.Flags.push_back(prefix + items[i]);
  }
  if (items.size() > kMaxUnreadableFlags) {
    report.Flags.push_back(std::to_string(items.size() - kMaxUnreadableFlags) + more);
  }
}

void FlagTheRest(OffloadReport& report) {
  const ReportInput& in = report.Input;
  std::vector<std::string> unreadable;
  for (const DayReport& day : report.Days) {
    unreadable.insert(unreadable.end(), day.Unreadable.begin(), day.Unreadable.end());
  }
  FlagSome(report, unreadable, "cannot read ", " more recordings cannot be read");
  for (auto day = report.Days.rbegin(); day != report.Days.rend(); ++day) {
    if (day->Missing) continue;
    if (day->LastSample &&
        static_cast<double>(in.OffloadTime) - *day->LastSample > kEndedEarlySeconds) {
      double days = (static_cast<double>(in.OffloadTime) - *day->LastSample) / kDaySeconds;
      char ago[32];
      std::snprintf(ago, sizeof ago, "%.1f", days);
      report.Flags.push_back("the recording ends " + FormatUtc(*day->LastSample) + " UTC, " + ago +
                             " days before this offload");
    }
    break;
  }
  if (in.CardSpace && in.CardSpace->Total > 0 && in.CardSpace->Free * 100 < in.CardSpace->Total) {
    report.Flags.push_back("the card is full: " + FormatSize(in.CardSpace->Free) + " free of " +
                           FormatGigabytes(in.CardSpace->Total));
  }
  if (!in.LogError.empty()) {
    report.Flags.push_back("the log " + in.LogName + " was not copied: " + in.LogError);
  }
  FlagSome(report, in.Refused, texts::kRefusedEntry, " more links and special files not copied");
}

// The channel-day's day in the table, for the picture's red names.
void MarkDay(OffloadReport& report, double day, int channel, std::vector<int> DayReport::*marks) {
  for (DayReport& d : report.Days) {
    if (d.Date && static_cast<double>(*d.Date) == day) (d.*marks).push_back(channel);
  }
}

// Each channel's noise per UTC day from all files, with a sensor set against the models, and a
// flag for each dead channel-day and each one above the NHNM (by its median, or in some of its
// hours where the median lies below).
void AddNoise(OffloadReport& report) {
  struct Entry {
    NoiseDay Day;
    std::vector<double> Powers;
    // Of the first file that gave segments: a channel-day comes at one rate, which sets the
    // periods the models are averaged at.
    std::optional<quality::ModelBand> Models;
  };
  std::map<std::pair<double, int>, Entry> days;
  std::vector<std::string> refused;
  for (const ReportFile& file : report.Input.Files) {
    if (file.Summary.Status != SummaryStatus::Ok) continue;
    const RecordingSummary& s = file.Summary.Summary;
    if (!s.NoiseRefused.empty()) refused.push_back(file.Path + ": " + s.NoiseRefused);
    for (const ChannelDayNoise& n : s.Noise) {
      Entry& e = days[{n.Day, n.Channel}];
      e.Day.Day = n.Day;
      e.Day.Channel = n.Channel;
      e.Day.Samples.Merge(n.Samples);
      e.Powers.insert(e.Powers.end(), n.SegmentPowerDb.begin(), n.SegmentPowerDb.end());
      if (!e.Models && !n.SegmentPowerDb.empty()) e.Models = n.Models;
    }
  }
  for (auto& [key, e] : days) {
    NoiseDay& day = e.Day;
    const std::string name =
        FormatUtc(day.Day, "%Y-%m-%d") + " channel " + std::to_string(day.Channel) + ": ";
    day.Segments = e.Powers.size();
    if (e.Models) day.Outside = quality::CountOutsideModels(e.Powers, *e.Models);
    day.MedianDb = quality::Median(std::move(e.Powers));
    if (day.MedianDb && e.Models) {
      day.AboveNlnmDb = *day.MedianDb - e.Models->Nlnm;
      day.AboveNhnmDb = *day.MedianDb - e.Models->Nhnm;
    }
    if (day.Samples.Dead()) {
      char rms[32];
      std::snprintf(rms, sizeof rms, "%.2f", day.Samples.StdDev());
      MarkDay(report, day.Day, day.Channel, &DayReport::DeadChannels);
      report.Flags.push_back(name + "dead, its samples vary by less than a count (RMS " + rms +
                             ")");
    }
    if (day.AboveNhnm()) {
      char above[64];
      std::snprintf(above, sizeof above, "%.1f dB above the NHNM in 1-10 Hz", *day.AboveNhnmDb);
      MarkDay(report, day.Day, day.Channel, &DayReport::NoisyChannels);
      report.Flags.push_back(name + above + " (the median of " + std::to_string(day.Segments) +
                             (day.Segments == 1 ? " hour-long spectrum)" : " hour-long spectra)"));
    }
    if (day.PartlyAboveNhnm()) {
      // At least two segments here: one alone above the NHNM would be its median.
      MarkDay(report, day.Day, day.Channel, &DayReport::NoisyChannels);
      report.Flags.push_back(name + std::to_string(day.Outside->AboveNhnm) + " of " +
                             std::to_string(day.Segments) +
                             " hour-long spectra above the NHNM in 1-10 Hz");
    }
    report.Noise.push_back(day);
  }
  FlagSome(report, refused, "no noise figure from ", " more recordings without a noise figure");
}

}  // namespace

std::optional<std::time_t> DateOfDayName(const std::string& name) {
  if (name.size() != 6 || !std::all_of(name.begin(), name.end(), ::isdigit)) return std::nullopt;
  std::tm tm{};
  tm.tm_year = 100 + std::stoi(name.substr(0, 2));
  tm.tm_mon = std::stoi(name.substr(2, 2)) - 1;
  tm.tm_mday = std::stoi(name.substr(4, 2));
  std::tm check = tm;
  std::time_t t = timegm(&check);
  if (check.tm_mon != tm.tm_mon || check.tm_mday != tm.tm_mday) return std::nullopt;
  return t;
}

Expectation ExpectationFromConfig(const std::optional<std::vector<std::string>>& configLines) {
  Expectation e;
  if (!configLines) {
    e.Why = "the card holds no readable Config.txt";
    return e;
  }
  if (!HasKey(*configLines, "S_RATE=") || !HasKey(*configLines, "CH_NUM=")) {
    e.Why = "the card's Config.txt gives no S_RATE or no CH_NUM";
    return e;
  }
  setup::SetUpState s;
  setup::CONF2SETUP(*configLines, s);
  if (s.Rate <= 0 || s.Channels < 1 || s.Channels > 3 || (!s.GpsConti && s.GpsInterval <= 0)) {
    e.Why = "the card's Config.txt gives no usable rate, channel count or GPS interval";
    return e;
  }
  e.Known = true;
  e.Rate = s.Rate;
  e.Channels = s.Channels;
  // The recorder switches the GPS off after 60 locks when GPS_OF is set.
  e.GpsDuty = setup::GpsDuty(s, s.GpsLockOff);
  e.BytesPerSecond = setup::CardBytesPerSecond(s, e.GpsDuty);
  return e;
}

OffloadReport BuildOffloadReport(ReportInput input) {
  OffloadReport report;
  report.Expected = ExpectationFromConfig(input.ConfigLines);
  std::map<std::string, std::vector<const ReportFile*>> byDay;
  for (const ReportFile& file : input.Files) {
    ++report.Files;
    report.Bytes += file.Bytes;
    size_t slash = file.Path.find('/');
    if (slash != std::string::npos) byDay[file.Path.substr(0, slash)].push_back(&file);
  }
  std::vector<std::string> names;
  for (const auto& [name, files] : byDay) names.push_back(name);
  std::sort(names.begin(), names.end(), platform::LessNoCase);
  for (const std::string& name : names) report.Days.push_back(SummariseDay(name, byDay[name]));
  // The days point into input.Files only while summarising; the report keeps its own copy.
  report.Input = std::move(input);
  InsertMissingDays(report);
  Judge(report);
  FlagTheRest(report);
  AddNoise(report);
  return report;
}

}  // namespace kuvo::copier
