// Parser for udev database lines "E:KEY=value".
#include "platform/drives/udev_props.h"

namespace kuvo::platform {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string DecodeUdevEscapes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      int hi = HexValue(text[i + 2]);
      int lo = HexValue(text[i + 3]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 3;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

UdevFsProps ParseUdevData(std::string_view text) {
  UdevFsProps props;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.substr(0, 2) != "E:") continue;
    line.remove_prefix(2);
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    std::string_view value = line.substr(eq + 1);
    if (key == "ID_FS_LABEL_ENC") {
      props.HasLabel = true;
      props.Label = DecodeUdevEscapes(value);
    } else if (key == "ID_FS_TYPE") {
      props.FsType = std::string(value);
    } else if (key == "ID_FS_VERSION") {
      props.Version = std::string(value);
    }
  }
  return props;
}

}  // namespace kuvo::platform
