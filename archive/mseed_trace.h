// One stream of samples (a channel) packed into miniSEED 2 records by libmseed: Steim-2 by
// default, blockettes 1000 and 1001 (microseconds and timing quality), the clock-locked and
// time-questionable flags, and for a recorder's data channel the digitizer-clipping flag on
// every record that holds a sample at the converter's limits. A segment ends where the samples stop
// following each other in time or their flags change, and (for an archive of days) at UTC midnight.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>

#include "archive/timing_rule.h"
#include "archive/utc_time.h"

struct MSTrace_s;
struct MSRecord_s;

namespace kuvo::archive {

// A stream's SEED codes: network (2), station (5), location (2), channel (3).
struct StreamCode {
  std::string Network, Station, Location, Channel;
  // NET.STA.LOC.CHA, the dots kept when the location is empty.
  std::string Name() const { return Network + "." + Station + "." + Location + "." + Channel; }
  bool operator==(const StreamCode&) const = default;
};

enum class Encoding : uint8_t { kSteim2, kSteim1, kInt32 };

struct PackSettings {
  int32_t RecordLength = 512;  // 512 or 4096
  Encoding Coding = Encoding::kSteim2;
  bool SplitAtMidnight = false;
};

// What the fixed header and blockette 1001 of a record say about its time.
struct RecordFlags {
  uint8_t TimingQuality = 0;  // 0 to 100 %
  bool ClockLocked = false;
  bool TimeQuestionable = false;
  bool LeapSecond = false;  // the record holds a positive leap second (activity flags, bit 4)
  bool operator==(const RecordFlags&) const = default;
};
// The timing quality the rule gave (100 by a second's own time message, 90 by its PV message,
// a counted second's by its age, 0 by a clock that is not the GPS's), "clock locked" only for a
// GPS fix; a questionable second sets the "time tag questionable" quality flag, at most 20 and
// unlocked.
inline constexpr uint8_t kQuestionableQuality = 20;
RecordFlags FlagsOf(const SampleTiming& timing);

// Where a finished record lies in time.
struct RecordSpan {
  Micros Start = 0;
  int64_t Samples = 0;
  Micros Period = 0;
  Micros Day = 0;  // the start of the UTC day of its segment
  Micros Last() const { return Start + (Samples - 1) * Period; }
};

class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void Record(const StreamCode& code, const RecordSpan& span,
                      std::span<const char> bytes) = 0;
};

class MseedTrace {
 public:
  MseedTrace(StreamCode code, Micros period, const PackSettings& settings, RecordSink& sink);
  ~MseedTrace();
  MseedTrace(const MseedTrace&) = delete;
  MseedTrace& operator=(const MseedTrace&) = delete;

  void Append(Micros time, int32_t value, const RecordFlags& flags) {
    if (held_ == 0 || time != next_ || !(flags == flags_) || time >= dayEnd_) {
      StartSegment(time, flags);
    }
    if (markClipping_) NoteClipping(value);
    data_[held_++] = value;
    next_ = time + period_;
    if (held_ == capacity_) Pack(false);
  }
  // Packs every sample held, the last record partly filled.
  void Flush();
  // The samples are a recorder's data: a record holding one at the converter's limits
  // (kConverterMin, kConverterMax) carries the SEED "digitizer clipping" quality flag.
  void MarkClipping() { markClipping_ = true; }

  const StreamCode& Code() const { return code_; }
  Micros Period() const { return period_; }
  int64_t Records() const { return records_; }
  int64_t Samples() const { return samples_; }

 private:
  void StartSegment(Micros time, const RecordFlags& flags);
  void Pack(bool flush);
  void Reserve();
  static void Handler(char* record, int length, void* self);
  // Notes a sample at the converter's limits by its place in the segment; flags a record that
  // holds one.
  void NoteClipping(int32_t value);
  void FlagClipping(char* record, int64_t first, int64_t count);

  StreamCode code_;
  Micros period_;
  PackSettings settings_;
  RecordSink& sink_;
  MSTrace_s* trace_ = nullptr;
  MSRecord_s* template_ = nullptr;
  int32_t* data_ = nullptr;  // the trace's samples (malloc'd: libmseed reallocates them)
  int64_t held_ = 0;
  int64_t capacity_ = 0;
  Micros next_ = 0;
  Micros segmentStart_ = 0;
  int64_t packedInSegment_ = 0;
  Micros day_ = 0;
  Micros dayEnd_ = 0;
  RecordFlags flags_;
  int64_t records_ = 0;
  int64_t samples_ = 0;
  bool markClipping_ = false;
  std::deque<int64_t> clipped_;  // places in the segment of the samples at the limits
};

}  // namespace kuvo::archive
