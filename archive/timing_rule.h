// The timing rule: dates every data block of a recording from its second marks and the GPS
// time messages that follow them. A push engine: the reader's events go in, timed blocks and
// one state-of-health sample a second come out, each second as soon as the next mark closes it.
//
// - A second mark starts a second. It is dated by the time message of the first complete GPS
//   block after it, before the next mark, when that message has a fix (fix mode, satellites,
//   offset flag) and agrees with the count from the marks before; the placeholder block is no
//   time message. Without one, by the GPS time of day of that block's PV message (with the
//   GPS-UTC offset known from before); without that, by a time message that came after the
//   previous mark's own, plus a second.
// - Every data block, good or bad, is one sampling instant: the k-th block after a mark (the
//   mark is k = 0) was sampled at the mark's time + k / rate. A bad block leaves a gap of one
//   sample, and the samples after it keep their time.
// - A second whose blocks do not fill the time to the next dated mark lost or gained blocks at
//   its faults (bad blocks, skipped bytes): the blocks before its first fault are dated forward
//   from its mark, those after its last fault back from the next mark, so a single fault is
//   dated exactly; what lies between two faults, or in a second without a fault to blame, is
//   marked questionable.
// - A mark without a time of its own is counted from the mark before it, by the seconds its
//   shift blocks say passed (at least one); the marks before the first dated mark are counted
//   back from it, and the blocks before the first mark are dated back from that mark at the
//   nominal rate.
// - A recording whose time messages never had a fix is dated by them all the same (the
//   receiver's own clock), at timing quality 0; one without any GPS time from its header's
//   start time: its first data block at S_DATE S_TIME, its marks counted from there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/recording_reader.h"
#include "archive/utc_time.h"

namespace kuvo::archive {

enum class TimeSource : uint8_t {
  kTimeMessage,    // the second's mark was dated by its own GPS time message
  kCounted,        // counted in whole seconds from a dated mark (or back from the first one)
  kHeader,         // no GPS time at all: the header's start time
  kGpsTimeOfDay,   // by the GPS time of day of its PV message, its time message missing
  kReceiverClock,  // by time messages without a fix: the GPS receiver's own clock
};

struct SampleTiming {
  TimeSource Source = TimeSource::kTimeMessage;
  // The second's data blocks do not fill it (blocks lost or gained in framing, a recorder's
  // second error): samples after the fault may be off by the blocks lost or gained.
  bool Questionable = false;
  bool operator==(const SampleTiming&) const = default;
};

// A good data block with its time: one sample per channel.
struct TimedBlock {
  Micros Time = 0;
  const int32_t* Samples = nullptr;
  SampleTiming Timing;
};

// The state of health of one second, at the time of its mark.
struct HealthSample {
  Micros Time = 0;
  std::optional<int32_t> ShiftMicros;  // the recorder's measured time shift
  std::optional<int32_t> Satellites;   // from the time message that dated the mark
  SampleTiming Timing;
};

class TimedOutput {
 public:
  virtual ~TimedOutput() = default;
  // Good blocks, in the order of the recording.
  virtual void Block(const TimedBlock& block) = 0;
  virtual void Health(const HealthSample& /*sample*/) {}
};

// How a recording's marks are tied to UTC: found by reading it once (AnchorFinder).
struct TimingAnchor {
  bool FromHeader = false;
  int64_t MarkIndex = 0;       // GPS: the first mark dated by its own time message (0-based)
  Micros Time = 0;             // its time; from the header: the time of the first data block
  int64_t FirstMarkSlot = -1;  // data blocks before the first mark (-1: there is none)
  // Dated by time messages without a fix (no message in the recording had one).
  bool ReceiverClock = false;
  // The first mark's time message stood alone (the next mark had none): it is the one a viewer
  // writes back-dated from its count, and dates only as a count does.
  bool FirstMarkAlone = false;
};

// Follows the marks of a recording and decides for each whether a time message dates it.
class MarkCounter {
 public:
  // A data block; a mark opens the decision for its second.
  void Block(bool mark);
  // A GPS block. When it is the one that decides the open mark (the first complete block after
  // it), returns true and sets `time` to its time message, or to nothing.
  bool Decides(const GpsBlock& block, std::optional<TimeMessage>& time);
  // No GPS block will decide the open mark any more.
  void Close() { open_ = false; }

  int64_t Slots() const { return slots_; }
  int64_t Marks() const { return marks_; }
  int64_t FirstMarkSlot() const { return firstMarkSlot_; }

 private:
  int64_t slots_ = 0;
  int64_t marks_ = 0;
  int64_t firstMarkSlot_ = -1;
  bool open_ = false;
};

// Finds the first mark dated by its own time message. A time message of the recording's first
// mark that stands alone (the next mark has none) counts only when the next time message agrees
// with it, counting marks: a viewer writes such a block itself, back-dated from its count of
// blocks, at the head of a recording that began before GPS time was known.
class AnchorFinder : public RecordingEvents {
 public:
  void DataBlock(const int32_t* /*samples*/, bool secondMark) override {
    counter_.Block(secondMark);
  }
  void Gps(const GpsBlock& block) override;

  // The anchor, once it is sure: a time message with a fix that the next one confirms.
  const std::optional<TimingAnchor>& Found() const { return found_; }
  // At the end of the recording: the anchor, sure or not; the receiver's clock when no time
  // message had a fix.
  std::optional<TimingAnchor> Best() const {
    return found_ ? found_ : candidate_ ? candidate_ : receiver_;
  }
  int64_t FirstMarkSlot() const { return counter_.FirstMarkSlot(); }

 private:
  MarkCounter counter_;
  std::optional<TimingAnchor> candidate_;
  std::optional<TimingAnchor> found_;
  std::optional<TimingAnchor> receiver_;
  bool secondMarkGps_ = false;  // a GPS block came after the second mark
};

// The anchor of a recording without GPS time: its first data block at the header's start.
TimingAnchor HeaderAnchor(Micros start, int64_t firstMarkSlot);

struct TimingStats {
  int64_t Seconds = 0;             // seconds closed, the part before the first mark included
  int64_t TimeMessageSeconds = 0;  // dated by their own time message
  int64_t CountedSeconds = 0;
  int64_t QuestionableSeconds = 0;
  int64_t SecondErrors = 0;       // the time between two marks differs from their blocks
  int64_t SampleCountErrors = 0;  // the blocks between two marks are no whole second
  int64_t FalseMarks = 0;         // marks taken as damaged data blocks
};

class TimingRule : public RecordingEvents {
 public:
  explicit TimingRule(TimedOutput& out) : out_(out) {}

  // A converter can wait for the next GPS time before it gives out counted seconds, and so
  // flag them when the count did not hold; a live archive cannot.
  void LookAhead() { lookAhead_ = true; }
  // For a file read before (AnchorFinder): the rule never holds more than a second or so.
  // Without it the rule holds everything until the anchor is sure (or the recording ends).
  void SetAnchor(const TimingAnchor& anchor);
  // The end of the recording. False when it could not be dated (no GPS time and no start
  // time in the header); nothing was given out then.
  bool Finish();

  void Parameters(const RecordingParameters& p) override;
  void DataBlock(const int32_t* samples, bool secondMark) override;
  void Gps(const GpsBlock& block) override;
  void Shift(int32_t raw, int32_t micros) override;
  void Skipped(uint8_t b) override;

  const TimingStats& Stats() const { return stats_; }
  // Time messages not trusted, each a sentence for the user (the first few).
  const std::vector<std::string>& Warnings() const { return warnings_; }
  const std::optional<TimingAnchor>& Anchor() const { return anchor_; }

 private:
  struct Second {
    int64_t Index = -1;  // the mark's number; -1 for the blocks before the first mark
    bool Dated = false;
    Micros Time = 0;
    TimeSource Source = TimeSource::kCounted;
    int64_t Slots = 0;               // data blocks, the mark included
    std::vector<int32_t> GoodSlots;  // the slot of each good block
    std::vector<int32_t> Samples;    // their samples, ChannelCount each
    std::optional<int32_t> ShiftMicros, Satellites;
    bool Spilled = false;             // too long without a mark: its blocks go out as they come
    std::vector<int32_t> Faults;      // slots of bad blocks and skipped bytes
    int32_t ShiftBlocks = 0;          // one a second: how many seconds passed to the next mark
    std::optional<Micros> LaterTime;  // a time message after the mark's own
    bool Doubtful = false;            // its GPS time was not believed
    bool ClosedByMark = false;
    bool Decided = false;  // a GPS block came behind its mark
  };
  // Blocks behind a mark that came too early, until a GPS block proves it.
  struct Suspect {
    bool Good = false, Mark = false;
    std::vector<int32_t> Values;
    bool Skipped = false;
  };
  // What arrives before the anchor is known, kept in order.
  struct Held {
    enum Kind : uint8_t { kBlock, kGps, kShift, kSkipped } What;
    bool Good = false;
    bool Mark = false;
    int32_t A = 0, B = 0;  // shift raw and micros, or an index into heldTexts_
  };

  void AnchoredBlock(const int32_t* samples, bool secondMark);
  void AnchoredGps(const GpsBlock& block);
  void AnchoredShift(int32_t micros);
  void Replay();
  void OpenSecond(int64_t index);
  void CloseSecond(bool byMark);
  // The time of the current mark when no GPS time of its own dates it.
  Micros CountedTime() const;
  // A time message (or PV time) for the current mark: taken, or reported and counted past.
  void DateByGps(Micros time, TimeSource source);
  // The closed second goes out, its blocks dated between its mark and the next one's time.
  void Settle(std::optional<Micros> nextMark);
  void Emit(Second& s, bool questionable);
  void Put(const TimedBlock& block);
  // Gives out what waited for the next GPS time; `contradicted`: it did not agree with the count.
  void Release(bool contradicted);
  void TakeBlock(const int32_t* samples, bool secondMark);
  bool TooEarly() const;
  void ResolveSuspect(bool mark);
  void Warn(std::string text);
  Micros Period() const { return kMicrosPerSecond / rate_; }

  TimedOutput& out_;
  int32_t channels_ = 1;
  int32_t rate_ = 100;
  std::optional<Micros> headerStart_;
  std::optional<TimingAnchor> anchor_;
  MarkCounter counter_;
  Second cur_;
  bool havePrevious_ = false;
  Micros previousTime_ = 0;
  int64_t previousSlots_ = 0;
  int32_t previousSeconds_ = 1;          // seconds from the previous mark to this one
  std::optional<Micros> previousLater_;  // a time message after the previous mark's own
  std::optional<int32_t> utcOffset_;     // GPS - UTC, from the last time message
  std::optional<Micros> rejected_;       // a GPS time not believed, and its mark
  int64_t rejectedIndex_ = 0;
  TimeSource previousSource_ = TimeSource::kCounted;
  bool markGps_ = false;  // the last mark had its GPS block behind it
  std::vector<Suspect> suspect_;
  bool lookAhead_ = false;
  std::vector<Micros> holdTimes_;
  std::vector<SampleTiming> holdTimings_;
  std::vector<int32_t> holdSamples_;
  Second done_;  // closed, waiting for the next mark's time
  bool haveDone_ = false;
  bool afterPlaceholder_ = false;
  TimingStats stats_;
  std::vector<std::string> warnings_;
  // Before the anchor is known.
  AnchorFinder finder_;
  std::vector<Held> held_;
  std::vector<int32_t> heldSamples_;
  std::vector<std::string> heldTexts_;
};

}  // namespace kuvo::archive
