// Choosing the block in front of which a recording is rolled.
#include "station/roll_policy.h"

#include "stream/block_decoder.h"
#include "stream/stream_reader.h"

namespace kuvo::station {

int64_t RollPolicy::Period(int64_t utcSeconds) const {
  const int64_t length = period_ == RollPeriod::kDay ? 86'400 : 3'600;
  return utcSeconds >= 0 ? utcSeconds / length : (utcSeconds - length + 1) / length;
}

void RollPolicy::FileStarted() {
  filePeriod_.reset();
  atMark_ = atData_ = requested_ = timeInFile_ = markInFile_ = clockInFile_ = false;
  // The count of marks goes on: the file's first time message may confirm the last one of the
  // file before.
}

void RollPolicy::TimeMessage(int64_t utcSeconds) {
  const bool confirmed = lastMessage_ && utcSeconds - *lastMessage_ == marks_ - marksAtMessage_;
  lastMessage_ = utcSeconds;
  marksAtMessage_ = marks_;
  if (!confirmed) return;
  if (!timeInFile_) {
    // The file's first GPS time names its period, whatever this computer's clock said.
    timeInFile_ = true;
    filePeriod_ = Period(utcSeconds);
    atData_ = false;
  }
  // A time message dates the second mark just before it: the next mark begins the next second,
  // and when that is in another period, it opens the next file. A mark that is missing only
  // moves the roll to the GPS block of that second.
  if (Period(utcSeconds + 1) != *filePeriod_) atMark_ = true;
}

void RollPolicy::ClockTime(int64_t utcSeconds) {
  if (timeInFile_) return;  // GPS time decides
  clockInFile_ = true;
  if (!filePeriod_) {
    filePeriod_ = Period(utcSeconds);
  } else if (Period(utcSeconds) != *filePeriod_) {
    atData_ = true;
  }
}

bool RollPolicy::RollAt(uint8_t lead) {
  const bool mark = lead == stream::kSecondMarkLead;
  bool roll = false;
  if (atMark_ && (mark || lead == stream::kGpsLead)) {
    roll = true;
  } else if (atData_ && !timeInFile_ && !TimeToConfirm() &&
             (lead == stream::kDataLead || mark || lead == stream::kDataLeadAlt)) {
    roll = true;
  } else if (requested_ && mark && (timeInFile_ || (markInFile_ && clockInFile_))) {
    // A file of a run with GPS time ends behind a dated second; one of a run dated by this
    // computer's clock behind a whole second at least.
    roll = true;
  }
  if (mark) {
    markInFile_ = true;
    ++marks_;
  }
  return roll;
}

}  // namespace kuvo::station
