// When a station's recording is rolled into the next file: at the start of every UTC day (or
// hour), at the GPS block that opens it, so that each file holds whole seconds of its own day,
// named after its first second. A run without GPS time rolls by this computer's clock at the
// next data block; a hang-up signal rolls at the next block whatever the time.
#pragma once

#include <cstdint>
#include <optional>

namespace kuvo::station {

enum class RollPeriod { kDay, kHour };

class RollPolicy {
 public:
  explicit RollPolicy(RollPeriod period) : period_(period) {}

  // A new file began (a run started, or the last one was rolled).
  void FileStarted();
  // The stream's GPS time message said this UTC time (seconds since 1970).
  void TimeMessage(int64_t utcSeconds);
  // This computer's UTC clock, for a run that has no GPS time.
  void ClockTime(int64_t utcSeconds);
  // Roll at the next block, whatever the time (a hang-up signal).
  void Request() { requested_ = true; }
  // Whether the recording is to be rolled in front of a block with this lead byte.
  bool RollAt(uint8_t lead) const;

 private:
  int64_t Period(int64_t utcSeconds) const;

  RollPeriod period_;
  std::optional<int64_t> filePeriod_;  // the period of the file's first second
  bool atGps_ = false;                 // the next GPS block opens a new period
  bool atData_ = false;                // the clock has passed into a new period
  bool requested_ = false;
};

}  // namespace kuvo::station
