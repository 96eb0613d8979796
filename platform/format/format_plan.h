// The card format helper's decisions, kept apart from its actions so they can be tested: which
// programs it runs, each with its arguments as a list (a label is always one argument).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kuvo::platform {

struct FormatArgs {
  std::string MountPoint;
  std::string Label;
};

// "--mount-point DIR --label TEXT", each exactly once; nullopt with error for anything else.
std::optional<FormatArgs> ParseFormatArgs(const std::vector<std::string>& args, std::string& error);

struct Command {
  std::string Program;  // a bare tool name, looked up in the system directories
  std::vector<std::string> Args;
};

// The quick format for the same file system type; nullopt for a type we do not format.
std::optional<Command> MkfsCommand(const std::string& fsType, const std::string& version,
                                   const std::string& label, const std::string& device);
// Ways to unmount, in the order to try them.
std::vector<Command> UnmountCommands(const std::string& device, const std::string& mountPoint);
// Ways to mount again at mountPoint, in the order to try them (the kernel's driver where it
// has one, else the FUSE driver of the type).
std::vector<Command> MountCommands(const std::string& fsType, const std::string& device,
                                   const std::string& mountPoint, bool kernelHasType);
// True when the label marks a recorder card: its first four characters are "KUVO".
bool IsCardLabel(const std::string& label);

}  // namespace kuvo::platform
