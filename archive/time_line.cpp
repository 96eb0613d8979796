// The timing rule's decision for each second mark: its GPS time, checked against the count of
// the marks before it and a reference date, the count itself, and the arrivals of a live run.
#include <algorithm>
#include <cstdlib>

#include "archive/timing_rule.h"
#include "stream/block_decoder.h"

namespace kuvo::archive {
namespace {

// A GPS time further than this from a count that a fault makes unsure is not taken on the
// fault's word: lost data explains minutes, not a receiver's wrong year.
constexpr Micros kTrustWindow = 3600 * kMicrosPerSecond;
// Time messages in a row that must agree on a time a clean count contradicts.
constexpr int32_t kAgreeing = 5;
// How far a mark's arrival may stray from a whole second of silence and still tell it.
constexpr Micros kArrivalSlack = 300'000;
// The recent marks whose least arrival delay is the reference for the next.
constexpr size_t kArrivalMarks = 10;

std::string Seconds(Micros t) {
  const int64_t s = t / kMicrosPerSecond;
  return (s > 0 ? "+" : "") + std::to_string(s) + " s";
}

}  // namespace

std::optional<Micros> TimingRule::Predicted() const {
  if (!lined_) return std::nullopt;
  if (last_.Later) return *last_.Later + kMicrosPerSecond;
  // UTC instants have no 23:59:60: the second after a leap second begins at the same instant.
  return last_.Time + (last_.Increment - (last_.Leap ? 1 : 0)) * kMicrosPerSecond;
}

TimedSecond* TimingRule::Find(int64_t index) {
  for (TimedSecond& s : queue_) {
    if (s.Index == index) return &s;
  }
  return nullptr;
}

void TimingRule::SyncLast() {
  if (!queue_.empty() && queue_.back().Index == last_.Index) last_.Time = queue_.back().Time;
}

void TimingRule::Count(TimedSecond& s, Micros time) {
  s.Dated = true;
  s.Time = time;
  s.Source = anchor_->ReceiverClock ? TimeSource::kReceiverClock : TimeSource::kCounted;
  s.Lock = lock_;
}

std::optional<Micros> TimingRule::CheckedGps(const TimedSecond& s) {
  if (s.GpsTimeOfDay) {
    // The UTC time of day of a PV message; the day is the count's.
    const Micros expected = *Predicted();
    Micros t = expected - (expected % kMicrosPerDay + kMicrosPerDay) % kMicrosPerDay +
               *s.GpsTimeOfDay * kMicrosPerSecond;
    if (t - expected > kMicrosPerDay / 2) t -= kMicrosPerDay;
    if (expected - t > kMicrosPerDay / 2) t += kMicrosPerDay;
    return t;
  }
  if (!s.Gps) return std::nullopt;
  if (anchor_->ReceiverClock) return s.Gps;
  const CheckedDate checked = CheckDate(*s.Gps, reference_);
  if (!checked.Time) {
    ++stats_.UntrustedMessages;
    if (!toldRefused_) {
      toldRefused_ = true;
      Warn("the GPS date " + ReadableTime(*s.Gps) + " UTC of mark " + std::to_string(s.Index) +
           " is far from " + ReferenceName(*reference_) + " (" + ReadableTime(reference_->Time) +
           " UTC) and no week-number rollover: not trusted");
    }
    return std::nullopt;
  }
  if (checked.Rollovers != 0) {
    ++stats_.Rollovers;
    if (rollovers_++ == 0) {
      Warn("the GPS receiver's date is " + std::to_string(1024 * checked.Rollovers) +
           " weeks early (a week-number rollover): " + ReadableTime(*s.Gps) + " read as " +
           ReadableTime(*checked.Time) + " UTC, by " + ReferenceName(*reference_));
    }
  }
  return checked.Time;
}

std::optional<int32_t> TimingRule::ArrivalJump(const TimedSecond& s, Micros predicted) const {
  if (!arrivals_ || !s.Arrival || !arrivalOffset_) return std::nullopt;
  // Bytes never arrive before they were sent: the least delay of the recent marks is the
  // reference, and a mark later than that by whole seconds, after a silence as long, lost them.
  const Micros late = *s.Arrival - predicted - *arrivalOffset_;
  if (late < kMicrosPerSecond / 2) return 0;
  if (s.Silence + kMicrosPerSecond / 2 < late) return 0;  // no silence that long: late, not lost
  const int64_t k = (late + kMicrosPerSecond / 2) / kMicrosPerSecond;
  if (std::llabs(late - k * kMicrosPerSecond) > kArrivalSlack) return std::nullopt;
  return static_cast<int32_t>(k);
}

void TimingRule::NoteArrival(const TimedSecond& s) {
  if (!s.Arrival || !s.Dated) return;
  offsets_.push_back(*s.Arrival - s.Time);
  if (offsets_.size() > kArrivalMarks) offsets_.pop_front();
  arrivalOffset_ = *std::min_element(offsets_.begin(), offsets_.end());
}

void TimingRule::TellUntrusted(const Pending& p) {
  stats_.UntrustedMessages += p.Agreeing;
  Warn("the GPS time of mark " + std::to_string(p.First) + " (" + ReadableTime(p.FirstTime) +
       " UTC)" +
       (p.Agreeing > 1 ? " and the " + std::to_string(p.Agreeing - 1) + " after it were "
                       : " was ") +
       Seconds(p.Offset) + " off the count from the marks before: not trusted, counted past");
}

void TimingRule::DateMark(TimedSecond& s) {
  if (s.Dated) return;
  DecideMark(s);
  if (s.Source == TimeSource::kTimeMessage && last_.Index >= 0 && last_.Index == s.Index - 1) {
    // The stream's own second check: GPS seconds against the blocks of the second before.
    const int64_t elapsed = (s.Time - last_.Time) / kMicrosPerSecond;
    if (elapsed != stream::DivideRoundEven(last_.Slots, rate_)) ++stats_.SecondErrors;
  }
}

void TimingRule::DecideMark(TimedSecond& s) {
  const TimingAnchor& a = *anchor_;
  if (a.FromHeader) {
    // Counted from the first data block's time.
    s.Dated = true;
    s.Source = a.ComputerClock ? TimeSource::kComputerClock : TimeSource::kHeader;
    if (!lined_) {
      const bool head = !queue_.empty() && queue_.back().Index < 0;
      s.Time = a.Time + (head ? queue_.back().Slots : 0) * Period();
      lined_ = true;
    } else {
      s.Time = *Predicted();
    }
    return;
  }
  if (!lined_) return DateFromAnchor(s);

  Micros p = *Predicted();
  if (tentative_) {
    // The mark after one a silence moved: on time, the silence lost those seconds; late by as
    // much again, the bytes before it had only come late.
    const std::optional<int32_t> again = ArrivalJump(s, p);
    if (again && *again == 0) {
      tentative_.reset();
    } else if (s.Arrival && arrivalOffset_ &&
               std::llabs(*s.Arrival - p + tentativeJump_ * kMicrosPerSecond - *arrivalOffset_) <
                   kArrivalSlack) {
      for (TimedSecond& q : queue_) {
        if (q.Index >= *tentative_) q.Time -= tentativeJump_ * kMicrosPerSecond;
      }
      SyncLast();
      p = *Predicted();
      tentative_.reset();
    } else {
      doubts_.push_back(*tentative_);
      tentative_.reset();
    }
  }
  if (!last_.Sure) doubts_.push_back(s.Index);
  const std::optional<Micros> gps = CheckedGps(s);
  if (gps) s.Gps = gps;  // as it is read: a new time taken later dates it by this
  if (a.ReceiverClock) {
    if (gps) {
      s.Dated = true;
      s.Time = *gps;
      s.Source = TimeSource::kReceiverClock;
    } else {
      Count(s, p);
    }
    return NoteArrival(s);
  }
  if (!gps) {
    // Counted. A live run's silence of whole seconds while the GPS is off lost them.
    const std::optional<int32_t> jump = ArrivalJump(s, p);
    if (jump && *jump > 0) {
      Count(s, p + *jump * kMicrosPerSecond);
      tentative_ = s.Index;
      tentativeJump_ = *jump;
      return;
    }
    if (!jump && arrivals_ && arrivalOffset_ && s.Arrival) doubts_.push_back(s.Index);
    Count(s, p);
    return NoteArrival(s);
  }
  const Micros off = *gps - p;
  if (off == 0) {
    Lock(s, *gps, s.GpsSource);
    return NoteArrival(s);
  }
  if (off % kGpsWeekRollover == 0 && !s.GpsTimeOfDay) {
    // Whole 1,024 weeks off the count: the receiver's week number rolled over.
    ++stats_.Rollovers;
    if (rollovers_++ == 0) {
      Warn("the GPS receiver's date moved by " + std::to_string(off / kGpsWeekRollover * 1024) +
           " weeks at mark " + std::to_string(s.Index) + " (a week-number rollover): " +
           ReadableTime(*gps) + " read as " + ReadableTime(p) + " UTC, by the count");
    }
    Lock(s, p, s.GpsSource);
    return NoteArrival(s);
  }
  if (!doubts_.empty() && std::llabs(off) <= kTrustWindow) {
    // A fault since the last GPS time made the count unsure: it explains the jump.
    LockAfterJump(s, *gps, s.GpsSource);
    return NoteArrival(s);
  }
  if (arrivals_) {
    const std::optional<int32_t> jump = ArrivalJump(s, p);
    if (jump && *jump * kMicrosPerSecond == off) {
      // A silence as long as the jump: the seconds were lost on the line.
      doubts_.push_back(s.Index);
      LockAfterJump(s, *gps, s.GpsSource);
      return NoteArrival(s);
    }
    if (jump && *jump == 0 && std::llabs(off) <= kTrustWindow) {
      // The marks came on time: the count holds, the message is wrong.
      ++stats_.UntrustedMessages;
      Warn("the GPS time " + ReadableTime(*gps) + " UTC of mark " + std::to_string(s.Index) +
           " is " + Seconds(off) + " off the count, whose marks came on time: not trusted, " +
           "counted past");
      Count(s, p);
      return NoteArrival(s);
    }
  }
  // A clean count contradicted: counted past, and a new time only once several time messages
  // in a row agree on it.
  if (pending_ && pending_->Offset == off) {
    ++pending_->Agreeing;
  } else {
    if (pending_) TellUntrusted(*pending_);
    pending_ = Pending{off, 1, s.Index, *gps};
  }
  Count(s, p);
  if (pending_->Agreeing >= kAgreeing) SwitchLine(s, *gps, s.GpsSource);
  NoteArrival(s);
}

void TimingRule::DateFromAnchor(TimedSecond& s) {
  const TimingAnchor& a = *anchor_;
  if (a.Continued) {
    // A live run that goes on from the one before: as if its last mark were a second before.
    if (s.Raw != a.MarkIndex) return;
    lined_ = true;
    lock_ = a.Lock;
    lockIndex_ = s.Index - 1;
    last_ = {s.Index - 1, a.Time - kMicrosPerSecond, 1, a.Sure, std::nullopt, std::nullopt, 0,
             false};
    if (!a.Sure) doubts_.push_back(s.Index);
    DecideMark(s);
    return DateHeadBack(s);
  }
  if (s.Raw != a.MarkIndex) return;  // before the anchor: counted back from it once it comes
  s.Dated = true;
  s.Time = a.Time;
  lined_ = true;
  if (a.ReceiverClock) {
    s.Source = TimeSource::kReceiverClock;
  } else if (a.FirstMarkAlone) {
    // The viewer's count back from a later time message: as good as a count.
    s.Source = TimeSource::kCounted;
  } else {
    s.Source = TimeSource::kTimeMessage;
    s.Lock = lock_ = a.Time;
    lockIndex_ = s.Index;
  }
  NoteArrival(s);
  DateHeadBack(s);
}

void TimingRule::DateHeadBack(const TimedSecond& from) {
  // The marks before it, counted back by the seconds their blocks show (and in a live run, by
  // a silence between their arrivals): where that is unsure, it and every mark before it may
  // be off.
  Micros t = from.Time;
  bool doubt = false;
  const std::optional<Micros> lock =
      from.Source == TimeSource::kTimeMessage ? std::optional<Micros>(from.Time) : from.Lock;
  const TimedSecond* later = &from;
  for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) {
    if (it->Index >= from.Index || it->Dated) continue;
    if (it->Index < 0) {
      it->Doubt = it->Doubt || doubt;
      break;
    }
    if (!it->Sure) doubt = true;
    if (it->Arrival && later->Arrival) {
      const Micros late = *later->Arrival - *it->Arrival - it->Increment * kMicrosPerSecond;
      if (late >= kMicrosPerSecond / 2 && later->Silence + kMicrosPerSecond / 2 >= late) {
        const int64_t k = (late + kMicrosPerSecond / 2) / kMicrosPerSecond;
        if (std::llabs(late - k * kMicrosPerSecond) <= kArrivalSlack) {
          it->Increment += static_cast<int32_t>(k);  // seconds lost in the silence
        } else {
          doubt = true;
        }
      }
    }
    t -= it->Increment * kMicrosPerSecond;
    it->Dated = true;
    it->Time = t;
    it->Source = anchor_->ReceiverClock ? TimeSource::kReceiverClock : TimeSource::kCounted;
    it->Lock = lock;
    it->Doubt = it->Doubt || doubt;
    later = &*it;
  }
  SyncLast();
}

void TimingRule::Lock(TimedSecond& s, Micros time, TimeSource source) {
  s.Dated = true;
  s.Time = time;
  s.Source = source;
  s.Lock = time;
  if (pending_) {
    // The count held: the time messages that contradicted it were wrong.
    TellUntrusted(*pending_);
    pending_.reset();
  }
  if (doubts_.size() >= 2) {
    // Faults that may have lost and gained seconds alike: between the first and the last of
    // them the count is not sure, even where it held in the end.
    for (TimedSecond& q : queue_) {
      if (q.Index >= doubts_.front() && q.Index < doubts_.back()) q.Doubt = true;
    }
  }
  doubts_.clear();
  tentative_.reset();
  lock_ = time;
  lockIndex_ = s.Index;
}

void TimingRule::LockAfterJump(TimedSecond& s, Micros time, TimeSource source) {
  // The seconds since the last fault that made the count unsure are counted back from this GPS
  // time; between the first and the last such fault they may be off either way.
  const int64_t first = doubts_.front(), lastDoubt = doubts_.back();
  Micros t = time;
  for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) {
    if (it->Index < 0) break;
    if (it->Index >= lastDoubt) {
      t -= it->Increment * kMicrosPerSecond;
      it->Time = t;
      it->Source = TimeSource::kCounted;
      it->Lock = time;
    } else if (it->Index >= first) {
      it->Doubt = true;
    } else {
      break;
    }
  }
  SyncLast();
  doubts_.clear();
  offsets_.clear();
  Lock(s, time, source);
}

void TimingRule::SwitchLine(TimedSecond& s, Micros time, TimeSource source) {
  const Pending p = *pending_;
  pending_.reset();
  // From the first mark that told the new time on, the new time; the counted seconds between
  // the last GPS time and it hold the jump somewhere.
  bool flagged = false;
  for (TimedSecond& q : queue_) {
    if (q.Index >= p.First) {
      q.Time += p.Offset;
      if (q.Gps && *q.Gps == q.Time) {
        q.Source = q.GpsSource;
        q.Lock = q.Time;
      } else {
        q.Source = TimeSource::kCounted;
      }
    } else if (q.Index > lockIndex_ && q.Index >= 0) {
      q.Doubt = true;
      flagged = true;
    }
  }
  SyncLast();
  offsets_.clear();
  Warn("the GPS time moved by " + Seconds(p.Offset) + " at mark " + std::to_string(p.First) + " (" +
       ReadableTime(p.FirstTime) + " UTC) with nothing in the stream to explain it: taken " +
       "once " + std::to_string(kAgreeing) + " time messages in a row agreed" +
       (flagged ? "; the seconds since the GPS time before it are flagged questionable" : ""));
  Lock(s, time, source);
}

}  // namespace kuvo::archive
