// The settings a stream shows by its own framing.
#include "stream/stream_evidence.h"

#include <algorithm>

#include "stream/block_decoder.h"
#include "stream/stream_reader.h"
#include "stream/stream_state.h"

namespace kuvo::stream {
namespace {

// Seconds of one rate in a row that settle it: one could be a fault that happens to hit a
// known rate (a lost mark at 400 sps makes a second of 800 blocks), two in a row cannot.
constexpr int32_t kSettlingSeconds = 2;
// Data blocks that settle the channel count, and the share of them that must have its length.
constexpr int64_t kSettlingBlocks = 40;
constexpr int64_t kShareDenominator = 10, kShareNumerator = 9;
// The most a reader waits for the settings to settle: some ten seconds of the fastest stream.
constexpr uint64_t kEvidenceBytes = 1 << 17;

bool KnownRate(int64_t blocks) {
  return blocks == 50 || blocks == 100 || blocks == 200 || blocks == 400 || blocks == 800;
}

}  // namespace

std::string StreamSettingsText(const StreamSettings& s) {
  return std::to_string(s.SampleRate) + " sps, " + std::to_string(s.ChannelCount) +
         (s.ChannelCount == 1 ? " channel" : " channels");
}

void StreamEvidence::Feed(std::span<const uint8_t> bytes) {
  for (const uint8_t b : bytes) {
    if (!IsLead(b)) {
      if (inData_) ++payload_;
      continue;
    }
    EndBlock();
    inData_ = b == kDataLead || b == kDataLeadAlt || b == kSecondMarkLead;
    if (b == kSecondMarkLead) Mark();
    if (inData_ && blocksSinceMark_ >= 0) ++blocksSinceMark_;
  }
}

void StreamEvidence::EndBlock() {
  if (!inData_) return;
  ++dataBlocks_;
  const size_t slot = payload_ < static_cast<int32_t>(lengths_.size())
                          ? static_cast<size_t>(payload_)
                          : lengths_.size() - 1;
  ++lengths_[slot];
  inData_ = false;
  payload_ = 0;
}

void StreamEvidence::Mark() {
  if (blocksSinceMark_ > 0) {
    const int32_t blocks = static_cast<int32_t>(std::min<int64_t>(blocksSinceMark_, 1 << 20));
    if (KnownRate(blocks) && blocks == lastSecond_) {
      ++secondsInRow_;
    } else {
      secondsInRow_ = KnownRate(blocks) ? 1 : 0;
    }
    lastSecond_ = blocks;
    if (secondsInRow_ > bestRun_) {
      bestRun_ = secondsInRow_;
      bestRate_ = blocks;
    }
  }
  blocksSinceMark_ = 0;
}

std::optional<int32_t> StreamEvidence::ChannelCount(bool settled) const {
  // The block that is still being collected is not counted: its length is not known yet.
  const int64_t one = lengths_[kBytesPerChannel], three = lengths_[3 * kBytesPerChannel];
  const int64_t most = std::max(one, three);
  if (most == 0 || (settled && dataBlocks_ < kSettlingBlocks)) return std::nullopt;
  if (most * kShareDenominator < dataBlocks_ * kShareNumerator) return std::nullopt;
  return one > three ? 1 : 3;
}

std::optional<int32_t> StreamEvidence::SampleRate(bool settled) const {
  if (bestRun_ >= (settled ? kSettlingSeconds : 1)) return bestRate_;
  return std::nullopt;
}

std::optional<StreamSettings> StreamEvidence::Settled() const {
  const auto channels = ChannelCount(true);
  const auto rate = SampleRate(true);
  if (!channels || !rate) return std::nullopt;
  return StreamSettings{*channels, *rate};
}

std::optional<StreamSettings> StreamEvidence::Best() const {
  const auto channels = ChannelCount(false);
  const auto rate = SampleRate(false);
  if (!channels || !rate) return std::nullopt;
  return StreamSettings{*channels, *rate};
}

bool SettingsCheck::Feed(std::span<const uint8_t> bytes) {
  if (decided_) return true;
  evidence_.Feed(bytes);
  bytes_ += bytes.size();
  const auto best = evidence_.Best();
  const bool expected = best && channels_ == best->ChannelCount && rate_ == best->SampleRate;
  if (const auto settled = evidence_.Settled()) {
    decided_ = shown_ = true;
    settings_ = settled;
  } else if (expected) {
    Release();  // one whole second confirms what was expected
    shown_ = true;
  } else if (bytes_ >= kEvidenceBytes) {
    Release();
  }
  return decided_;
}

void SettingsCheck::Release() {
  if (decided_) return;
  decided_ = true;
  settings_ = evidence_.Best();
}

}  // namespace kuvo::stream
