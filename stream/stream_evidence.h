// What a stream says about itself: the channel count from the length of its data blocks (four
// bytes a channel) and the sample rate from the data blocks between two second marks. A header
// block, a config file or an option can be wrong or missing; the recorder's own framing is not,
// so whatever dates or archives samples checks its settings against this evidence first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kuvo::stream {

struct StreamSettings {
  int32_t ChannelCount = 0;
  int32_t SampleRate = 0;
  bool operator==(const StreamSettings&) const = default;
};

// "800 sps, 3 channels"
std::string StreamSettingsText(const StreamSettings& s);

class StreamEvidence {
 public:
  // Bytes in stream order, in chunks of any size.
  void Feed(std::span<const uint8_t> bytes);

  // The settings once the stream has shown them beyond doubt: data blocks of one length, and
  // whole seconds of one known rate, in a row.
  std::optional<StreamSettings> Settled() const;
  // What the evidence seen so far supports at all, when the stream ends before it settles: a
  // short recording still says its channel count, and its rate when one whole second is in it.
  std::optional<StreamSettings> Best() const;
  std::optional<int32_t> ChannelCount(bool settled) const;
  std::optional<int32_t> SampleRate(bool settled) const;

 private:
  void EndBlock();
  void Mark();

  // Data blocks by their count of payload bytes (anything longer counted as the last).
  std::array<int64_t, 16> lengths_{};
  int64_t dataBlocks_ = 0;
  bool inData_ = false;
  int32_t payload_ = 0;

  int64_t blocksSinceMark_ = -1;  // -1: no mark seen yet
  int32_t lastSecond_ = 0;        // blocks of the last whole second
  int32_t secondsInRow_ = 0;      // whole seconds in a row with that count
  int32_t bestRate_ = 0;          // the longest such run's count
  int32_t bestRun_ = 0;
};

// When a reader takes the settings from the evidence: once they are settled, or once one whole
// second shows the settings it expected, or, when neither has come after some ten seconds of the
// fastest stream, with the best the evidence supports (perhaps nothing).
class SettingsCheck {
 public:
  SettingsCheck(std::optional<int32_t> channels, std::optional<int32_t> rate)
      : channels_(channels), rate_(rate) {}
  // Bytes in stream order; true once the settings are decided.
  bool Feed(std::span<const uint8_t> bytes);
  // Decides at once with what the stream has shown (the stream may go on).
  void Release();
  bool Decided() const { return decided_; }
  // Decided by what the stream showed (its settings settled, or a whole second of the expected
  // ones), not for want of more: noise never shows them.
  bool Shown() const { return shown_; }
  // Once decided: the stream's settings, or nothing when it showed too little of them.
  const std::optional<StreamSettings>& Settings() const { return settings_; }

 private:
  StreamEvidence evidence_;
  std::optional<int32_t> channels_, rate_;  // expected
  uint64_t bytes_ = 0;
  bool decided_ = false;
  bool shown_ = false;
  std::optional<StreamSettings> settings_;
};

}  // namespace kuvo::stream
