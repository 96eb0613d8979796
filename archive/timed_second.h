// One second of a recording as the timing rule holds it: the data blocks from a second mark to
// the next, what the stream said about them (faults, shift blocks, the GPS block behind the
// mark), and the time the rule gave its mark. The blocks of a second are dated between its mark
// and the next (PlaceBlocks), which is where faults in the middle of a second are placed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "archive/utc_time.h"

namespace kuvo::archive {

enum class TimeSource : uint8_t {
  kTimeMessage,    // the second's mark was dated by its own GPS time message
  kCounted,        // counted in whole seconds from a dated mark (or back from the first one)
  kHeader,         // no GPS time at all: the header's start time
  kGpsTimeOfDay,   // by the GPS time of day of its PV message, its time message missing
  kReceiverClock,  // by time messages without a fix: the GPS receiver's own clock
  kComputerClock,  // a live run without GPS time: this computer's clock at its arrival
};

// Where the stream lost or gained bytes inside a second.
struct Fault {
  int32_t Slot = 0;          // a bad block's slot, or the slot of the block after skipped bytes
  int32_t SkippedBytes = 0;  // bytes that belong to no block: lost blocks may hide in them
  bool BadBlock = false;     // a block of a wrong length (it keeps its sampling instant)
};

// Good blocks of consecutive slots.
struct SlotStretch {
  int32_t Slot = 0;  // of the first
  int32_t Blocks = 0;
};

struct TimedSecond {
  int64_t Index = -1;  // the mark's number, false marks set aside; -1: the blocks before it
  int64_t Raw = -1;    // counting every mark's lead byte, as the anchor finder counts them
  int64_t Slots = 0;   // data blocks, the mark included
  std::vector<SlotStretch> Good;  // the slots of the good blocks, in order
  std::vector<int32_t> Samples;   // their samples, ChannelCount each
  std::vector<Fault> Faults;
  int32_t ShiftBlocks = 0;  // one a second: how many seconds passed to the next mark
  std::optional<int32_t> ShiftMicros, Satellites, Temperature;
  std::optional<Micros> LaterTime;  // a time message after the mark's own
  std::optional<Micros> Arrival;    // when its mark reached this computer (a live run)
  Micros Silence = 0;               // the longest wait for bytes since the mark before
  bool Decided = false;             // a GPS block came behind its mark
  // What the GPS block behind its mark says of the mark's time.
  std::optional<Micros> Gps;
  TimeSource GpsSource = TimeSource::kTimeMessage;
  std::optional<int32_t> GpsTimeOfDay;  // the PV message's, when the time message is missing
  bool Leap = false;                    // its time message says 23:59:60
  bool Spilled = false;                 // too long without a mark: its blocks go out as they come
  bool ClosedByMark = false;            // the next mark came (not the end of the recording)
  bool Closed = false;

  // The rule's dating of its mark.
  bool Dated = false;
  Micros Time = 0;
  TimeSource Source = TimeSource::kCounted;
  bool Doubt = false;          // the whole second may be off: questionable
  std::optional<Micros> Lock;  // the GPS time it is counted from (its timing quality ages)
  // Seconds from its mark to the next, and whether the stream says so beyond doubt.
  int32_t Increment = 1;
  bool Sure = true;

  // Good blocks in the slots from `slot` on, behind those taken so far.
  void AddGood(int32_t slot, int32_t blocks) {
    if (!Good.empty() && Good.back().Slot + Good.back().Blocks == slot) {
      Good.back().Blocks += blocks;
    } else {
      Good.push_back({slot, blocks});
    }
  }
};

// Good blocks [first, first + count) of a second, of consecutive slots: the first at `time`,
// each of the others one sample period after the one before, all questionable or none.
using PutBlocks = std::function<void(size_t first, size_t count, Micros time, bool questionable)>;

// The good blocks of a second dated between its mark (s.Time) and the next mark's time: before
// a fault forward from the mark, after it back from the next mark, questionable where the
// evidence cannot place what was lost. `put` for each stretch of them placed alike, in order.
// Without the next mark's time (the end of a recording), forward from the mark; the blocks
// before the first mark (Index -1), back from it (s.Time is set so).
void PlaceBlocks(const TimedSecond& s, std::optional<Micros> nextMark, int32_t rate,
                 int32_t blockBytes, const PutBlocks& put);

// The data blocks that may have been lost in a second's skipped bytes, and the blocks that may
// have been gained where a lead byte inside a block split it in two (two bad blocks in a row).
int64_t LossCapacity(const TimedSecond& s, int32_t blockBytes);
int64_t GainCapacity(const TimedSecond& s);

}  // namespace kuvo::archive
