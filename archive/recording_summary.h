// A recording read whole through the timing rule and summed up: what a user asks first about it
// (kuvo info), what an offload report lists per file, and the way the converters read it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/recording_reader.h"
#include "archive/timing_rule.h"

namespace kuvo::archive {

enum class PositionSource : uint8_t { kNone, kGps, kHeader };

struct RecordingSummary {
  std::filesystem::path File;
  uint64_t Bytes = 0;
  std::optional<RecordingParameters> Parameters;
  std::optional<TimingAnchor> Anchor;             // FromHeader: no GPS time at all
  std::optional<Micros> FirstSample, LastSample;  // UTC, of good blocks
  int64_t GoodBlocks = 0, BadBlocks = 0, SkippedBytes = 0;
  // Good blocks by how their second was dated, and those in questionable seconds.
  int64_t TimeMessageBlocks = 0, CountedBlocks = 0, HeaderTimedBlocks = 0, QuestionableBlocks = 0;
  // Breaks in the timed samples: the missing or doubled time of the largest.
  int64_t Gaps = 0, Overlaps = 0;
  Micros LargestGap = 0, LargestOverlap = 0;
  TimingStats Timing;
  std::optional<int32_t> ShiftMin, ShiftMax;  // microseconds
  int64_t Temperatures = 0;                   // seconds with the recorder's temperature
  std::optional<Position> Where;
  PositionSource WhereFrom = PositionSource::kNone;
  int64_t PositionFixes = 0;
  bool HeaderAtStart = false;          // a data file (it begins with its header block)
  std::optional<std::string> EndText;  // the end block, when the recording was completed
  // What the reading decided against the recording's own header or the given options, and what
  // the timing rule could not trust: each a sentence for the user.
  std::vector<std::string> Warnings;
  // Why the recording could not be read to its end (what is above was read before), or empty.
  std::string Failure;

  // The share of good blocks whose second was dated by its own GPS time message.
  double GpsTimedShare() const;
  // From the first sample to one period past the last.
  Micros Duration() const;
};

// How a recording is tied to UTC, for JSON: "gps", "receiver" (time messages without a fix),
// "header" (no GPS time) or "none".
const char* TimingName(const std::optional<TimingAnchor>& anchor);

// Stage ("reading" or "converting"), bytes done and the file's size.
using ReadProgress = std::function<void(const char* stage, uint64_t done, uint64_t total)>;
// Given the summary so far (parameters and anchor known), the output that every timed block and
// state-of-health sample also goes to; nullptr ends the reading there.
using OutputFactory = std::function<TimedOutput*(const RecordingSummary&)>;

// Reads a recording twice: first until its first dated mark shows how it is tied to UTC (to its
// end when it has no GPS time), then whole through the timing rule.
RecordingSummary ReadRecording(const std::filesystem::path& file,
                               const CaptureParameters& capture = {},
                               const OutputFactory& output = {}, const ReadProgress& progress = {});

}  // namespace kuvo::archive
