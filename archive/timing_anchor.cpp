// Finding how a recording is tied to UTC: the mark of its first GPS time that the next one
// confirms, counting marks.
#include "archive/timing_rule.h"

namespace kuvo::archive {

void MarkCounter::Block(bool mark) {
  if (mark) {
    if (marks_ == 0) firstMarkSlot_ = slots_;
    ++marks_;
    open_ = true;
  }
  ++slots_;
}

bool MarkCounter::Decides(const GpsBlock& block, std::optional<TimeMessage>& time) {
  if (!open_ || !block.Complete || block.Placeholder) return false;
  open_ = false;
  time = block.Time;
  return true;
}

void AnchorFinder::Gps(const GpsBlock& block) {
  if (counter_.Marks() == 2) secondMarkGps_ = true;
  std::optional<TimeMessage> time;
  if (found_ || !counter_.Decides(block, time) || !time) return;
  TimingAnchor dated;
  dated.MarkIndex = counter_.Marks() - 1;
  dated.Time = time->Time;
  dated.FirstMarkSlot = counter_.FirstMarkSlot();
  if (!time->Fix) {
    if (!receiver_) {
      receiver_ = dated;
      receiver_->ReceiverClock = true;
    }
    return;
  }
  // A receiver's rolled-over week number is read as it should be; a date far from a clock is
  // none.
  const CheckedDate checked = CheckDate(time->Time, reference_);
  if (!checked.Time) return;
  dated.Time = *checked.Time;
  // One time message may be wrong (a receiver's glitch, a viewer's back-dated block at the head
  // of a recording): it counts once the next one agrees with it, counting marks (lost data may
  // take seconds away from the count, never hours).
  if (candidate_) {
    const int64_t marks = dated.MarkIndex - candidate_->MarkIndex;
    const Micros off = dated.Time - candidate_->Time - marks * kMicrosPerSecond;
    if (off >= 0 && off <= 3600 * kMicrosPerSecond) {
      found_ = candidate_;
      found_->FirstMarkAlone = candidate_->MarkIndex == 0 && !secondMarkGps_;
      return;
    }
  }
  candidate_ = dated;
}

TimingAnchor HeaderAnchor(Micros start, int64_t firstMarkSlot) {
  TimingAnchor a;
  a.FromHeader = true;
  a.Time = start;
  a.FirstMarkSlot = firstMarkSlot;
  return a;
}

}  // namespace kuvo::archive
