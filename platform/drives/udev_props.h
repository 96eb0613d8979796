// Reading udev's device database entries (outside input): the file system label and type of a
// block device without needing read access to the device itself.
#pragma once

#include <string>
#include <string_view>

namespace kuvo::platform {

struct UdevFsProps {
  bool HasLabel = false;
  std::string Label;    // decoded from ID_FS_LABEL_ENC
  std::string FsType;   // ID_FS_TYPE
  std::string Version;  // ID_FS_VERSION, e.g. "FAT32"
};

UdevFsProps ParseUdevData(std::string_view text);
// Decodes udev's "\xHH" escapes; anything malformed stays as it stands.
std::string DecodeUdevEscapes(std::string_view text);

}  // namespace kuvo::platform
