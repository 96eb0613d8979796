// DataLink packets and replies.
#include "uplink/datalink_frame.h"

#include <charconv>

#include "archive/utc_time.h"

namespace kuvo::uplink {
namespace {

// The payload is appended by its length, so zero bytes in a record pass unchanged. "INFO STREAMS"
// has 12 characters, so its packet is "DL", the byte 12 and the text, 15 bytes in all.
std::string Packet(std::string_view header, std::span<const char> payload = {}) {
  if (header.size() > 255) return {};
  std::string p = "DL";
  p.push_back(static_cast<char>(header.size()));
  p.append(header);
  p.append(payload.data(), payload.size());
  return p;
}

// A run of spaces gives no empty words: "OK  17 0" is three words. The views point into `text`,
// which must outlive them.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    const size_t from = text.find_first_not_of(' ', at);
    if (from == std::string_view::npos) break;
    const size_t to = std::min(text.find(' ', from), text.size());
    words.push_back(text.substr(from, to - from));
    at = to;
  }
  return words;
}

// Takes the whole text or nothing: "512" gives 512, while "512x", "+5" and an empty text give
// none. A minus sign is accepted, so a caller that needs a size has to test for it.
std::optional<int64_t> Number(std::string_view text) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The value of `name="..."` in an XML element's text.
std::string_view Attribute(std::string_view element, std::string_view name) {
  // The leading space keeps `Name` from matching the tail of a longer name such as `StreamName`.
  const std::string key = " " + std::string(name) + "=\"";
  const size_t at = element.find(key);
  if (at == std::string_view::npos) return {};
  const size_t from = at + key.size(), to = element.find('"', from);
  return to == std::string_view::npos ? std::string_view{} : element.substr(from, to - from);
}

}  // namespace

std::string StreamId(const archive::StreamCode& c) {
  return c.Network + "_" + c.Station + "_" + c.Location + "_" + c.Channel + "/MSEED";
}

// The channel is spelt one character at a time, DHZ as D_H_Z, where StreamId keeps it whole.
std::string ServerStreamName(const archive::StreamCode& c) {
  std::string channel;
  for (const char x : c.Channel) {
    if (!channel.empty()) channel.push_back('_');
    channel.push_back(x);
  }
  return "FDSN:" + c.Network + "_" + c.Station + "_" + c.Location + "_" + channel + "/MSEED";
}

std::optional<archive::StreamCode> ParseServerStreamName(std::string_view name) {
  constexpr std::string_view kPrefix = "FDSN:", kSuffix = "/MSEED";
  if (name.size() <= kPrefix.size() + kSuffix.size() || name.substr(0, 5) != kPrefix ||
      name.substr(name.size() - kSuffix.size()) != kSuffix)
    return std::nullopt;
  name = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // Splitting at every underscore keeps empty parts, which an empty location needs:
  // "XX_K017__D_H_Z" gives XX, K017, an empty text, D, H and Z, six in all.
  std::vector<std::string> parts;
  size_t from = 0;
  while (true) {
    const size_t bar = name.find('_', from);
    parts.emplace_back(name.substr(from, bar == std::string_view::npos ? bar : bar - from));
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }
  // NET, STA, LOC and the channel's band, source and subsource, one character each.
  if (parts.size() != 6) return std::nullopt;
  for (size_t i = 3; i < 6; ++i) {
    if (parts[i].size() != 1) return std::nullopt;
  }
  return archive::StreamCode{parts[0], parts[1], parts[2], parts[3] + parts[4] + parts[5]};
}

std::string IdPacket(std::string_view clientId) {
  return Packet("ID " + std::string(clientId));
}

// The header ends with the record's byte count, which tells the server where the payload stops: "A
// 512" for a record of 512 bytes.
std::string WritePacket(const archive::StreamCode& code, archive::Micros start,
                        archive::Micros last, std::span<const char> record) {
  // The acknowledgement is asked for ("A"): the server answers OK once the record is in.
  const std::string header = "WRITE " + StreamId(code) + " " + std::to_string(start) + " " +
                             std::to_string(last) + " A " + std::to_string(record.size());
  return Packet(header, record);
}

// The pattern travels as payload, so the limit on the header's length does not bind it. For
// "^FDSN:(XX_K017)_" the header is "MATCH 16".
std::string MatchPacket(std::string_view pattern) {
  return Packet("MATCH " + std::to_string(pattern.size()),
                std::span<const char>(pattern.data(), pattern.size()));
}

std::string InfoStreamsPacket() {
  return Packet("INFO STREAMS");
}

// Nothing leaves the buffer until a whole packet is there; the header is simply parsed again on
// the next call. None with an empty Failure means that more bytes are needed. A failure holds
// until Clear, since the start of the next packet can no longer be known.
std::optional<Reply> ReplyReader::Next() {
  if (!failure_.empty() || buffer_.size() < 3) return std::nullopt;
  if (buffer_[0] != 'D' || buffer_[1] != 'L') {
    failure_ = "the server does not speak DataLink";
    return std::nullopt;
  }
  // A plain char may be signed, and a length of 200 would then come out negative.
  const size_t headerLength = static_cast<unsigned char>(buffer_[2]);
  if (buffer_.size() < 3 + headerLength) return std::nullopt;
  Reply r;
  r.Header = buffer_.substr(3, headerLength);
  const auto words = Words(r.Header);
  size_t payload = 0;
  if (!words.empty()) {
    const std::string_view kind = words[0];
    if (kind == "ID") {
      r.What = Reply::Kind::kId;
    } else if (kind == "OK" || kind == "ERROR" || kind == "INFO") {
      r.What = kind == "OK"      ? Reply::Kind::kOk
               : kind == "ERROR" ? Reply::Kind::kError
                                 : Reply::Kind::kInfo;
      // The second word of INFO is not a number, so its value is set to 0. "OK 17 5" gives the
      // value 17 and five payload bytes. A missing size is a failure, as the end of the packet
      // would be unknown.
      const auto value = words.size() >= 2 && kind != "INFO" ? Number(words[1]) : 0;
      const auto size = words.size() >= 3 ? Number(words[2]) : std::nullopt;
      if (!value || !size || *size < 0) {
        failure_ = "the server sent a reply that cannot be read: " + r.Header;
        return std::nullopt;
      }
      r.Value = *value;
      payload = static_cast<size_t>(*size);
    } else if (kind == "PACKET" && words.size() >= 2) {
      // Not asked for by a station; skipped whole.
      const auto size = Number(words.back());
      if (!size || *size < 0) {
        failure_ = "the server sent a reply that cannot be read: " + r.Header;
        return std::nullopt;
      }
      payload = static_cast<size_t>(*size);
    }
  }
  // Tested before the payload is waited for, so an oversized announcement stops the reader at once
  // instead of filling the buffer.
  if (payload > maxPayload_) {
    failure_ = "the server sent a reply of " + std::to_string(payload) + " bytes";
    return std::nullopt;
  }
  // With the header "OK 17 5" and its payload, 3 + 7 + 5 = 15 bytes must be there, and the same 15
  // are erased below. What follows them stays for the next call.
  if (buffer_.size() < 3 + headerLength + payload) return std::nullopt;
  r.Payload = buffer_.substr(3 + headerLength, payload);
  buffer_.erase(0, 3 + headerLength + payload);
  return r;
}

// The text before "::" describes the server and the words after it are its capabilities. Without
// "::" the defaults stand: no writing, and packets of 512 bytes. An unreadable PACKETSIZE leaves
// the 512 too.
ServerId ReadServerId(std::string_view header) {
  ServerId id;
  if (header.substr(0, 3) == "ID ") header.remove_prefix(3);
  const size_t split = header.find("::");
  id.Text = std::string(header.substr(0, split));
  while (!id.Text.empty() && id.Text.back() == ' ') id.Text.pop_back();
  if (split == std::string_view::npos) return id;
  for (const std::string_view word : Words(header.substr(split + 2))) {
    if (word == "WRITE") id.MayWrite = true;
    if (word.substr(0, 11) == "PACKETSIZE:") {
      if (const auto size = Number(word.substr(11))) id.PacketSize = *size;
    }
  }
  return id;
}

std::vector<std::pair<std::string, archive::Micros>> LatestPerStream(std::string_view xml) {
  std::vector<std::pair<std::string, archive::Micros>> latest;
  // The space after "<Stream" keeps a longer tag such as "<StreamList" from matching.
  for (size_t at = xml.find("<Stream "); at != std::string_view::npos;
       at = xml.find("<Stream ", at + 1)) {
    const size_t end = xml.find('>', at);
    if (end == std::string_view::npos) break;
    const std::string_view element = xml.substr(at, end - at);
    const std::string_view name = Attribute(element, "Name");
    const auto time = ParseIsoTime(Attribute(element, "LatestPacketDataEndTime"));
    if (!name.empty() && time) latest.emplace_back(std::string(name), *time);
  }
  return latest;
}

std::optional<archive::Micros> ParseIsoTime(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SS[.ffffff]Z
  if (t.size() < 20 || t.back() != 'Z' || t[4] != '-' || t[7] != '-' || t[10] != 'T' ||
      t[13] != ':' || t[16] != ':')
    return std::nullopt;
  const auto field = [&](size_t at, size_t n) { return Number(t.substr(at, n)); };
  const auto y = field(0, 4), mo = field(5, 2), d = field(8, 2), h = field(11, 2),
             mi = field(14, 2), s = field(17, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  int32_t micros = 0;
  // What stands between the seconds and the Z: empty for a text of 20 characters, ".99" for one of
  // 23.
  const std::string_view rest = t.substr(19, t.size() - 20);
  if (!rest.empty()) {
    if (rest[0] != '.' || rest.size() < 2 || rest.size() > 7) return std::nullopt;
    const auto digits = Number(rest.substr(1));
    // Number accepts a minus sign, which has no place after the point.
    if (!digits || rest[1] == '-') return std::nullopt;
    micros = static_cast<int32_t>(*digits);
    // Scales the digits to microseconds: ".99" is read as 99 and multiplied by ten four times,
    // giving 990000.
    for (size_t n = rest.size() - 1; n < 6; ++n) micros *= 10;
  }
  return archive::FromCalendar({static_cast<int32_t>(*y), static_cast<int32_t>(*mo),
                                static_cast<int32_t>(*d), static_cast<int32_t>(*h),
                                static_cast<int32_t>(*mi), static_cast<int32_t>(*s), micros});
}

}  // namespace kuvo::uplink
