// The timing rule: dates every data block of a recording from its second marks, the GPS blocks
// that follow them and what else the stream shows of the time. A push engine: the reader's
// events go in, timed blocks and one state-of-health sample a second come out, each second once
// the evidence has decided its time.
//
// - A second mark starts a second. The GPS block behind it says its time: by its time message
//   when that has a fix, else by the GPS time of day of its PV message when the time message is
//   missing. The placeholder block, and the block a viewer writes back-dated at the head of a
//   recording, are no GPS time.
// - While the marks are counted without a fault, the count is the evidence: the seconds between
//   two marks are what their blocks and shift blocks show. A GPS time that contradicts a clean
//   count is reported and counted past; a new time is taken only when several time messages in
//   a row agree on it, and the seconds between the last GPS time and the new one are flagged
//   questionable unless a fault in the stream explains the jump where it happened (then the
//   seconds after the fault are counted back from the new time, exactly).
// - Dates are checked against a reference (this computer's clock, a file's time): a receiver's
//   week-number rollover is recognised and corrected, a date far from a clock refused.
// - Every data block, good or bad, is one sampling instant: the k-th block after a mark (the
//   mark is k = 0) was sampled at the mark's time + k / rate (PlaceBlocks places the faults).
// - Counted seconds age: their timing quality falls with the recorder's possible drift since
//   the GPS time they are counted from, and they are flagged once it may exceed half a sample.
// - The marks before the first GPS time are counted back from it, by the seconds their blocks
//   show; the blocks before the first mark are dated back from that mark at the nominal rate.
// - A recording whose time messages never had a fix is dated by them all the same (the
//   receiver's own clock), one without any GPS time from its header's start time; both at
//   timing quality 0, flagged questionable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "archive/date_check.h"
#include "archive/recording_reader.h"
#include "archive/timed_second.h"
#include "archive/utc_time.h"

namespace kuvo::archive {

struct SampleTiming {
  TimeSource Source = TimeSource::kTimeMessage;
  // The sample may be off by more than half a sample: blocks lost or gained where the stream
  // does not tell, a count that did not hold, a clock that may have drifted too far.
  bool Questionable = false;
  // Its timing quality, 0 to 100: 100 by its own time message, 90 by its PV message, a counted
  // second's by its age (timing_quality.h), 0 by a clock that is not the GPS's.
  uint8_t Quality = 100;
  bool LeapSecond = false;  // a sample of a positive leap second (23:59:60)
  bool operator==(const SampleTiming&) const = default;
};

// A good data block with its time: one sample per channel.
struct TimedBlock {
  Micros Time = 0;
  const int32_t* Samples = nullptr;
  SampleTiming Timing;
};

// The state of health of one second, at the time of its mark, with the flags of its data.
struct HealthSample {
  Micros Time = 0;
  std::optional<int32_t> ShiftMicros;  // the recorder's measured time shift
  std::optional<int32_t> Satellites;   // from the time message behind the mark
  std::optional<int32_t> Temperature;  // the recorder's, tenths of a degree Celsius
  SampleTiming Timing;
};

// Good blocks one sample period apart with the same timing: the blocks of a plain stretch of a
// second, given out together.
struct TimedRun {
  Micros Time = 0;  // of the first
  Micros Period = 0;
  int32_t Blocks = 0;
  int32_t Channels = 0;
  const int32_t* Samples = nullptr;  // Blocks × Channels
  SampleTiming Timing;
};

class TimedOutput {
 public:
  virtual ~TimedOutput() = default;
  // Good blocks, in the order of the recording.
  virtual void Block(const TimedBlock& block) = 0;
  // The same as a Block call for each of them, which is what it does unless overridden.
  virtual void Blocks(const TimedRun& run) {
    for (int32_t i = 0; i < run.Blocks; ++i) {
      Block({run.Time + i * run.Period, run.Samples + static_cast<ptrdiff_t>(i) * run.Channels,
             run.Timing});
    }
  }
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
  // FromHeader: the time is this computer's clock at the run's arrival (a live run).
  bool ComputerClock = false;
  // A live run that goes on counting where the run before it ended (a silence, a port that came
  // back): its first mark (MarkIndex 0) is at Time, counted from the GPS time Lock; not Sure
  // when the silence did not tell the seconds it lasted beyond doubt.
  bool Continued = false;
  std::optional<Micros> Lock;
  bool Sure = true;
};

// Follows the marks of a recording and decides for each whether a time message dates it.
class MarkCounter {
 public:
  // A data block; a mark opens the decision for its second.
  void Block(bool mark);
  // Data blocks that are no marks.
  void Blocks(int64_t n) { slots_ += n; }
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
  void DataBlocks(const int32_t* /*samples*/, int32_t blocks, int32_t /*channels*/) override {
    counter_.Blocks(blocks);
  }
  void Gps(const GpsBlock& block) override;
  // The date the time messages are checked against (a rollover is corrected, a date far from
  // a clock refused); may change as the recording goes on (a live run's clock).
  void SetReference(const std::optional<DateReference>& reference) { reference_ = reference; }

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
  std::optional<DateReference> reference_;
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
  int64_t UntrustedMessages = 0;  // GPS times not believed: counted past, or refused
  int64_t Rollovers = 0;          // time messages read 1,024 weeks later
};

// Where the rule stands at the end of a live run, for the run after it to go on counting.
struct TimingEnd {
  Micros MarkTime = 0;  // the last dated mark
  std::optional<Micros> MarkArrival;
  std::optional<Micros> Lock;
  bool Sure = true;  // no doubt was open
};

class TimingRule : public RecordingEvents {
 public:
  explicit TimingRule(TimedOutput& out) : out_(out) {}
  ~TimingRule() override;

  // A converter can wait for the next GPS time before it gives out counted seconds, and so
  // flag them when the count did not hold; a live archive cannot.
  void LookAhead() { lookAhead_ = true; }
  // Plain runs of blocks taken and given out in bulk (the default), or every block one by one:
  // the same blocks, times and flags.
  void BlockRuns(bool on) { runs_ = on; }
  // For a file read before (AnchorFinder): how it is tied to UTC. Without it the rule holds
  // everything until the anchor is sure (or the recording ends).
  void SetAnchor(const TimingAnchor& anchor);
  // The date GPS dates are checked against (see DateReference); a live run sets its clock.
  void SetReference(const std::optional<DateReference>& reference);
  // A live run: the bytes that follow arrived at `now` by this computer's clock. The arrival
  // of the marks is evidence for the count: a silence of N seconds while the GPS is off is
  // counted as N seconds lost.
  void Arrived(Micros now);
  // A live run that cannot wait: gives out the seconds whose mark arrived by `arrived`, dated
  // and flagged as they stand (what is still in doubt is questionable).
  void GiveOut(Micros arrived);
  // The end of the recording. False when it could not be dated (no GPS time and no start
  // time in the header); nothing was given out then.
  bool Finish();

  void Parameters(const RecordingParameters& p) override;
  void DataBlock(const int32_t* samples, bool secondMark) override;
  void DataBlocks(const int32_t* samples, int32_t blocks, int32_t channels) override;
  void Gps(const GpsBlock& block) override;
  void Shift(int32_t raw, int32_t micros) override;
  void Skipped(uint8_t b) override;

  const TimingStats& Stats() const { return stats_; }
  // Time messages not trusted, rollovers and the like, each a sentence for the user (the first
  // few of each kind).
  const std::vector<std::string>& Warnings() const { return warnings_; }
  const std::optional<TimingAnchor>& Anchor() const { return anchor_; }
  // Where the count stands (after Finish): nullopt when no mark was dated.
  std::optional<TimingEnd> End() const { return end_; }

 private:
  // Blocks behind a mark that came where no mark belongs, until a GPS or shift block proves it.
  struct Suspect {
    bool Good = false, Mark = false;
    std::vector<int32_t> Values;
    int32_t Skipped = 0;  // bytes skipped (no block)
    int64_t Raw = -1;     // the mark's count of every mark lead byte
  };
  // What arrives before the anchor is known, kept in order.
  struct Held {
    enum Kind : uint8_t { kBlock, kGps, kShift, kSkipped, kArrival } What;
    bool Good = false;
    bool Mark = false;
    int64_t A = 0, B = 0;  // shift raw and micros, an index into heldTexts_, or an arrival
  };
  struct Pending {  // a new GPS time that a clean count contradicts, waiting for agreement
    Micros Offset = 0;
    int32_t Agreeing = 0;
    int64_t First = 0;  // the first second it was seen at
    Micros FirstTime = 0;
  };

  // Framing (timing_rule.cpp; the anchor finder in timing_anchor.cpp).
  void AnchoredBlock(const int32_t* samples, bool secondMark);
  void Screen(const Suspect& block);
  void AnchoredGps(const GpsBlock& block);
  void AnchoredShift(int32_t micros);
  void AnchoredSkipped();
  void Replay();
  void OpenSecond();
  void CloseSecond(bool byMark);
  void TakeBlock(const int32_t* samples, bool secondMark, int64_t raw);
  // Good blocks that are no marks, as many TakeBlock calls would take them before a spill.
  void TakeRun(const int32_t* samples, int32_t blocks);
  bool OutOfPlace() const;
  void ResolveSuspect(bool mark);
  void AddFault(int32_t slot, int32_t skipped, bool bad);
  void Increment(TimedSecond& s) const;
  // Giving out (timing_output.cpp).
  void Advance(bool force = false);
  bool Final(size_t i) const;
  std::optional<Micros> NextMarkTime(size_t i) const;
  void Settle(TimedSecond& s, std::optional<Micros> nextMark);
  // Gives out blocks [first, first + count) of a second placed from `time` on, in runs of the
  // same timing; returns whether any is questionable.
  bool GiveRun(const TimedSecond& s, size_t first, size_t count, Micros time, bool unsure);
  SampleTiming TimingOf(const TimedSecond& s, Micros at, bool questionable) const;
  void Warn(std::string text);
  Micros Period() const { return kMicrosPerSecond / rate_; }

  // Dating (time_line.cpp).
  void DateMark(TimedSecond& s);
  void DecideMark(TimedSecond& s);
  void DateFromAnchor(TimedSecond& s);
  void Lock(TimedSecond& s, Micros time, TimeSource source);
  void LockAfterJump(TimedSecond& s, Micros time, TimeSource source);
  void SwitchLine(TimedSecond& s, Micros time, TimeSource source);
  void Count(TimedSecond& s, Micros time);
  void DateHeadBack(const TimedSecond& lock);
  // The time the count gives the open mark, from the last dated one.
  std::optional<Micros> Predicted() const;
  std::optional<Micros> CheckedGps(const TimedSecond& s);
  // A live run: what the arrivals say of the seconds since the last dated mark (nullopt: they
  // say nothing beyond doubt).
  std::optional<int32_t> ArrivalJump(const TimedSecond& s, Micros predicted) const;
  TimedSecond* Find(int64_t index);
  void NoteArrival(const TimedSecond& s);
  void TellUntrusted(const Pending& p);
  void SyncLast();

  TimedOutput& out_;
  int32_t channels_ = 1;
  int32_t rate_ = 100;
  std::optional<Micros> headerStart_;
  std::optional<TimingAnchor> anchor_;
  std::optional<DateReference> reference_;
  bool lookAhead_ = false;
  bool runs_ = true;
  MarkCounter counter_;  // marks after false ones are set aside
  int64_t rawMarks_ = 0;
  TimedSecond cur_;
  std::deque<TimedSecond> queue_;  // closed, not given out yet
  std::vector<Suspect> suspect_;
  bool afterPlaceholder_ = false;
  std::optional<int32_t> utcOffset_;  // GPS - UTC, from the last time message
  std::optional<Micros> arrival_;     // of the bytes being read (a live run)
  bool arrivals_ = false;             // the run tells arrivals
  Micros silence_ = 0;                // the longest wait for bytes since the last mark was dated

  // The count: the last dated mark, and the GPS time it is counted from.
  bool lined_ = false;
  struct Last {
    int64_t Index = -1;
    Micros Time = 0;
    int32_t Increment = 1;
    bool Sure = true;
    std::optional<Micros> Later;
    std::optional<Micros> Arrival;
    int64_t Slots = 0;
    bool Leap = false;  // its time message said 23:59:60: the next mark is at the same instant
  } last_;
  std::optional<Micros> lock_;
  int64_t lockIndex_ = -1;
  std::vector<int64_t> doubts_;  // marks whose count from the one before is unsure, since lock_
  std::optional<Pending> pending_;
  std::optional<Micros> arrivalOffset_;  // least arrival - time of the recent marks
  std::deque<Micros> offsets_;
  // A mark moved by the silence before it, until the next mark's arrival confirms it.
  std::optional<int64_t> tentative_;
  int32_t tentativeJump_ = 0;
  int64_t rollovers_ = 0;
  bool toldRefused_ = false;
  std::optional<TimingEnd> end_;
  bool finished_ = false;

  TimingStats stats_;
  std::vector<std::string> warnings_;
  // Before the anchor is known.
  AnchorFinder finder_;
  std::vector<Held> held_;
  std::vector<int32_t> heldSamples_;
  std::vector<std::string> heldTexts_;
};

}  // namespace kuvo::archive
