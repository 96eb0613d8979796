// Text for XML element content and attribute values, as the suite's XML writers (StationXML,
// the SeedLink server's INFO answers) put it: 7-bit printable characters, markup escaped, and
// anything else (control characters, bytes of another encoding) as '?', so that no outside
// text can break a document.
#pragma once

#include <string>
#include <string_view>

namespace kuvo {

inline std::string XmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
  }
  return out;
}

}  // namespace kuvo
