// Finding the triggers of one channel.
#include "detect/onsets.h"

#include <algorithm>
#include <stdexcept>

namespace kuvo::detect {

OnsetFinder::OnsetFinder(double on, double off, double maxSamples)
    : on_(on), off_(off), maxSamples_(maxSamples) {
  if (!(off > 0 && on >= off && maxSamples > 0)) {
    throw std::invalid_argument("trigger thresholds: on >= off > 0, a length above 0");
  }
}

void OnsetFinder::Add(Micros time, double value) {
  if (open_) {
    // Off at the sample before once the function is below the off-threshold, or where the
    // trigger would grow longer than its limit.
    if (!(value >= off_) || static_cast<double>(n_ - onIndex_) > maxSamples_) {
      Close();
    } else {
      peakBefore_ = peak_;
      peak_ = std::max(peak_, value);
    }
  }
  // On where the function rises to the on-threshold or above: a trigger cut at its limit while
  // the function stays there gives way to a new one only once it has been below.
  const bool above = value >= on_;
  if (!open_ && above && (n_ == 0 || !aboveOn_)) {
    open_ = true;
    onIndex_ = n_;
    onTime_ = time;
    peak_ = value;
  }
  aboveOn_ = above;
  lastTime_ = time;
  ++n_;
}

void OnsetFinder::End() {
  if (open_) Close();
  n_ = 0;
  aboveOn_ = false;
}

void OnsetFinder::Close() {
  open_ = false;
  // The off sample is the one before the current (lastTime_); the peak leaves it out.
  const bool single = n_ - 1 == onIndex_;
  if (Found) Found(Onset{onTime_, lastTime_, single ? peak_ : peakBefore_});
}

}  // namespace kuvo::detect
