// Command lists for unmounting, quick-formatting and remounting a card's volume.
#include "platform/format/format_plan.h"

namespace kuvo::platform {

// Turns the helper's arguments and a volume's type into programs to run, but runs nothing itself.
// ParseFormatArgs yields the mount point and label, and the other functions put such values into
// Command lists. The format is a single command or a refusal, while unmounting and mounting give
// alternatives that the caller works through until the volume is in the wanted state.
std::optional<FormatArgs> ParseFormatArgs(const std::vector<std::string>& args,
                                          std::string& error) {
  FormatArgs parsed;
  bool havePoint = false, haveLabel = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    // An option in last place has no value and ends in the error below. The argument after an
    // option is taken as its value even if it starts with dashes.
    if ((option == "--mount-point" || option == "--label") && i + 1 < args.size()) {
      bool& have = option == "--mount-point" ? havePoint : haveLabel;
      if (have) {
        error = option + " given twice";
        return std::nullopt;
      }
      have = true;
      (option == "--mount-point" ? parsed.MountPoint : parsed.Label) = args[++i];
      continue;
    }
    error = "unexpected argument '" + option + "'";
    return std::nullopt;
  }
  if (!havePoint || !haveLabel || parsed.MountPoint.empty() || parsed.MountPoint[0] != '/') {
    error = "usage: quor_format --mount-point /ABSOLUTE/DIR --label LABEL";
    return std::nullopt;
  }
  return parsed;
}

std::optional<Command> MkfsCommand(const std::string& fsType, const std::string& version,
                                   const std::string& label, const std::string& device) {
  if (fsType == "exfat") return Command{"mkfs.exfat", {"-L", label, device}};
  if (fsType == "vfat") {
    // Any version other than FAT12 or FAT16, an empty one included, is formatted as FAT32.
    std::string bits = version == "FAT12" ? "12" : version == "FAT16" ? "16" : "32";
    return Command{"mkfs.fat", {"-F", bits, "-n", label, device}};
  }
  return std::nullopt;
}

std::vector<Command> UnmountCommands(const std::string& device, const std::string& mountPoint) {
  std::vector<Command> commands;
  // The "--" ends the options, so a path starting with a dash is still read as a path.
  commands.push_back({"umount", {"--", mountPoint}});
  commands.push_back({"umount", {"--", device}});  // mounted elsewhere meanwhile
  commands.push_back({"fusermount3", {"-u", "--", mountPoint}});
  return commands;
}

std::vector<Command> MountCommands(const std::string& fsType, const std::string& device,
                                   const std::string& mountPoint, bool kernelHasType) {
  // Stays empty for a type other than exfat or vfat that the kernel lacks.
  std::vector<Command> commands;
  if (kernelHasType) commands.push_back({"mount", {"-t", fsType, "--", device, mountPoint}});
  if (fsType == "exfat") commands.push_back({"mount.exfat-fuse", {device, mountPoint}});
  if (fsType == "vfat") commands.push_back({"fusefat", {"-o", "rw+", device, mountPoint}});
  return commands;
}

bool IsCardLabel(const std::string& label) {
  // Searching backwards from position 0 can match only at the start, so "MYKUVO" fails.
  return label.rfind("KUVO", 0) == 0;
}

}  // namespace kuvo::platform
