// Where a recorder on an open port really started again, told apart from noise on the line. A
// recorder that boots sends its boot lines and its header block; a line that picks up noise
// sends lead bytes of those kinds among random bytes. Only a complete header block that a
// recorder could have sent (a channel count and a rate it has) counts, and only when boot lines
// came before it or it differs from the header in force; a header block that is no header is
// left out, so that whatever reads the stream behind this goes on undisturbed.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kuvo::stream {

// A header block's text is one a recorder sends when it boots: its channel count and rate are
// ones a recorder has.
bool RecorderHeader(std::string_view header);
// A header block that arrives after data begins a new recording: a recorder header that follows
// boot lines or differs from the one in force.
bool StartsAgain(std::string_view header, std::string_view inForce, bool afterBoot);

class RestartWatch {
 public:
  // The bytes passed on, in order, and the point in front of them where a new run begins.
  RestartWatch(std::function<void(std::span<const uint8_t>)> pass, std::function<void()> restart)
      : pass_(std::move(pass)), restart_(std::move(restart)) {}

  // Bytes in stream order, in chunks of any size. The bytes from a boot or header lead byte
  // after data wait here until their block shows what it is (a header block is at most 512
  // characters; boot lines at most kMaxHeld bytes in all).
  void Feed(std::span<const uint8_t> bytes);
  // The port was lost or the run ended: what waits is passed on, and the next bytes begin anew.
  void Flush();
  // The header in force (the run's own, before the recorder sent one).
  void SetHeader(std::string header) { header_ = std::move(header); }
  // Bytes waiting for a decision.
  size_t Held() const { return held_.size(); }

  static constexpr size_t kMaxHeld = 16 * 1024;

 private:
  enum class Phase { kPass, kBoot, kHeader };
  void Byte(uint8_t b);
  void HeaderEnded();
  void Release();

  std::function<void(std::span<const uint8_t>)> pass_;
  std::function<void()> restart_;
  std::string header_;     // the header in force
  bool dataSeen_ = false;  // a data block came since the start
  Phase phase_ = Phase::kPass;
  bool afterBoot_ = false;
  std::string text_;            // of the header block being collected
  std::vector<uint8_t> held_;   // from the first lead byte in doubt on
  std::vector<uint8_t> ready_;  // to be passed on at the end of the chunk
};

}  // namespace kuvo::stream
