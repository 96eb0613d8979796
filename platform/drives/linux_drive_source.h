// The drives on Linux: every mounted file system of a block device, marked removable when its
// disk is removable or hangs on a USB, MMC/SD or memory-stick bus, ordered by device name.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/drives/drive_info.h"
#include "platform/drives/udev_props.h"
#include "platform/drives/volume_probe.h"

namespace kuvo::platform {

struct LinuxDrivePaths {
  std::string MountInfo = "/proc/self/mountinfo";
  std::string SysDevBlock = "/sys/dev/block";
};

class LinuxDriveSource : public DriveSource {
 public:
  using Prober = std::function<std::optional<VolumeProbe>(const std::string& device)>;
  using UdevReader = std::function<UdevFsProps(unsigned major, unsigned minor)>;

  LinuxDriveSource() : LinuxDriveSource(LinuxDrivePaths(), ProbeVolume) {}
  LinuxDriveSource(LinuxDrivePaths paths, Prober prober, UdevReader udev = ReadUdevFsProps)
      : paths_(std::move(paths)), prober_(std::move(prober)), udev_(std::move(udev)) {}

  std::optional<std::vector<DriveInfo>> ListDrives() override;
  std::string VolumeRootOf(const std::string& path) override;

 private:
  LinuxDrivePaths paths_;
  Prober prober_;
  UdevReader udev_;
};

// Reads a whole (small) file; nullopt when it can't be opened.
std::optional<std::string> ReadSmallFile(const std::string& path);

}  // namespace kuvo::platform
