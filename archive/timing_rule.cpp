// The timing rule of recordings.
#include "archive/timing_rule.h"

#include <algorithm>

#include "stream/block_decoder.h"

namespace kuvo::archive {
namespace {

// A second that runs this long without a mark gives out its blocks as they come, so that
// nothing waits in memory for a mark that may not come.
constexpr int64_t kSpillSeconds = 4;
// A time message further than this from the count is not believed until the next one confirms
// it: lost data explains minutes, not a receiver's wrong year.
constexpr Micros kTrustWindow = 3600 * kMicrosPerSecond;
constexpr size_t kMostWarnings = 10;
// A real mark comes with its GPS block right behind it (while the GPS is on): a mark far too
// early that no GPS block follows within these blocks is a data block's lead byte gone wrong.
constexpr size_t kMarkProofBlocks = 3;
// What a converter holds of counted seconds until a GPS time tells whether the count held.
constexpr int64_t kLookAheadSeconds = 3600;

}  // namespace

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
  // One time message may be wrong (a receiver's glitch, a viewer's back-dated block at the head
  // of a recording): it counts once the next one agrees with it, counting marks (lost data may
  // take seconds away from the count, never hours).
  if (candidate_) {
    const int64_t marks = dated.MarkIndex - candidate_->MarkIndex;
    const Micros off = dated.Time - candidate_->Time - marks * kMicrosPerSecond;
    if (off >= 0 && off <= kTrustWindow) {
      found_ = candidate_;
      found_->FirstMarkAlone = candidate_->MarkIndex == 0 && !secondMarkGps_;
      return;
    }
  }
  candidate_ = dated;
}

TimingAnchor HeaderAnchor(Micros start, int64_t firstMarkSlot) {
  return TimingAnchor{true, 0, start, firstMarkSlot};
}

void TimingRule::Parameters(const RecordingParameters& p) {
  channels_ = p.ChannelCount;
  rate_ = p.SampleRate;
  headerStart_ = p.Header.StartTime();
  if (anchor_ && counter_.Slots() == 0) SetAnchor(*anchor_);  // dated with the rate now known
}

void TimingRule::SetAnchor(const TimingAnchor& anchor) {
  anchor_ = anchor;
  if (anchor.ReceiverClock) {
    Warn(
        "no time message with a GPS fix (fix mode, satellites, GPS-UTC offset flag): dated by "
        "the GPS receiver's own clock, timing quality 0");
  }
  cur_ = Second{};
  // The blocks before the first mark: dated back from it, or from the header's start time.
  cur_.Dated = true;
  if (anchor.FromHeader) {
    cur_.Time = anchor.Time;
    cur_.Source = TimeSource::kHeader;
  } else {
    const int64_t before = std::max<int64_t>(anchor.FirstMarkSlot, 0);
    cur_.Time = anchor.Time - anchor.MarkIndex * kMicrosPerSecond - before * Period();
    cur_.Source = TimeSource::kCounted;
  }
}

void TimingRule::DataBlock(const int32_t* samples, bool secondMark) {
  if (anchor_) return AnchoredBlock(samples, secondMark);
  finder_.DataBlock(samples, secondMark);
  held_.push_back({Held::kBlock, samples != nullptr, secondMark});
  if (samples) heldSamples_.insert(heldSamples_.end(), samples, samples + channels_);
}

void TimingRule::Gps(const GpsBlock& block) {
  if (anchor_) return AnchoredGps(block);
  held_.push_back({Held::kGps, false, false, static_cast<int32_t>(heldTexts_.size())});
  heldTexts_.emplace_back(block.Text);
  finder_.Gps(block);
  if (finder_.Found()) {
    SetAnchor(*finder_.Found());
    Replay();
  }
}

void TimingRule::Shift(int32_t raw, int32_t micros) {
  if (!suspect_.empty()) ResolveSuspect(true);  // a shift block comes behind a real mark
  if (anchor_) return AnchoredShift(micros);
  held_.push_back({Held::kShift, false, false, raw, micros});
}

void TimingRule::Skipped(uint8_t /*b*/) {
  if (!anchor_) return held_.push_back({Held::kSkipped, false, false});
  if (!suspect_.empty()) return suspect_.push_back({false, false, {}, true});
  // The bytes lie between the last block and the next: the next block's slot.
  const auto slot = static_cast<int32_t>(cur_.Slots);
  if (cur_.Faults.empty() || cur_.Faults.back() != slot) cur_.Faults.push_back(slot);
}

void TimingRule::Warn(std::string text) {
  if (warnings_.size() < kMostWarnings) warnings_.push_back(std::move(text));
}

void TimingRule::Replay() {
  std::vector<Held> held;
  std::vector<int32_t> samples;
  std::vector<std::string> texts;
  held.swap(held_);
  samples.swap(heldSamples_);
  texts.swap(heldTexts_);
  size_t next = 0;
  for (const Held& h : held) {
    switch (h.What) {
      case Held::kBlock:
        AnchoredBlock(h.Good ? &samples[next] : nullptr, h.Mark);
        if (h.Good) next += static_cast<size_t>(channels_);
        break;
      case Held::kGps:
        AnchoredGps(ReadGpsBlock(texts[static_cast<size_t>(h.A)]));
        break;
      case Held::kShift:
        AnchoredShift(h.B);
        break;
      case Held::kSkipped:
        Skipped(0);
        break;
    }
  }
}

bool TimingRule::Finish() {
  if (!anchor_) {
    if (finder_.Best()) {
      SetAnchor(*finder_.Best());
    } else if (headerStart_) {
      SetAnchor(HeaderAnchor(*headerStart_, finder_.FirstMarkSlot()));
    } else {
      return false;
    }
    Replay();
  }
  if (!suspect_.empty()) ResolveSuspect(false);
  CloseSecond(false);
  if (haveDone_) Settle(std::nullopt);
  Release(false);
  return true;
}

void TimingRule::OpenSecond(int64_t index) {
  Second next;
  next.Index = index;
  next.GoodSlots.swap(cur_.GoodSlots);  // keeps the buffers' capacity
  next.Samples.swap(cur_.Samples);
  next.GoodSlots.clear();
  next.Samples.clear();
  cur_ = std::move(next);
  const TimingAnchor& a = *anchor_;
  if (a.FromHeader) {
    const int64_t before = std::max<int64_t>(a.FirstMarkSlot, 0);
    cur_.Dated = true;
    cur_.Time = a.Time + before * Period() + index * kMicrosPerSecond;
    cur_.Source = TimeSource::kHeader;
  } else if (index < a.MarkIndex) {
    cur_.Dated = true;
    cur_.Time = a.Time - (a.MarkIndex - index) * kMicrosPerSecond;
    cur_.Source = TimeSource::kCounted;
  }
  if (cur_.Dated && haveDone_) Settle(std::nullopt);
}

void TimingRule::AnchoredBlock(const int32_t* samples, bool secondMark) {
  if (!suspect_.empty() || (secondMark && TooEarly())) {
    suspect_.push_back({samples != nullptr, secondMark, {}});
    if (samples) suspect_.back().Values.assign(samples, samples + channels_);
    // The next mark, or blocks enough without a GPS block: the suspect was no mark.
    if (suspect_.size() > kMarkProofBlocks || (suspect_.size() > 1 && secondMark)) {
      ResolveSuspect(false);
    }
    return;
  }
  TakeBlock(samples, secondMark);
}

bool TimingRule::TooEarly() const {
  return markGps_ && cur_.Index >= 0 && cur_.Slots < rate_ / 2;
}

void TimingRule::ResolveSuspect(bool mark) {
  std::vector<Suspect> blocks;
  blocks.swap(suspect_);
  if (!mark) {
    ++stats_.FalseMarks;
    Warn("a mark after only " + std::to_string(cur_.Slots) +
         " blocks, without a GPS block behind it, is taken as a damaged data block");
  }
  TakeBlock(blocks[0].Good ? blocks[0].Values.data() : nullptr, mark);
  // The blocks behind it are read as any others: a mark among them may be suspect in turn.
  for (size_t i = 1; i < blocks.size(); ++i) {
    const Suspect& b = blocks[i];
    if (b.Skipped) {
      Skipped(0);
    } else {
      AnchoredBlock(b.Good ? b.Values.data() : nullptr, b.Mark);
    }
  }
}

void TimingRule::TakeBlock(const int32_t* samples, bool secondMark) {
  afterPlaceholder_ = false;
  if (secondMark) CloseSecond(true);
  counter_.Block(secondMark);
  if (secondMark) OpenSecond(counter_.Marks() - 1);
  const int64_t slot = cur_.Slots++;
  if (samples) {
    cur_.GoodSlots.push_back(static_cast<int32_t>(slot));
    for (int32_t c = 0; c < channels_; ++c) cur_.Samples.push_back(samples[c]);
  } else if (cur_.Faults.empty() || cur_.Faults.back() != slot) {
    cur_.Faults.push_back(static_cast<int32_t>(slot));
  }
  if (cur_.Slots > kSpillSeconds * rate_) {
    if (!cur_.Dated) {
      // Its time message would have come long ago: the mark is counted.
      counter_.Close();
      cur_.Dated = true;
      cur_.Time = CountedTime();
      cur_.Source = TimeSource::kCounted;
    }
    if (haveDone_) Settle(std::nullopt);
    cur_.Spilled = true;
    Emit(cur_, true);
  }
}

void TimingRule::AnchoredGps(const GpsBlock& block) {
  if (!suspect_.empty()) ResolveSuspect(true);
  afterPlaceholder_ = block.Placeholder;
  const bool believed = block.Time && (block.Time->Fix || anchor_->ReceiverClock);
  if (block.Time && block.Time->Fix) utcOffset_ = block.Time->UtcOffset;
  std::optional<TimeMessage> time;
  if (!counter_.Decides(block, time)) {
    // A second GPS block before the next mark: the second after this one passed too. Before
    // the first mark: the time of the second those blocks belong to (a file that begins after
    // its second's mark).
    if (believed && block.Complete) cur_.LaterTime = block.Time->Time;
    return;
  }
  cur_.Decided = true;
  if (time) cur_.Satellites = time->Satellites;
  // A viewer writes its back-dated block with a stand-in shift block behind it.
  if (cur_.Index == 0 && anchor_->FirstMarkAlone) afterPlaceholder_ = true;
  if (cur_.Dated || anchor_->FromHeader) return;
  if (believed) {
    const TimeSource source = anchor_->ReceiverClock ? TimeSource::kReceiverClock
                              : cur_.Index == 0 && anchor_->FirstMarkAlone
                                  ? TimeSource::kCounted
                                  : TimeSource::kTimeMessage;
    return DateByGps(time->Time, source);
  }
  if (block.GpsTimeOfDay && utcOffset_ && havePrevious_) {
    // The GPS time of day less the offset is the UTC time of day; the day is the count's.
    const Micros expected = CountedTime();
    const int64_t tod =
        ((*block.GpsTimeOfDay - *utcOffset_) % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
    Micros t = expected - (expected % kMicrosPerDay + kMicrosPerDay) % kMicrosPerDay +
               tod * kMicrosPerSecond;
    if (t - expected > kMicrosPerDay / 2) t -= kMicrosPerDay;
    if (expected - t > kMicrosPerDay / 2) t += kMicrosPerDay;
    DateByGps(t, TimeSource::kGpsTimeOfDay);
  }
}

Micros TimingRule::CountedTime() const {
  if (!havePrevious_) return anchor_->Time;
  if (previousLater_) return *previousLater_ + kMicrosPerSecond;
  return previousTime_ + previousSeconds_ * kMicrosPerSecond;
}

void TimingRule::DateByGps(Micros time, TimeSource source) {
  if (havePrevious_ && source != TimeSource::kReceiverClock) {
    const Micros off = time - CountedTime();
    const bool confirms =
        rejected_ && time - *rejected_ == (cur_.Index - rejectedIndex_) * kMicrosPerSecond;
    if ((off > kTrustWindow || -off > kTrustWindow) && !confirms) {
      Warn("the GPS time " + ReadableTime(time) + " UTC of mark " + std::to_string(cur_.Index) +
           " is " + std::to_string(off / kMicrosPerSecond) +
           " s off the count from the marks before: not trusted, counted past");
      rejected_ = time;
      rejectedIndex_ = cur_.Index;
      cur_.Doubtful = true;
      return;
    }
  }
  rejected_.reset();
  const bool offTheCount = havePrevious_ && time != CountedTime();
  const bool gpsTime = source == TimeSource::kTimeMessage || source == TimeSource::kGpsTimeOfDay;
  cur_.Dated = true;
  cur_.Time = time;
  cur_.Source = source;
  if (haveDone_) Settle(gpsTime ? std::optional<Micros>(time) : std::nullopt);
  if (gpsTime && !holdTimes_.empty()) {
    Release(offTheCount && previousSource_ == TimeSource::kCounted);
  }
}

void TimingRule::AnchoredShift(int32_t micros) {
  // The shift block behind the placeholder stands in with it; it was never measured.
  if (!afterPlaceholder_ && !cur_.ShiftMicros) cur_.ShiftMicros = micros;
  if (!afterPlaceholder_) ++cur_.ShiftBlocks;
  afterPlaceholder_ = false;
}

void TimingRule::CloseSecond(bool byMark) {
  counter_.Close();
  if (!cur_.Dated) {
    cur_.Dated = true;
    cur_.Time = CountedTime();
    cur_.Source = TimeSource::kCounted;
    if (haveDone_) Settle(std::nullopt);
  }
  const bool head = cur_.Index < 0;
  if (head && cur_.Slots == 0) return;  // the recording begins with a mark

  // A second closed by the next mark holds exactly one second of blocks; the last one of the
  // recording may hold less.
  const bool questionable =
      cur_.Spilled || (byMark && !head ? cur_.Slots != rate_ : cur_.Slots > rate_);
  ++stats_.Seconds;
  if (cur_.Source == TimeSource::kTimeMessage) ++stats_.TimeMessageSeconds;
  if (cur_.Source == TimeSource::kCounted) ++stats_.CountedSeconds;
  if (questionable) ++stats_.QuestionableSeconds;
  if (byMark && !head && cur_.Slots % rate_ != 0) ++stats_.SampleCountErrors;
  if (!head && havePrevious_ && cur_.Source == TimeSource::kTimeMessage) {
    // The stream's own second check, on dated marks: GPS seconds against blocks.
    const int64_t elapsed = (cur_.Time - previousTime_) / kMicrosPerSecond;
    if (elapsed != stream::DivideRoundEven(previousSlots_, rate_)) ++stats_.SecondErrors;
  }

  if (cur_.ShiftMicros || cur_.Satellites) {
    const Micros at = head ? cur_.Time + cur_.Slots * Period() - kMicrosPerSecond : cur_.Time;
    out_.Health({at, cur_.ShiftMicros, cur_.Satellites, {cur_.Source, questionable}});
  }
  if (!head) {
    havePrevious_ = true;
    previousTime_ = cur_.Time;
    previousSlots_ = cur_.Slots;
    previousSeconds_ = std::max<int32_t>(1, cur_.ShiftBlocks);
    previousLater_ = cur_.LaterTime;
    previousSource_ = cur_.Source;
  }
  if (!head) markGps_ = cur_.Decided;
  cur_.ClosedByMark = byMark;
  std::swap(done_, cur_);
  haveDone_ = true;
}

void TimingRule::Settle(std::optional<Micros> nextMark) {
  haveDone_ = false;
  Second& s = done_;
  const Micros period = Period();
  const bool head = s.Index < 0;
  if (s.Spilled || s.Doubtful) return Emit(s, true);
  if (head) {
    // Dated back from the first mark: exactly so when that mark's own GPS time dates it, and
    // by a time message of their own when one came before them and agrees.
    if (nextMark) {
      s.Time = *nextMark - s.Slots * period;
      if (s.LaterTime && *s.LaterTime + kMicrosPerSecond == *nextMark && s.Slots < rate_) {
        s.Source = TimeSource::kTimeMessage;
      }
    }
    return Emit(s, s.Slots > rate_);
  }
  if (!s.ClosedByMark) return Emit(s, s.Slots > rate_);  // the recording's last second
  if (s.Slots == rate_ || (nextMark && *nextMark - s.Time == s.Slots * period)) {
    return Emit(s, false);
  }
  if (!nextMark || s.Faults.empty() || *nextMark <= s.Time) return Emit(s, true);

  // Blocks were lost or gained at the faults: before the first one the mark's count holds,
  // after the last one the next mark's, and between two faults neither is sure.
  // A fault's slot is a bad block's own, or the slot after skipped bytes.
  const int64_t before = s.Faults.front(), after = s.Faults.back();
  const Micros back = *nextMark - s.Slots * period;  // slot k back from the next mark: back + k P
  if (back + after * period <= s.Time + (before - 1) * period) return Emit(s, true);
  for (size_t i = 0; i < s.GoodSlots.size(); ++i) {
    const int64_t k = s.GoodSlots[i];
    const bool behind = k >= after;
    const bool unsure = k >= before && !behind;
    out_.Block({behind ? back + k * period : s.Time + k * period,
                &s.Samples[i * static_cast<size_t>(channels_)],
                {s.Source, unsure}});
  }
  s.GoodSlots.clear();
  s.Samples.clear();
}

void TimingRule::Put(const TimedBlock& block) {
  if (!lookAhead_ || (block.Timing.Source != TimeSource::kCounted && holdTimes_.empty())) {
    return out_.Block(block);
  }
  holdTimes_.push_back(block.Time);
  holdTimings_.push_back(block.Timing);
  holdSamples_.insert(holdSamples_.end(), block.Samples, block.Samples + channels_);
  if (static_cast<int64_t>(holdTimes_.size()) > kLookAheadSeconds * rate_) Release(false);
}

void TimingRule::Release(bool contradicted) {
  for (size_t i = 0; i < holdTimes_.size(); ++i) {
    SampleTiming timing = holdTimings_[i];
    // Counted seconds that the next GPS time contradicts: which of them lost the time is not
    // known, so none is trusted.
    if (contradicted && timing.Source == TimeSource::kCounted) timing.Questionable = true;
    out_.Block({holdTimes_[i], &holdSamples_[i * static_cast<size_t>(channels_)], timing});
  }
  holdTimes_.clear();
  holdTimings_.clear();
  holdSamples_.clear();
}

void TimingRule::Emit(Second& s, bool questionable) {
  const SampleTiming timing{s.Source, questionable};
  for (size_t i = 0; i < s.GoodSlots.size(); ++i) {
    Put({s.Time + s.GoodSlots[i] * Period(), &s.Samples[i * static_cast<size_t>(channels_)],
         timing});
  }
  s.GoodSlots.clear();
  s.Samples.clear();
}

}  // namespace kuvo::archive
