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
}

void RollPolicy::TimeMessage(int64_t utcSeconds) {
  // The file's first time message decides its period, also where this computer's clock dated
  // the file before it came: the file is named after its GPS time, and the computer's clock may
  // be off by days (no network, a board without a clock battery). Its first seconds then stay
  // in it, rather than making a file of their own.
  if (!timeInFile_) {
    filePeriod_ = Period(utcSeconds);
    atData_ = false;
  }
  timeInFile_ = true;
  // A time message dates the second mark just before it: the next mark begins the next second,
  // and when that is in another period, it opens the next file. A mark that is missing only
  // moves the roll to the GPS block of that second.
  if (Period(utcSeconds + 1) != *filePeriod_) atMark_ = true;
}

void RollPolicy::ClockTime(int64_t utcSeconds) {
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
  } else if (atData_ && (lead == stream::kDataLead || mark || lead == stream::kDataLeadAlt)) {
    roll = true;
  } else if (requested_ && mark && (timeInFile_ || (markInFile_ && clockInFile_))) {
    // A file of a run with GPS time ends behind a dated second; one of a run dated by this
    // computer's clock behind a whole second at least.
    roll = true;
  }
  if (mark) markInFile_ = true;
  return roll;
}

}  // namespace kuvo::station
