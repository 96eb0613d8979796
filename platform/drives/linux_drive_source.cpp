// Drive list from the mount table, sysfs and udev's database (falling back to probing the
// device), so that a card reader's volume and its label are found like a lettered drive.
#include "platform/drives/linux_drive_source.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>

#include "platform/drives/drive_order.h"
#include "platform/drives/mount_table.h"

namespace kuvo::platform {
namespace {

std::string RealPath(const std::string& path) {
  std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

struct Found {
  DriveInfo Drive;
  std::string KernelName;
};

// Buses whose disks can be unplugged while the machine runs.
bool OnHotplugBus(const std::string& sysPath) {
  for (const char* bus : {"/usb", "/mmc_host/", "/memstick", "/firewire"}) {
    if (sysPath.find(bus) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::vector<DriveInfo>> LinuxDriveSource::ListDrives() {
  std::optional<std::string> table = ReadSmallFile(paths_.MountInfo);
  if (!table) return std::nullopt;
  std::vector<Found> found;
  std::set<std::pair<unsigned, unsigned>> seen;
  for (const MountEntry& mount : ParseMountInfo(*table)) {
    // Only whole volumes of block devices; a bind mount of a subtree is no drive.
    if (mount.Root != "/" || mount.Source.rfind("/dev/", 0) != 0) continue;
    std::string key = std::to_string(mount.Major) + ":" + std::to_string(mount.Minor);
    std::string sysPath = RealPath(paths_.SysDevBlock + "/" + key);
    if (sysPath.empty()) continue;
    if (!seen.insert({mount.Major, mount.Minor}).second) continue;  // first mount wins

    std::string diskPath = sysPath;
    if (Exists(sysPath + "/partition")) diskPath = sysPath.substr(0, sysPath.rfind('/'));
    bool removable = Trimmed(ReadSmallFile(diskPath + "/removable").value_or("0")) == "1" ||
                     OnHotplugBus(sysPath);

    Found entry;
    entry.KernelName = sysPath.substr(sysPath.rfind('/') + 1);
    entry.Drive.Root = mount.MountPoint;
    entry.Drive.Kind = removable ? DriveKind::Removable : DriveKind::Other;
    entry.Drive.Device = mount.Source;
    entry.Drive.FsType = mount.FsType.rfind("fuse", 0) == 0 ? "" : mount.FsType;
    // A mounted volume can always be read; an unknown label only means "not a card".
    UdevFsProps udev = udev_(mount.Major, mount.Minor);
    if (udev.HasLabel) {
      entry.Drive.Label = udev.Label;
      if (!udev.FsType.empty()) entry.Drive.FsType = udev.FsType;
    } else if (std::optional<VolumeProbe> probe = prober_(mount.Source)) {
      entry.Drive.Label = probe->Label;
      if (!probe->FsType.empty()) entry.Drive.FsType = probe->FsType;
    } else {
      entry.Drive.Label = std::string();
    }
    found.push_back(std::move(entry));
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return DeviceNameLess(a.KernelName, b.KernelName);
  });
  std::vector<DriveInfo> drives;
  for (Found& entry : found) drives.push_back(std::move(entry.Drive));
  return drives;
}

std::string LinuxDriveSource::VolumeRootOf(const std::string& path) {
  std::string real = RealPath(path);
  if (real.empty()) real = path;
  std::string best = "/";
  if (std::optional<std::string> table = ReadSmallFile(paths_.MountInfo)) {
    for (const MountEntry& mount : ParseMountInfo(*table)) {
      const std::string& point = mount.MountPoint;
      bool inside = real == point || (real.rfind(point == "/" ? point : point + "/", 0) == 0);
      if (inside && point.size() > best.size()) best = point;
    }
  }
  return best;
}

}  // namespace kuvo::platform
