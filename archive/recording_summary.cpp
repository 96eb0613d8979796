// Reading a recording through the timing rule, and its summary.
#include "archive/recording_summary.h"

#include <algorithm>
#include <chrono>

namespace kuvo::archive {
namespace {

// Sums up the reader's events and the timing rule's output.
class Collector : public RecordingEvents, public TimedOutput {
 public:
  // The collector stands at both ends of the timing rule: the reader's events are counted and go
  // into rule_, and what the rule dates comes back through Block, Blocks and Health, to be summed
  // up and then handed on to `also` when there is one.
  Collector(RecordingSummary& s, const TimingAnchor& anchor,
            const std::optional<DateReference>& reference, TimedOutput* also, bool runs)
      : s_(s), also_(also) {
    rule_.SetReference(reference);
    rule_.SetAnchor(anchor);
    rule_.LookAhead();
    rule_.BlockRuns(runs);
  }
  TimingRule& Rule() { return rule_; }

  // RecordingEvents: on to the timing rule, and counted.
  void Parameters(const RecordingParameters& p) override {
    // Place measures gaps and overlaps by this period in whole microseconds, 10,000 at 100 samples
    // a second.
    period_ = kMicrosPerSecond / p.SampleRate;
    rule_.Parameters(p);
  }
  void DataBlock(const int32_t* samples, bool secondMark) override {
    // A block of wrong length arrives as nullptr. It is counted as bad but still goes to the rule,
    // because it stands for a sampling instant that the timing has to account for.
    ++(samples ? s_.GoodBlocks : s_.BadBlocks);
    rule_.DataBlock(samples, secondMark);
  }
  void DataBlocks(const int32_t* samples, int32_t blocks, int32_t channels) override {
    s_.GoodBlocks += blocks;
    rule_.DataBlocks(samples, blocks, channels);
  }
  void Gps(const GpsBlock& block) override {
    // The fixes are only added up here; Finish divides the sums by PositionFixes. A block without
    // a fix still goes to the rule.
    if (block.Fix) {
      latitude_ += block.Fix->Latitude;
      longitude_ += block.Fix->Longitude;
      ++s_.PositionFixes;
    }
    rule_.Gps(block);
  }
  void Shift(int32_t raw, int32_t micros) override {
    // The first shift sets both ends, since value_or falls back on the shift itself: 40 and then
    // -5 give a minimum of -5 and a maximum of 40.
    s_.ShiftMin = std::min(s_.ShiftMin.value_or(micros), micros);
    s_.ShiftMax = std::max(s_.ShiftMax.value_or(micros), micros);
    rule_.Shift(raw, micros);
  }
  void EndBlock(std::string_view text) override { s_.EndText = std::string(text); }
  void Skipped(uint8_t b) override {
    ++s_.SkippedBytes;
    rule_.Skipped(b);
  }

  // TimedOutput
  void Block(const TimedBlock& b) override {
    Count(b.Timing, 1);
    Place(b.Time);
    if (also_) also_->Block(b);
  }
  void Blocks(const TimedRun& run) override {
    Count(run.Timing, run.Blocks);
    Place(run.Time);
    // Place leaves LastSample at the run's start unless the run begins before the latest sample so
    // far. When they are equal, one step does for the rest: 5 blocks from 1,000,000 at 10,000 end
    // at 1,040,000.
    if (s_.LastSample == run.Time && run.Period == period_) {
      // The blocks behind the first follow it without a gap or an overlap.
      s_.LastSample = run.Time + (run.Blocks - 1) * run.Period;
    } else {
      // Here each block needs its own comparison. With the latest sample at 1,050,000 and a run
      // from 1,030,000 at 10,000, the first three blocks count as overlaps, the largest 30,000,
      // and the fourth follows on at 1,060,000.
      for (int32_t i = 1; i < run.Blocks; ++i) Place(run.Time + i * run.Period);
    }
    if (also_) also_->Blocks(run);
  }
  void Health(const HealthSample& h) override {
    if (h.Temperature) ++s_.Temperatures;
    if (also_) also_->Health(h);
  }

  void Finish() {
    if (s_.PositionFixes > 0) {
      s_.Where = Position{latitude_ / s_.PositionFixes, longitude_ / s_.PositionFixes};
      s_.WhereFrom = PositionSource::kGps;
    } else if (s_.Parameters) {
      // The assignment is meant: WhereFrom becomes kHeader only if the header gives a position,
      // and otherwise stays kNone.
      if ((s_.Where = s_.Parameters->Header.StartPosition()))
        s_.WhereFrom = PositionSource::kHeader;
    }
  }

 private:
  // All blocks of a run share one timing, so the run is counted in one call. Questionable blocks
  // are counted on top of their source's group, not instead of it.
  void Count(const SampleTiming& timing, int64_t blocks) {
    switch (timing.Source) {
      case TimeSource::kTimeMessage:
      case TimeSource::kGpsTimeOfDay:
        s_.TimeMessageBlocks += blocks;
        break;
      case TimeSource::kCounted:
        s_.CountedBlocks += blocks;
        break;
      case TimeSource::kHeader:
      case TimeSource::kReceiverClock:
      case TimeSource::kComputerClock:
        s_.HeaderTimedBlocks += blocks;
        break;
    }
    if (timing.Questionable) s_.QuestionableBlocks += blocks;
  }
  // A good block's time: the first, or a gap or an overlap after the latest so far.
  void Place(Micros t) {
    if (!s_.FirstSample) {
      s_.FirstSample = t;
    } else {
      // With the latest sample at 1,000,000 and a period of 10,000, a block at 1,030,000 makes a
      // gap of 20,000, and one at 1,005,000 an overlap of 5,000.
      const Micros expected = *s_.LastSample + period_;
      if (t > expected) {
        ++s_.Gaps;
        s_.LargestGap = std::max(s_.LargestGap, t - expected);
      } else if (t < expected) {
        ++s_.Overlaps;
        s_.LargestOverlap = std::max(s_.LargestOverlap, expected - t);
      }
    }
    // The latest time never moves back, so blocks that repeat earlier time are all measured
    // against the same end. Blocks relies on this too.
    s_.LastSample = std::max(s_.LastSample.value_or(t), t);
  }

  RecordingSummary& s_;
  TimingRule rule_{*this};
  TimedOutput* also_;
  Micros period_ = 10'000;
  double latitude_ = 0, longitude_ = 0;
};

// The first reading: the parameters, and the first mark that a time message dates.
class Planner : public RecordingEvents {
 public:
  void Parameters(const RecordingParameters& p) override { params = p; }
  void DataBlock(const int32_t* samples, bool secondMark) override {
    finder.DataBlock(samples, secondMark);
  }
  void DataBlocks(const int32_t* samples, int32_t blocks, int32_t channels) override {
    finder.DataBlocks(samples, blocks, channels);
  }
  void Gps(const GpsBlock& block) override { finder.Gps(block); }

  std::optional<RecordingParameters> params;
  AnchorFinder finder;
};

// The time the file was last written: a recording is made before it (a receiver's rolled-over
// dates are read by it).
std::optional<DateReference> FileTime(const std::filesystem::path& file) {
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(file, ec);
  if (ec) return std::nullopt;
  // The file clock may count from another epoch than the system clock, so the time is converted
  // before its microseconds are taken.
  const auto since = std::chrono::file_clock::to_sys(written).time_since_epoch();
  return DateReference{DateReference::Kind::kFileWritten,
                       std::chrono::duration_cast<std::chrono::microseconds>(since).count()};
}

}  // namespace

const char* TimingName(const std::optional<TimingAnchor>& anchor) {
  if (!anchor) return "none";
  // The header is asked about first: ReceiverClock only tells apart anchors that came from time
  // messages.
  if (anchor->FromHeader) return "header";
  return anchor->ReceiverClock ? "receiver" : "gps";
}

double RecordingSummary::GpsTimedShare() const {
  return GoodBlocks > 0 ? static_cast<double>(TimeMessageBlocks) / GoodBlocks : 0.0;
}

Micros RecordingSummary::Duration() const {
  if (!FirstSample || !Parameters) return 0;
  // Place sets both ends together, so LastSample is there whenever FirstSample is. The added
  // period covers the last sample: 100 samples at 100 a second span 990,000 between first and
  // last, and last 1,000,000.
  return *LastSample - *FirstSample + kMicrosPerSecond / Parameters->SampleRate;
}

RecordingSummary ReadRecording(const std::filesystem::path& file, const CaptureParameters& capture,
                               const OutputFactory& output, const ReadProgress& progress) {
  RecordingSummary s;
  s.File = file;
  std::error_code ec;
  s.Bytes = std::filesystem::file_size(file, ec);

  // First: until the first dated mark (or to the end).
  const std::optional<DateReference> reference = FileTime(file);
  Planner planner;
  planner.finder.SetReference(reference);
  {
    RecordingReader reader(planner, capture);
    s.Failure = ReadRecordingFile(
        file, reader,
        [&](uint64_t done, uint64_t total) {
          if (progress) progress("reading", done, total);
        },
        [&] { return !planner.finder.Found(); });
    s.Warnings = reader.Warnings();
  }
  s.Parameters = planner.params;
  if (!s.Parameters) return s;
  // A mark dated by a time message goes before the header's start time, which is used only when
  // the first reading found none.
  if (planner.finder.Best()) {
    s.Anchor = planner.finder.Best();
  } else if (const auto start = s.Parameters->Header.StartTime()) {
    s.Anchor = HeaderAnchor(*start, planner.finder.FirstMarkSlot());
  } else {
    // A reason the reader gave already is kept, as it tells more than the missing time.
    if (s.Failure.empty()) {
      s.Failure =
          "it holds no GPS time, and its header no start time (S_DATE/S_TIME) to date it by";
    }
    return s;
  }

  // Then: every block through the timing rule.
  TimedOutput* also = nullptr;
  // The factory sees the parameters and the anchor, but the block counts are still zero at this
  // point.
  if (output && !(also = output(s))) return s;  // the caller cannot take this recording
  Collector collector(s, *s.Anchor, reference, also, capture.BlockRuns);
  {
    RecordingReader reader(collector, capture);
    s.Failure = ReadRecordingFile(file, reader, [&](uint64_t done, uint64_t total) {
      if (progress) progress("converting", done, total);
    });
    s.HeaderAtStart = reader.HeaderAtStart();
  }
  // The rule is finished first, so that any blocks it still holds pass through the collector
  // before the position is settled and the rule's warnings and statistics are taken.
  collector.Rule().Finish();
  collector.Finish();
  for (const std::string& w : collector.Rule().Warnings()) s.Warnings.push_back(w);
  s.Timing = collector.Rule().Stats();
  return s;
}

}  // namespace kuvo::archive
