// The DataLink protocol as a station speaks it to a network's server: the packets it sends
// (ID, WRITE with its acknowledgement asked for, MATCH, INFO STREAMS) and the replies it reads
// back, taken from a byte stream however it is split. A packet is "DL", one byte giving the
// length of an ASCII header, the header, and as many payload bytes as the header says.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/mseed_trace.h"

namespace kuvo::uplink {

// "XX_K017__DHZ/MSEED": the stream id a record is written under (its location may be empty).
std::string StreamId(const archive::StreamCode& code);
// "FDSN:XX_K017__D_H_Z/MSEED": the name the server lists the same stream under.
std::string ServerStreamName(const archive::StreamCode& code);

// The codes back from a name the server lists ("FDSN:XX_K017__D_H_Z/MSEED"); none for another.
std::optional<archive::StreamCode> ParseServerStreamName(std::string_view name);

// The packets. A header longer than 255 bytes cannot be sent: empty then.
std::string IdPacket(std::string_view clientId);
std::string WritePacket(const archive::StreamCode& code, archive::Micros start,
                        archive::Micros last, std::span<const char> record);
std::string MatchPacket(std::string_view pattern);
std::string InfoStreamsPacket();

struct Reply {
  enum class Kind { kId, kOk, kError, kInfo, kOther };
  Kind What = Kind::kOther;
  std::string Header;   // the whole header text
  int64_t Value = 0;    // OK and ERROR: the number they carry
  std::string Payload;  // OK and ERROR: the message; INFO: the XML
};

// Reads replies out of the bytes as they come.
class ReplyReader {
 public:
  // At most this much payload in one reply (an INFO answer is the largest).
  explicit ReplyReader(size_t maxPayload = 16u << 20) : maxPayload_(maxPayload) {}
  void Feed(std::span<const char> bytes) { buffer_.append(bytes.data(), bytes.size()); }
  // The next whole reply, or none yet. A stream that is not DataLink sets Failure.
  std::optional<Reply> Next();
  const std::string& Failure() const { return failure_; }
  void Clear() {
    buffer_.clear();
    failure_.clear();
  }

 private:
  std::string buffer_;
  size_t maxPayload_;
  std::string failure_;
};

// What the server's ID reply says of it.
struct ServerId {
  std::string Text;          // "DataLink v1.1 (RingServer/4.5.3)"
  bool MayWrite = false;     // WRITE among its capabilities: this client may write
  int64_t PacketSize = 512;  // the largest payload it takes
};
ServerId ReadServerId(std::string_view header);

// The latest data time (last sample) of each stream an INFO STREAMS answer lists, by the
// server's stream name.
std::vector<std::pair<std::string, archive::Micros>> LatestPerStream(std::string_view xml);

// "2026-12-15T12:00:29.990000Z" (fewer decimals, or none, also); none when it is not one.
std::optional<archive::Micros> ParseIsoTime(std::string_view text);

}  // namespace kuvo::uplink
