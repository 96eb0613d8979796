// The drives the copier sees: each mounted volume with its root, kind and label, listed in a
// stable order that stands in for drive letters.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kuvo::platform {

enum class DriveKind { Removable, Other };

struct DriveInfo {
  std::string Root;  // the mount point, e.g. "/media/anna/KUVO017"
  DriveKind Kind = DriveKind::Other;
  std::optional<std::string> Label;  // nullopt when the volume can't be read
  std::string Device;                // e.g. "/dev/sdb1"; empty where unknown
  std::string FsType;                // "vfat", "exfat", ...; empty where unknown

  bool operator==(const DriveInfo&) const = default;
};

class DriveSource {
 public:
  virtual ~DriveSource() = default;
  // The drives in drive order, or nullopt when the list can't be read at all.
  virtual std::optional<std::vector<DriveInfo>> ListDrives() = 0;
  // The root of the volume that holds path (the "drive" of a directory).
  virtual std::string VolumeRootOf(const std::string& path) = 0;
};

}  // namespace kuvo::platform
