// The file system label and type of a block device as udev knows them, without needing read
// access to the device itself.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kuvo::platform {

struct UdevFsProps {
  bool HasLabel = false;
  std::string Label;    // decoded from ID_FS_LABEL_ENC
  std::string FsType;   // ID_FS_TYPE
  std::string Version;  // ID_FS_VERSION, e.g. "FAT32"
};

// A device's udev property by name; nullptr when it is not set.
using UdevProperty = std::function<const char*(const char* name)>;

UdevFsProps FsPropsFrom(const UdevProperty& property);
// The properties of block device major:minor from udev's database (libudev); empty where udev
// does not know the device or does not run.
UdevFsProps ReadUdevFsProps(unsigned major, unsigned minor);
// Decodes udev's "\xHH" escapes; anything malformed stays as it stands.
std::string DecodeUdevEscapes(std::string_view text);

}  // namespace kuvo::platform
