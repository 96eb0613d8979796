// When a station's recording is rolled into the next file: at the start of every UTC day (or
// hour) by GPS time, at the second mark that opens it, so that each file holds whole seconds of
// its own day, named after its first second. A GPS time counts once the next one confirms it,
// counting the marks between them: one bad time message never rolls a file, and the computer's
// clock, which dates a file only while it holds no GPS time, gives way to the GPS day without a
// roll. A run without GPS time rolls by this computer's clock at the next data block. A hang-up
// signal rolls at the next second mark once the file holds a dated second, so that no roll,
// however many are asked for, leaves a file that cannot be dated.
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
  // The stream's GPS time message said this UTC time (seconds since 1970) for the mark before.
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
  // A time message came at the last mark or the one before, and the next may confirm it: the
  // clock's roll waits for it, so that a file the clock dated wrongly is not cut a second
  // before its GPS time takes over.
  bool TimeToConfirm() const { return lastMessage_ && marks_ - marksAtMessage_ < 2; }

  RollPeriod period_;
  std::optional<int64_t> filePeriod_;  // the period of the file's first second
  bool atMark_ = false;                // the next second mark opens a new period
  bool atData_ = false;                // the clock has passed into a new period
  bool requested_ = false;
  bool timeInFile_ = false;   // the file holds a confirmed GPS time
  bool markInFile_ = false;   // the file holds a second mark
  bool clockInFile_ = false;  // the file is dated by this computer's clock (no GPS time)
  // The last time message and the marks counted up to it, for the next one to confirm.
  std::optional<int64_t> lastMessage_;
  int64_t marks_ = 0, marksAtMessage_ = 0;
};

}  // namespace kuvo::station
