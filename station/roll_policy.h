// When a station's recording is rolled into the next file: at the start of every UTC day (or
// hour), at the second mark that opens it, so that each file holds whole seconds of its own day,
// named after its first second. A run without GPS time rolls by this computer's clock at the
// next data block; the first GPS time of a file dated by the clock before it came decides the
// file's period instead. A hang-up signal rolls at the next second mark once the file holds a dated
// second, so that no roll, however many are asked for, leaves a file that cannot be dated.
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
  // Roll as soon as the file holds a dated second (a hang-up signal).
  void Request() { requested_ = true; }
  // Whether the recording is to be rolled in front of a block with this lead byte. Called for
  // every block, in stream order.
  bool RollAt(uint8_t lead);

 private:
  int64_t Period(int64_t utcSeconds) const;

  RollPeriod period_;
  std::optional<int64_t> filePeriod_;  // the period of the file's first second
  bool atMark_ = false;                // the next second mark opens a new period
  bool atData_ = false;                // the clock has passed into a new period
  bool requested_ = false;
  bool timeInFile_ = false;   // the file holds a GPS time message
  bool markInFile_ = false;   // the file holds a second mark
  bool clockInFile_ = false;  // the file is dated by this computer's clock (no GPS time)
};

}  // namespace kuvo::station
