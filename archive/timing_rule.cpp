// The timing rule of recordings.
#include "archive/timing_rule.h"

#include <algorithm>

#include "stream/block_decoder.h"

namespace kuvo::archive {
namespace {

// A second that runs this long without a mark gives out its blocks as they come, so that
// nothing waits in memory for a mark that may not come.
constexpr int64_t kSpillSeconds = 4;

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
  std::optional<TimeMessage> time;
  if (found_ || !counter_.Decides(block, time) || !time) return;
  const TimingAnchor dated{false, counter_.Marks() - 1, time->Time, counter_.FirstMarkSlot()};
  if (!candidate_) {
    // Only the first mark of a recording can carry a viewer's back-dated block.
    if (dated.MarkIndex == 0) {
      candidate_ = dated;
    } else {
      found_ = dated;
    }
    return;
  }
  const int64_t marks = dated.MarkIndex - candidate_->MarkIndex;
  const bool agree = dated.Time - candidate_->Time == marks * kMicrosPerSecond;
  found_ = marks == 1 || agree ? candidate_ : dated;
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
  if (anchor_) return AnchoredShift(micros);
  held_.push_back({Held::kShift, false, false, raw, micros});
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
  CloseSecond(false);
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
}

void TimingRule::AnchoredBlock(const int32_t* samples, bool secondMark) {
  afterPlaceholder_ = false;
  if (secondMark) CloseSecond(true);
  counter_.Block(secondMark);
  if (secondMark) OpenSecond(counter_.Marks() - 1);
  const int64_t slot = cur_.Slots++;
  if (samples) {
    cur_.GoodSlots.push_back(static_cast<int32_t>(slot));
    for (int32_t c = 0; c < channels_; ++c) cur_.Samples.push_back(samples[c]);
  }
  if (cur_.Slots > kSpillSeconds * rate_) {
    if (!cur_.Dated) {
      // Its time message would have come long ago: the mark is counted.
      counter_.Close();
      cur_.Dated = true;
      cur_.Time = havePrevious_ ? previousTime_ + kMicrosPerSecond : anchor_->Time;
      cur_.Source = TimeSource::kCounted;
    }
    cur_.Spilled = true;
    Emit(true);
  }
}

void TimingRule::AnchoredGps(const GpsBlock& block) {
  afterPlaceholder_ = block.Placeholder;
  std::optional<TimeMessage> time;
  if (!counter_.Decides(block, time) || !time) return;
  cur_.Satellites = time->Satellites;
  if (cur_.Dated || anchor_->FromHeader) return;
  cur_.Dated = true;
  cur_.Time = time->Time;
  cur_.Source = TimeSource::kTimeMessage;
}

void TimingRule::AnchoredShift(int32_t micros) {
  // The shift block behind the placeholder stands in with it; it was never measured.
  if (!afterPlaceholder_ && !cur_.ShiftMicros) cur_.ShiftMicros = micros;
  afterPlaceholder_ = false;
}

void TimingRule::CloseSecond(bool byMark) {
  counter_.Close();
  if (!cur_.Dated) {
    cur_.Dated = true;
    cur_.Time = havePrevious_ ? previousTime_ + kMicrosPerSecond : anchor_->Time;
    cur_.Source = TimeSource::kCounted;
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

  Emit(questionable);
  if (cur_.ShiftMicros || cur_.Satellites) {
    const Micros at = head ? cur_.Time + cur_.Slots * Period() - kMicrosPerSecond : cur_.Time;
    out_.Health({at, cur_.ShiftMicros, cur_.Satellites, {cur_.Source, questionable}});
  }
  if (!head) {
    havePrevious_ = true;
    previousTime_ = cur_.Time;
    previousSlots_ = cur_.Slots;
  }
}

void TimingRule::Emit(bool questionable) {
  const SampleTiming timing{cur_.Source, questionable};
  for (size_t i = 0; i < cur_.GoodSlots.size(); ++i) {
    out_.Block({cur_.Time + cur_.GoodSlots[i] * Period(),
                &cur_.Samples[i * static_cast<size_t>(channels_)], timing});
  }
  cur_.GoodSlots.clear();
  cur_.Samples.clear();
}

}  // namespace kuvo::archive
