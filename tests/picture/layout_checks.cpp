// Reading a picture file's kind and size from its own bytes.
#include "tests/picture/layout_checks.h"

#include <regex>

namespace kuvo::picture::testing {

// Width and height come from the fields each format states about itself; a file that fails any
// test of its format ends as "unknown".
std::string FileKind(const std::string& bytes) {
  // More than 24 bytes keeps both four-byte reads, at 16 and at 20, inside the string. They are
  // big-endian: 00 00 02 80 gives 640.
  if (bytes.size() > 24 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 &&
      bytes.compare(12, 4, "IHDR") == 0) {
    auto be32 = [&](size_t at) {
      uint32_t v = 0;
      for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
      return v;
    };
    return "png " + std::to_string(be32(16)) + "x" + std::to_string(be32(20));
  }
  std::smatch m;
  // The head of an SVG file, the page of a PDF's.
  const std::string head = bytes.substr(0, 4096);
  if (bytes.compare(0, 5, "<?xml") == 0 && bytes.find("</svg>") != std::string::npos &&
      std::regex_search(head, m,
                        std::regex("<svg[^>]* width=\"([0-9.]+)px\" height=\"([0-9.]+)px\""))) {
    return "svg " + m[1].str() + "x" + m[2].str();
  }
  const size_t end = bytes.rfind("%%EOF"), box = bytes.find("/MediaBox");
  const std::string page = box == std::string::npos ? "" : bytes.substr(box, 64);
  // At most two bytes may follow the five of the end mark, room for a line ending: in 100 bytes a
  // mark at 93 passes, one at 92 does not.
  if (bytes.compare(0, 5, "%PDF-") == 0 && end != std::string::npos && end + 8 > bytes.size() &&
      std::regex_search(page, m, std::regex("/MediaBox \\[ 0 0 ([0-9.]+) ([0-9.]+) \\]"))) {
    return "pdf " + m[1].str() + "x" + m[2].str();
  }
  return "unknown";
}

}  // namespace kuvo::picture::testing
