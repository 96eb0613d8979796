// Reading the kernel's mount table (/proc/self/mountinfo), which is outside input: every line is
// checked, odd lines are skipped, octal escapes in paths are decoded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kuvo::platform {

struct MountEntry {
  unsigned Major = 0;
  unsigned Minor = 0;
  std::string Root;  // the mounted subtree of the file system ("/" for a whole volume)
  std::string MountPoint;
  std::string FsType;  // as mounted, e.g. "vfat" or "fuseblk"
  std::string Source;  // e.g. "/dev/sdb1"
};

std::vector<MountEntry> ParseMountInfo(std::string_view text);
// Decodes the "\NNN" octal escapes the kernel writes for blanks and other bytes in paths.
std::string UnescapeMountField(std::string_view field);

}  // namespace kuvo::platform
