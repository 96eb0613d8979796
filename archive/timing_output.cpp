// The timing rule giving out what it holds: a second once its time and its next mark's are
// decided (or as it stands, when a live run cannot wait), its blocks placed and flagged, its
// state of health with the flags of its data.
#include <algorithm>

#include "archive/timing_quality.h"
#include "archive/timing_rule.h"

namespace kuvo::archive {
namespace {

// What a converter holds at least of counted seconds until a GPS time tells whether the count
// held (beyond the time the recorder's drift takes to reach half a sample they are flagged
// whatever comes).
constexpr Micros kLeastHold = 60 * kMicrosPerSecond;

}  // namespace

std::optional<Micros> TimingRule::NextMarkTime(size_t i) const {
  if (i + 1 < queue_.size()) {
    const TimedSecond& n = queue_[i + 1];
    if (n.Dated) return n.Time;
    return std::nullopt;
  }
  if (cur_.Index >= 0 && cur_.Dated) return cur_.Time;
  return std::nullopt;
}

bool TimingRule::Final(size_t i) const {
  const TimedSecond& s = queue_[i];
  // What waits is given out, as it stands, once the recorder's drift would flag it anyway: a
  // converter does not hold more than that in memory.
  const Micros hold = std::max(kLeastHold, HalfSampleSpan(rate_));
  if (static_cast<Micros>(queue_.size() - i) * kMicrosPerSecond > hold) return true;
  if (s.Index < 0) return lined_ || anchor_->FromHeader;  // dated back from the first mark
  if (!s.Dated) return false;
  const TimedSecond& newest = cur_.Index >= 0 && cur_.Dated ? cur_ : queue_.back();
  const bool overdue = newest.Time - s.Time >= hold;
  if (pending_ && s.Index > lockIndex_ && !overdue) return false;  // a new GPS time may move it
  if (tentative_ && s.Index >= *tentative_ - 1) return false;      // an arrival may move the next
  // A converter waits for the next GPS time to tell whether the count held.
  if (lookAhead_ && s.Source == TimeSource::kCounted && s.Index > lockIndex_ && lock_ && !overdue) {
    return false;
  }
  return true;
}

void TimingRule::Advance(bool force) {
  const Micros hold = std::max(kLeastHold, HalfSampleSpan(rate_));
  while (!queue_.empty()) {
    TimedSecond& s = queue_.front();
    // More held than the drift would leave unflagged: given out as it stands.
    const bool now = force || static_cast<Micros>(queue_.size()) * kMicrosPerSecond > hold;
    if (!now && !Final(0)) return;
    std::optional<Micros> next = NextMarkTime(0);
    const bool head = s.Index < 0;
    if (!now && s.ClosedByMark && !next) return;  // placed between its mark and the next
    if (!s.Dated || (head && !next && !anchor_->FromHeader)) {
      // Given out before its time was decided (a live run that cannot wait, a converter that
      // would hold too much): by the anchor's count of marks, flagged.
      s.Dated = true;
      s.Time = head ? anchor_->Time - anchor_->MarkIndex * kMicrosPerSecond -
                          std::max<int64_t>(anchor_->FirstMarkSlot, 0) * Period()
                    : anchor_->Time + (s.Raw - anchor_->MarkIndex) * kMicrosPerSecond;
      s.Source = TimeSource::kCounted;
      s.Doubt = true;
      if (!next && !head) next = s.Time + s.Increment * kMicrosPerSecond;
    }
    Settle(s, next);
    queue_.pop_front();
  }
}

void TimingRule::GiveOut(Micros arrived) {
  if (!anchor_) return;
  while (!queue_.empty()) {
    TimedSecond& s = queue_.front();
    // The blocks before the first mark go with it.
    const TimedSecond& by = s.Index < 0 && queue_.size() > 1 ? queue_[1] : s;
    if (!by.Arrival || *by.Arrival > arrived || !s.Dated) break;
    if (!Final(0)) s.Doubt = true;  // still in question: flagged as it stands
    Settle(s, NextMarkTime(0));
    queue_.pop_front();
  }
}

SampleTiming TimingRule::TimingOf(const TimedSecond& s, Micros at, bool questionable) const {
  SampleTiming t;
  t.Source = s.Source;
  t.LeapSecond = s.Leap;
  switch (s.Source) {
    case TimeSource::kTimeMessage:
      t.Quality = 100;
      break;
    case TimeSource::kGpsTimeOfDay:
      t.Quality = 90;
      break;
    case TimeSource::kCounted:
      if (s.Lock) {
        t.Quality = CountedQuality(at - *s.Lock, rate_);
        questionable = questionable || DriftBeyondHalfSample(at - *s.Lock, rate_);
      } else {
        t.Quality = 50;  // counted from a time that no GPS fix gave
      }
      break;
    case TimeSource::kHeader:
    case TimeSource::kReceiverClock:
    case TimeSource::kComputerClock:
      // Clocks that are not the GPS's: their time may be off by anything.
      t.Quality = 0;
      questionable = true;
      break;
  }
  t.Questionable = questionable || s.Doubt || s.Leap;
  return t;
}

bool TimingRule::GiveRun(const TimedSecond& s, size_t first, size_t count, Micros time,
                         bool unsure) {
  const Micros period = Period();
  const auto samples = [&](size_t i) { return &s.Samples[i * static_cast<size_t>(channels_)]; };
  if (!runs_ || count == 1) {
    bool questionable = false;
    for (size_t i = 0; i < count; ++i) {
      const Micros t = time + static_cast<Micros>(i) * period;
      const SampleTiming timing = TimingOf(s, t, unsure);
      questionable = questionable || timing.Questionable;
      out_.Block({t, samples(first + i), timing});
    }
    return questionable;
  }
  // A counted second's quality falls, and its flag comes, with the distance from the GPS time
  // it is counted from: alike at both ends of a run on one side of that time, alike throughout.
  const Micros last = time + static_cast<Micros>(count - 1) * period;
  const SampleTiming timing = TimingOf(s, time, unsure);
  const bool oneSide = !s.Lock || !(time < *s.Lock && last > *s.Lock);
  if (oneSide && TimingOf(s, last, unsure) == timing) {
    out_.Blocks({time, period, static_cast<int32_t>(count), channels_, samples(first), timing});
    return timing.Questionable;
  }
  const size_t half = count / 2;
  const bool front = GiveRun(s, first, half, time, unsure);
  const bool rest =
      GiveRun(s, first + half, count - half, time + static_cast<Micros>(half) * period, unsure);
  return front || rest;
}

void TimingRule::Settle(TimedSecond& s, std::optional<Micros> nextMark) {
  const bool head = s.Index < 0;
  if (head && !s.Spilled && !anchor_->FromHeader) {
    // Dated back from the first mark: exactly so when that mark's own GPS time dates it, and
    // by a time message of their own when one came before them and agrees.
    if (nextMark) {
      s.Dated = true;
      s.Time = *nextMark - s.Slots * Period();
      s.Source = TimeSource::kCounted;
      if (const TimedSecond* first = queue_.size() > 1 ? &queue_[1] : nullptr) {
        s.Lock = first->Lock;
        if (first->Source == TimeSource::kTimeMessage) s.Lock = first->Time;
        if (first->Doubt) s.Doubt = true;
      } else if (cur_.Index >= 0) {
        s.Lock =
            cur_.Source == TimeSource::kTimeMessage ? std::optional<Micros>(cur_.Time) : cur_.Lock;
      }
      if (s.LaterTime && *s.LaterTime + kMicrosPerSecond == *nextMark && s.Slots < rate_) {
        s.Source = TimeSource::kTimeMessage;
      }
    } else if (!s.Dated) {
      return;
    }
  }
  if (!head && s.Source == TimeSource::kCounted &&
      ((!doubts_.empty() && s.Index >= doubts_.front()) ||
       (pending_ && s.Index >= pending_->First))) {
    s.Doubt = true;  // given out while the count is still in question
  }
  if (s.Source == TimeSource::kTimeMessage) ++stats_.TimeMessageSeconds;
  if (s.Source == TimeSource::kCounted) ++stats_.CountedSeconds;

  bool anyQuestionable = false;
  std::optional<bool> markUnsure;  // of the first good block: the mark's, or the nearest
  PlaceBlocks(s, nextMark, rate_, 4 * channels_,
              [&](size_t first, size_t count, Micros t, bool unsure) {
                if (!markUnsure) markUnsure = unsure;
                if (GiveRun(s, first, count, t, unsure)) anyQuestionable = true;
              });
  if (anyQuestionable || (s.Good.empty() && s.Doubt)) ++stats_.QuestionableSeconds;
  // Only a second that is one reports the recorder's state: its GPS block came behind its
  // mark, or its blocks and shift blocks count its seconds beyond doubt (noise makes neither).
  if (!head && (s.Decided || s.Sure) && (s.ShiftMicros || s.Satellites || s.Temperature)) {
    // The state of health of the second carries the flags of the sample at its mark.
    out_.Health({s.Time, s.ShiftMicros, s.Satellites, s.Temperature,
                 TimingOf(s, s.Time, s.Spilled || s.Doubt || markUnsure.value_or(false))});
  }
  s.Good.clear();
  s.Samples.clear();
  if (!head) {
    end_ = TimingEnd{s.Time, s.Arrival,
                     s.Source == TimeSource::kTimeMessage || s.Source == TimeSource::kGpsTimeOfDay
                         ? std::optional<Micros>(s.Time)
                         : s.Lock,
                     !s.Doubt && doubts_.empty()};
  }
}

}  // namespace kuvo::archive
