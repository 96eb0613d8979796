// The timing rule of recordings: the stream framed into seconds, held until their time is
// decided, and given out with their flags. How a mark's time is decided is in time_line.cpp.
#include "archive/timing_rule.h"

#include <algorithm>

#include "stream/block_decoder.h"

namespace kuvo::archive {
namespace {

// A second that runs this long without a mark gives out its blocks as they come, so that
// nothing waits in memory for a mark that may not come.
constexpr int64_t kSpillSeconds = 4;
constexpr size_t kMostWarnings = 20;
// A real mark comes with its GPS block or its shift block right behind it: a mark where none
// belongs that neither follows within these blocks is a data block's lead byte gone wrong.
constexpr size_t kMarkProofBlocks = 3;

// Blocks a second may lack or have too many (lost whole, or gained) and still count as one.
int64_t Tolerance(int32_t rate) {
  return std::max<int64_t>(2, rate / 50);
}

int64_t CeilDiv(int64_t a, int64_t b) {
  return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

}  // namespace

TimingRule::~TimingRule() = default;

void TimingRule::Parameters(const RecordingParameters& p) {
  channels_ = p.ChannelCount;
  rate_ = p.SampleRate;
  headerStart_ = p.Header.StartTime();
  if (anchor_ && counter_.Slots() == 0) {
    // Dated with the rate now known; a time message that came before the first block stays.
    const std::optional<Micros> later = cur_.LaterTime;
    SetAnchor(*anchor_);
    cur_.LaterTime = later;
  }
}

void TimingRule::SetAnchor(const TimingAnchor& anchor) {
  anchor_ = anchor;
  if (anchor.ReceiverClock && counter_.Slots() == 0 && warnings_.empty()) {
    Warn(
        "no time message with a GPS fix (fix mode, satellites, GPS-UTC offset flag): dated by "
        "the GPS receiver's own clock, timing quality 0");
  }
  cur_ = TimedSecond{};
  // The blocks before the first mark: dated back from it, or forward from the header's start.
  if (anchor.FromHeader) {
    cur_.Dated = true;
    cur_.Time = anchor.Time;
    cur_.Source = anchor.ComputerClock ? TimeSource::kComputerClock : TimeSource::kHeader;
  }
}

void TimingRule::SetReference(const std::optional<DateReference>& reference) {
  reference_ = reference;
  finder_.SetReference(reference);
}

void TimingRule::Arrived(Micros now) {
  arrivals_ = true;
  if (!anchor_) {
    held_.push_back({Held::kArrival, false, false, now});
    return;
  }
  if (arrival_) silence_ = std::max(silence_, now - *arrival_);
  arrival_ = now;
}

void TimingRule::DataBlock(const int32_t* samples, bool secondMark) {
  if (anchor_) return AnchoredBlock(samples, secondMark);
  finder_.DataBlock(samples, secondMark);
  held_.push_back({Held::kBlock, samples != nullptr, secondMark});
  if (samples) heldSamples_.insert(heldSamples_.end(), samples, samples + channels_);
}

void TimingRule::DataBlocks(const int32_t* samples, int32_t blocks, int32_t channels) {
  if (!anchor_ || !runs_ || channels != channels_) {
    return RecordingEvents::DataBlocks(samples, blocks, channels);
  }
  const auto at = [&](int32_t i) { return samples + static_cast<ptrdiff_t>(i) * channels; };
  int32_t i = 0;
  // The blocks behind a suspect mark are screened one by one until it is resolved.
  for (; i < blocks && !suspect_.empty(); ++i) AnchoredBlock(at(i), false);
  while (i < blocks) {
    // Up to a second too long without a mark, whose blocks go out one by one as they come.
    const int64_t room = kSpillSeconds * rate_ - cur_.Slots;
    if (room <= 0) {
      TakeBlock(at(i), false, -1);
      ++i;
      continue;
    }
    const auto n = static_cast<int32_t>(std::min<int64_t>(blocks - i, room));
    TakeRun(at(i), n);
    i += n;
  }
}

void TimingRule::TakeRun(const int32_t* samples, int32_t blocks) {
  afterPlaceholder_ = false;
  counter_.Blocks(blocks);
  const auto first = static_cast<int32_t>(cur_.Slots);
  cur_.Slots += blocks;
  cur_.AddGood(first, blocks);
  cur_.Samples.insert(cur_.Samples.end(), samples,
                      samples + static_cast<ptrdiff_t>(blocks) * channels_);
}

void TimingRule::Gps(const GpsBlock& block) {
  if (anchor_) return AnchoredGps(block);
  held_.push_back({Held::kGps, false, false, static_cast<int64_t>(heldTexts_.size())});
  heldTexts_.emplace_back(block.Text);
  finder_.Gps(block);
  if (finder_.Found()) {
    SetAnchor(*finder_.Found());
    Replay();
  }
}

void TimingRule::Shift(int32_t raw, int32_t micros) {
  if (!anchor_) return held_.push_back({Held::kShift, false, false, raw, micros});
  if (!suspect_.empty()) ResolveSuspect(true);  // a shift block comes behind a real mark
  AnchoredShift(micros);
}

void TimingRule::Skipped(uint8_t /*b*/) {
  if (!anchor_) return held_.push_back({Held::kSkipped, false, false});
  if (!suspect_.empty()) {
    if (suspect_.back().Skipped > 0) {
      ++suspect_.back().Skipped;
    } else {
      suspect_.push_back({false, false, {}, 1, -1});
    }
    return;
  }
  AnchoredSkipped();
}

void TimingRule::AnchoredSkipped() {
  // The bytes lie between the last block and the next: the next block's slot.
  AddFault(static_cast<int32_t>(cur_.Slots), 1, false);
}

void TimingRule::AddFault(int32_t slot, int32_t skipped, bool bad) {
  if (!cur_.Faults.empty() && cur_.Faults.back().Slot == slot) {
    cur_.Faults.back().SkippedBytes += skipped;
    cur_.Faults.back().BadBlock = cur_.Faults.back().BadBlock || bad;
    return;
  }
  cur_.Faults.push_back({slot, skipped, bad});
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
        Shift(static_cast<int32_t>(h.A), static_cast<int32_t>(h.B));
        break;
      case Held::kSkipped:
        Skipped(0);
        break;
      case Held::kArrival:
        Arrived(h.A);
        break;
    }
  }
}

bool TimingRule::Finish() {
  if (finished_) return true;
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
  finished_ = true;
  if (!suspect_.empty()) ResolveSuspect(false);
  CloseSecond(false);
  if (!lined_) {
    // The mark the anchor names never came as the finder saw it: the head is dated by counting
    // marks from it, as well as that goes.
    for (TimedSecond& s : queue_) {
      if (s.Index < 0 || s.Dated) continue;
      s.Dated = true;
      s.Time = anchor_->Time + (s.Raw - anchor_->MarkIndex) * kMicrosPerSecond;
      s.Source = TimeSource::kCounted;
      s.Doubt = true;
    }
    lined_ = true;
  }
  Advance(true);
  return true;
}

void TimingRule::OpenSecond() {
  TimedSecond next;
  next.Index = counter_.Marks() - 1;
  next.Good.swap(cur_.Good);  // keeps the buffers' capacity
  next.Samples.swap(cur_.Samples);
  next.Good.clear();
  next.Samples.clear();
  next.Arrival = arrival_;
  next.Silence = silence_;
  silence_ = 0;
  cur_ = std::move(next);
}

void TimingRule::AnchoredBlock(const int32_t* samples, bool secondMark) {
  Suspect block{samples != nullptr, secondMark, {}, 0, secondMark ? rawMarks_++ : -1};
  if (samples) block.Values.assign(samples, samples + channels_);
  Screen(block);
}

void TimingRule::Screen(const Suspect& block) {
  if (block.Skipped > 0) {
    for (int32_t n = 0; n < block.Skipped; ++n) Skipped(0);
    return;
  }
  if (!suspect_.empty() || (block.Mark && OutOfPlace())) {
    suspect_.push_back(block);
    // The next mark, or blocks enough without a GPS or shift block: the suspect was no mark.
    if (suspect_.size() > kMarkProofBlocks || (suspect_.size() > 1 && block.Mark)) {
      ResolveSuspect(false);
    }
    return;
  }
  TakeBlock(block.Good ? block.Values.data() : nullptr, block.Mark, block.Raw);
}

bool TimingRule::OutOfPlace() const {
  // A mark comes a whole second of blocks after the one before, give or take a few lost whole.
  if (cur_.Index < 0) return false;
  const int64_t tolerance = Tolerance(rate_);
  const int64_t over = cur_.Slots % rate_;
  return cur_.Slots < rate_ - tolerance || std::min(over, rate_ - over) > tolerance;
}

void TimingRule::ResolveSuspect(bool mark) {
  std::vector<Suspect> blocks;
  blocks.swap(suspect_);
  if (!mark) {
    ++stats_.FalseMarks;
    Warn("a mark after " + std::to_string(cur_.Slots) +
         " blocks, without a GPS or shift block behind it, is taken as a damaged data block");
  }
  TakeBlock(blocks[0].Good ? blocks[0].Values.data() : nullptr, mark, blocks[0].Raw);
  // The blocks behind it are read as any others: a mark among them may be suspect in turn.
  for (size_t i = 1; i < blocks.size(); ++i) Screen(blocks[i]);
}

void TimingRule::TakeBlock(const int32_t* samples, bool secondMark, int64_t raw) {
  afterPlaceholder_ = false;
  if (secondMark) {
    CloseSecond(true);
    counter_.Block(true);
    OpenSecond();
    cur_.Raw = raw;
    // Its time does not wait for a GPS block when the header's clock dates it.
    if (anchor_->FromHeader) DateMark(cur_);
    Advance();
  } else {
    counter_.Block(false);
  }
  const int64_t slot = cur_.Slots++;
  if (samples) {
    cur_.AddGood(static_cast<int32_t>(slot), 1);
    for (int32_t c = 0; c < channels_; ++c) cur_.Samples.push_back(samples[c]);
  } else {
    AddFault(static_cast<int32_t>(slot), 0, true);
  }
  if (cur_.Slots > kSpillSeconds * rate_) {
    if (!cur_.Dated) {
      // Its time message would have come long ago: the mark is counted (the blocks before the
      // first mark, by the anchor's count).
      counter_.Close();
      if (cur_.Index >= 0) DateMark(cur_);
      if (!cur_.Dated) {
        // Before the anchor's mark came: by its count of marks, flagged.
        cur_.Dated = true;
        cur_.Time = cur_.Index < 0
                        ? anchor_->Time - anchor_->MarkIndex * kMicrosPerSecond -
                              std::max<int64_t>(anchor_->FirstMarkSlot, 0) * Period()
                        : anchor_->Time + (cur_.Raw - anchor_->MarkIndex) * kMicrosPerSecond;
        cur_.Source = TimeSource::kCounted;
        cur_.Doubt = true;
      }
    }
    cur_.Spilled = true;
    Advance(true);
    Settle(cur_, std::nullopt);
  }
}

void TimingRule::AnchoredGps(const GpsBlock& block) {
  if (!suspect_.empty()) ResolveSuspect(true);
  afterPlaceholder_ = block.Placeholder;
  if (block.Time && block.Time->Fix) utcOffset_ = block.Time->UtcOffset;
  const bool believed = block.Time && (block.Time->Fix || anchor_->ReceiverClock);
  std::optional<TimeMessage> time;
  if (!counter_.Decides(block, time)) {
    // A second GPS block before the next mark: the second after this one passed too. Before
    // the first mark: the time of the second those blocks belong to (a file that begins after
    // its second's mark).
    if (believed && block.Complete) {
      const CheckedDate checked = anchor_->ReceiverClock ? CheckedDate{block.Time->Time, 0}
                                                         : CheckDate(block.Time->Time, reference_);
      if (checked.Time) cur_.LaterTime = *checked.Time;
    }
    return;
  }
  cur_.Decided = true;
  // A viewer writes its back-dated block with a stand-in shift block behind it; neither is the
  // receiver's or the recorder's report of that second.
  const bool backDated = cur_.Index == 0 && anchor_->FirstMarkAlone;
  if (backDated) {
    afterPlaceholder_ = true;
  } else {
    if (time) cur_.Satellites = time->Satellites;
    if (block.Temperature) cur_.Temperature = block.Temperature;
    if (believed) {
      cur_.Gps = time->Time;
      cur_.GpsSource =
          anchor_->ReceiverClock ? TimeSource::kReceiverClock : TimeSource::kTimeMessage;
      cur_.Leap = time->LeapSecond;
    } else if (!block.Time && block.GpsTimeOfDay && block.Fix && utcOffset_) {
      // No time message at all: the PV message's GPS time of day, less the offset, is the UTC
      // time of day (the day is the count's). A time message without a fix says the receiver
      // has none: its PV time is no better.
      cur_.GpsTimeOfDay =
          ((*block.GpsTimeOfDay - *utcOffset_) % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
      cur_.GpsSource = TimeSource::kGpsTimeOfDay;
    }
  }
  if (!cur_.Dated && cur_.Index >= 0) DateMark(cur_);
  Advance();
}

void TimingRule::AnchoredShift(int32_t micros) {
  // The shift block behind the placeholder stands in with it; it was never measured.
  if (!afterPlaceholder_ && !cur_.ShiftMicros) cur_.ShiftMicros = micros;
  if (!afterPlaceholder_) ++cur_.ShiftBlocks;
  afterPlaceholder_ = false;
}

void TimingRule::CloseSecond(bool byMark) {
  counter_.Close();
  const bool head = cur_.Index < 0;
  if (head && cur_.Slots == 0) {
    // The recording begins with a mark: there are no blocks before it.
    return;
  }
  if (!head && !cur_.Dated) DateMark(cur_);
  cur_.ClosedByMark = byMark;
  cur_.Closed = true;
  ++stats_.Seconds;
  if (byMark && !head && cur_.Slots % rate_ != 0) ++stats_.SampleCountErrors;
  if (!head) {
    Increment(cur_);
    last_ = {cur_.Index,     cur_.Time,
             cur_.Increment, cur_.Sure,
             cur_.LaterTime, cur_.Arrival,
             cur_.Slots,     cur_.Leap && cur_.Source == TimeSource::kTimeMessage};
  }
  queue_.push_back(std::move(cur_));
  cur_ = TimedSecond{};
  cur_.Index = -2;  // between seconds: nothing open
}

void TimingRule::Increment(TimedSecond& s) const {
  s.Increment = 1;
  s.Sure = true;
  if (!s.ClosedByMark) return;
  if (s.LaterTime && s.Dated) {
    // A time message of the second after the mark's own: the next mark is a second after it.
    const Micros to = *s.LaterTime + kMicrosPerSecond - s.Time;
    if (to >= kMicrosPerSecond && to % kMicrosPerSecond == 0) {
      s.Increment = static_cast<int32_t>(to / kMicrosPerSecond);
      return;
    }
  }
  // The seconds the blocks allow, with what may have been lost or gained at the faults and a
  // few blocks lost whole without a trace.
  const int64_t b = s.Slots, tolerance = Tolerance(rate_);
  const int64_t loss = LossCapacity(s, 4 * channels_), gain = GainCapacity(s);
  const int64_t least = std::max<int64_t>(1, CeilDiv(b - gain - tolerance, rate_));
  const int64_t most = (b + loss + tolerance) / rate_;
  const int64_t shifts = s.ShiftBlocks;
  const int64_t over = b % rate_;
  const bool whole = b >= rate_ - tolerance && std::min(over, rate_ - over) <= tolerance;
  if (shifts > most && whole && loss < rate_) {
    // A shift block a second: the blocks of whole seconds were lost, their shift blocks came.
    s.Increment = static_cast<int32_t>(shifts);
  } else if (least > most) {
    // No whole number of seconds: a mark out of place that was taken all the same.
    s.Increment =
        static_cast<int32_t>(std::max<int64_t>({1, shifts, stream::DivideRoundEven(b, rate_)}));
    s.Sure = false;
  } else {
    s.Increment = static_cast<int32_t>(std::clamp<int64_t>(std::max(shifts, least), least, most));
    s.Sure = least == most;
  }
}

}  // namespace kuvo::archive
