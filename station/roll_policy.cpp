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
  atGps_ = atData_ = requested_ = false;
}

void RollPolicy::TimeMessage(int64_t utcSeconds) {
  if (!filePeriod_) filePeriod_ = Period(utcSeconds);
  // The recorder sends one GPS block a second: the one after this belongs to the next second,
  // and when that is in another period, it opens the next file. A block that is missing (or
  // lacks its time) only moves the roll to the next one.
  if (Period(utcSeconds + 1) != *filePeriod_) atGps_ = true;
}

void RollPolicy::ClockTime(int64_t utcSeconds) {
  if (!filePeriod_) {
    filePeriod_ = Period(utcSeconds);
  } else if (Period(utcSeconds) != *filePeriod_) {
    atData_ = true;
  }
}

bool RollPolicy::RollAt(uint8_t lead) const {
  if (requested_) return true;
  if (atGps_ && lead == stream::kGpsLead) return true;
  return atData_ && (lead == stream::kDataLead || lead == stream::kSecondMarkLead ||
                     lead == stream::kDataLeadAlt);
}

}  // namespace kuvo::station
