// Telling a recorder that starts again from noise on its line.
#include "stream/restart_watch.h"

#include "stream/received_header.h"
#include "stream/stream_reader.h"

namespace kuvo::stream {
namespace {

bool IsDataLead(uint8_t b) {
  return b == kDataLead || b == kSecondMarkLead || b == kDataLeadAlt;
}

}  // namespace

bool RecorderHeader(std::string_view header) {
  const ReceivedHeader h = ReadReceivedHeader(header);
  if (h.Overlong || !h.ChannelCount || !h.SampleRate) return false;
  const int32_t rate = *h.SampleRate;
  return (*h.ChannelCount == 1 || *h.ChannelCount == 3) &&
         (rate == 50 || rate == 100 || rate == 200 || rate == 400 || rate == 800);
}

bool StartsAgain(std::string_view header, std::string_view inForce, bool afterBoot) {
  return RecorderHeader(header) && (afterBoot || header != inForce);
}

void RestartWatch::Feed(std::span<const uint8_t> bytes) {
  for (const uint8_t b : bytes) Byte(b);
  if (!ready_.empty()) {
    pass_(ready_);
    ready_.clear();
  }
}

void RestartWatch::Flush() {
  Release();
  if (!ready_.empty()) pass_(ready_);
  ready_.clear();
  dataSeen_ = false;
}

void RestartWatch::Byte(uint8_t b) {
  const bool lead = IsLead(b);
  switch (phase_) {
    case Phase::kPass:
      break;
    case Phase::kBoot:
      if (!lead || b == kBootLead) {
        held_.push_back(b);
        if (held_.size() > kMaxHeld) Release();  // no recorder boots at such length
        return;
      }
      if (b != kHeaderLead) {
        Release();  // boot lines without a header: noise, or a recorder that did not start
        break;
      }
      held_.push_back(b);
      text_.clear();
      phase_ = Phase::kHeader;
      return;
    case Phase::kHeader:
      if (!lead) {
        held_.push_back(b);
        text_.push_back(static_cast<char>(b));
        if (text_.size() == kMaxReceivedHeader) HeaderEnded();
        return;
      }
      HeaderEnded();
      break;
  }
  // Not in doubt: this byte is passed on, unless it opens a block that may be a new start.
  if (lead && IsDataLead(b)) dataSeen_ = true;
  if ((b == kBootLead || b == kHeaderLead) && dataSeen_) {
    phase_ = b == kBootLead ? Phase::kBoot : Phase::kHeader;
    afterBoot_ = b == kBootLead;
    text_.clear();
    held_.assign(1, b);
    return;
  }
  if (b == kHeaderLead) {
    // A header at the start of the run (before data): passed on as it comes, and in force.
    held_.assign(1, b);
    afterBoot_ = false;
    text_.clear();
    phase_ = Phase::kHeader;
    return;
  }
  ready_.push_back(b);
}

void RestartWatch::HeaderEnded() {
  phase_ = Phase::kPass;
  if (!dataSeen_) {
    if (RecorderHeader(text_)) header_ = text_;
    Release();
    return;
  }
  if (StartsAgain(text_, header_, afterBoot_)) {
    if (!ready_.empty()) pass_(ready_);
    ready_.clear();
    restart_();
    header_ = text_;
    dataSeen_ = false;
    ready_.swap(held_);
    held_.clear();
    return;
  }
  if (RecorderHeader(text_)) {
    Release();  // the recorder repeated its header
    return;
  }
  // No header a recorder sends: the block is left out, boot lines before it stay.
  held_.resize(held_.size() - text_.size() - 1);
  Release();
}

void RestartWatch::Release() {
  phase_ = Phase::kPass;
  ready_.insert(ready_.end(), held_.begin(), held_.end());
  held_.clear();
}

}  // namespace kuvo::stream
