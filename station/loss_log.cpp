// Gaps and low timing quality in the live archive, as log lines.
#include "station/loss_log.h"

#include <libmseed.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "archive/sds_archive.h"
#include "archive/utc_time.h"

namespace kuvo::station {
namespace {

namespace fs = std::filesystem;
using archive::kMicrosPerSecond;
using archive::Micros;

// Watches the archive's records for lost time and poor timing quality and words both as log lines.
// Record compares each record with what its stream's state expects and hands a finding to Found,
// which joins channels that share the same loss. Findings wait in found_ until Tell passes them
// on, so channels share a line only when their records arrive before the same Tell. Close adds the
// streams whose quality is still low and tells the rest.
constexpr Micros kDay = 86'400 * kMicrosPerSecond;
// How far back from a day file's end the record before a new one is looked for.
constexpr int kRecordsLookedAt = 64;

// What a record's header says of its time and its timing quality (-1: none).
struct RecordHead {
  Micros Start = 0;
  Micros End = 0;  // when the sample after its last was due
  int Quality = -1;
};

// Parses the header only, without unpacking samples. The buffer is not const because msr_parse
// takes a plain char pointer; a record that fails to parse or has no positive rate gives nothing.
std::optional<RecordHead> ReadHead(std::vector<char>& bytes) {
  MSRecord* msr = nullptr;
  std::optional<RecordHead> head;
  if (msr_parse(bytes.data(), static_cast<int>(bytes.size()), &msr, 0, 0, 0) == MS_NOERROR &&
      msr->samprate > 0) {
    // Rounded to whole microseconds: at 100 Hz the period is 10,000, so 400 samples end 4,000,000
    // after the start.
    const Micros period = std::llround(kMicrosPerSecond / msr->samprate);
    head = RecordHead{msr->starttime, msr->starttime + msr->samplecnt * period,
                      msr->Blkt1001 ? msr->Blkt1001->timing_qual : -1};
  }
  msr_free(&msr);
  return head;
}

// "12.375 s", "3725 s (1 h 2 min 5 s)".
std::string LengthText(Micros length) {
  char text[64];
  std::snprintf(text, sizeof text, "%" PRId64 ".%06" PRId64, length / kMicrosPerSecond,
                length % kMicrosPerSecond);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  // A whole number such as "3725.000000" is stripped to "3725."; the point stops the loop before
  // it reaches zeros that count.
  if (s.back() == '.') s.pop_back();
  s += " s";
  const int64_t seconds = length / kMicrosPerSecond;
  // The bracket drops the fraction: 75.5 s reads "75.5 s (1 min 15 s)".
  if (seconds >= 60) {
    const int64_t h = seconds / 3600, m = seconds / 60 % 60, sec = seconds % 60;
    s += " (" + (h > 0 ? std::to_string(h) + " h " : std::string()) + std::to_string(m) + " min " +
         std::to_string(sec) + " s)";
  }
  return s;
}

std::string TimeText(Micros t) {
  return archive::ReadableTime(t) + " UTC";
}

}  // namespace

LossLog::LossLog(fs::path sds, std::function<void(const std::string&)> say)
    : sds_(std::move(sds)), say_(std::move(say)) {}

void LossLog::Record(const archive::StreamCode& code, const archive::RecordSpan& span,
                     std::span<const char> bytes) {
  // The state of health comes with the data, a value a second: its losses are the data's.
  if (span.Period <= 0 || span.Period >= kMicrosPerSecond) return;
  std::vector<char> copy(bytes.begin(), bytes.end());
  const std::optional<RecordHead> head = ReadHead(copy);
  const int quality = head ? head->Quality : -1;
  const Micros end = span.Start + span.Samples * span.Period;

  auto [at, first] = streams_.try_emplace(code.Name());
  Stream& s = at->second;
  if (first) {
    order_.push_back(code.Name());
    s.Code = code;
    // Empty when no earlier record is found; then the stream's first record cannot show a gap.
    s.Next = EndInArchive(code, span, bytes.size());
  }
  // Half a period of jitter is allowed: at 100 Hz a start 5,000 microseconds late is no gap, 5,001
  // is. An overlap is negative and passes too.
  if (s.Next && span.Start - *s.Next > span.Period / 2) {
    Found({Kind::kGap, {}, {}, *s.Next, span.Start - *s.Next, 0, 0}, code);
  }
  // A record that fills in earlier time (a leftover of a crash) moves nothing back.
  s.Next = std::max(s.Next.value_or(end), end);

  // A record without a quality (-1) takes neither branch, so it neither opens nor ends a low
  // stretch.
  if (quality >= 0 && quality < kGoodTimingQuality && !s.LowSince) {
    s.LowSince = span.Start;
    Found({Kind::kLow, {}, {}, span.Start, 0, quality, 0}, code);
  } else if (quality >= kGoodTimingQuality && s.LowSince) {
    Found({Kind::kGood, {}, {}, span.Start, span.Start - *s.LowSince, quality, *s.LowSince}, code);
    s.LowSince.reset();
  }
  s.LastEnd = std::max(s.LastEnd, end);
}

std::optional<Micros> LossLog::EndInArchive(const archive::StreamCode& code,
                                            const archive::RecordSpan& span,
                                            size_t recordLength) const {
  // With a length of zero the loop below would never step back through the file.
  if (recordLength == 0) return std::nullopt;
  // The day's file holds the record before, or (for the day's first) the day before's last one.
  for (const Micros day : {span.Day, span.Day - kDay}) {
    std::ifstream in(archive::SdsArchive::DayFile(sds_, code, day), std::ios::binary);
    if (!in) continue;
    in.seekg(0, std::ios::end);
    const auto size = static_cast<int64_t>(in.tellg());
    std::vector<char> bytes(recordLength);
    // Steps back from the file's end by the new record's length, which assumes that the records
    // there have the same length.
    for (int k = 1; k <= kRecordsLookedAt; ++k) {
      const int64_t at = size - k * static_cast<int64_t>(recordLength);
      if (at < 0) break;
      in.seekg(at);
      if (!in.read(bytes.data(), static_cast<std::streamsize>(recordLength))) break;
      const std::optional<RecordHead> head = ReadHead(bytes);
      // Passes over records that start with or after the new one, so it is never taken for its own
      // predecessor.
      if (head && head->Start < span.Start) return head->End;
    }
  }
  return std::nullopt;
}

void LossLog::Found(Finding finding, const archive::StreamCode& code) {
  finding.Group =
      code.Network + "." + code.Station + "." + code.Location + "." + code.Channel.substr(0, 2);
  for (Finding& f : found_) {
    // Since needs no comparing: for kGood it equals Start minus Length, and the other kinds leave
    // it 0.
    if (f.What == finding.What && f.Group == finding.Group && f.Start == finding.Start &&
        f.Length == finding.Length && f.Quality == finding.Quality) {
      f.Channels.push_back(code.Channel);
      return;
    }
  }
  finding.Channels.push_back(code.Channel);
  found_.push_back(std::move(finding));
}

std::string LossLog::Line(const Finding& f) const {
  // Cuts the two channel letters off the group, as each full channel code brings them again: "HH"
  // gives way to "HHZ,HHN".
  std::string streams = f.Group.substr(0, f.Group.size() - 2);
  for (size_t i = 0; i < f.Channels.size(); ++i) streams += (i ? "," : "") + f.Channels[i];
  switch (f.What) {
    case Kind::kGap:
      return "gap in " + streams + ": " + LengthText(f.Length) + " from " + TimeText(f.Start);
    case Kind::kLow:
      return "timing quality below 50 in " + streams + " from " + TimeText(f.Start) + " (" +
             std::to_string(f.Quality) + ")";
    case Kind::kGood:
      return "timing quality 50 or more again in " + streams + " from " + TimeText(f.Start) +
             ": below 50 for " + LengthText(f.Length) + " from " + TimeText(f.Since);
    case Kind::kStillLow:
      return "timing quality still below 50 in " + streams + " at the end: for " +
             LengthText(f.Length) + " from " + TimeText(f.Start);
  }
  return "";
}

void LossLog::Tell() {
  std::vector<Finding> found;
  // Emptied before say_ runs, so the loop walks a list that no new finding can change.
  found.swap(found_);
  for (const Finding& f : found) say_(Line(f));
}

void LossLog::Close() {
  for (const std::string& name : order_) {
    const Stream& s = streams_.at(name);
    // LowSince stays set, so a second Close would tell the same stretch again.
    if (s.LowSince)
      Found({Kind::kStillLow, {}, {}, *s.LowSince, s.LastEnd - *s.LowSince, 0, 0}, s.Code);
  }
  Tell();
}

}  // namespace kuvo::station
