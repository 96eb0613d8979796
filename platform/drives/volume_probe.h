// Reads a block device's file system type, version and label directly (libblkid); needs read
// access to the device.
#pragma once

#include <optional>
#include <string>

namespace kuvo::platform {

struct VolumeProbe {
  std::string FsType;   // "vfat", "exfat", ...
  std::string Version;  // "FAT32", "FAT16", ... where known
  std::string Label;
};

std::optional<VolumeProbe> ProbeVolume(const std::string& device);

}  // namespace kuvo::platform
