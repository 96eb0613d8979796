// quor_format: quick-formats a recorder card's volume in place, keeping its file system type and
// label: unmount, format, mount again. Through udisks where it runs (as a desktop user, with
// polkit), else with the system's tools (which need access to the device: root or the disk
// group). Started by the copier with its arguments as a list. Prints "root=<mount point>" when
// the card is mounted again; exits 0 only on full success. Every reason for a failure goes on a
// line of its own starting "quor_format: ", for the copier's window.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/drives/linux_drive_source.h"
#include "platform/drives/mount_table.h"
#include "platform/drives/volume_probe.h"
#include "platform/format/format_plan.h"
#include "platform/format/process_runner.h"
#ifdef KUVO_HAVE_UDISKS
#include "platform/format/udisks_format.h"
#endif

namespace {

using namespace kuvo::platform;

void Say(const std::string& message) {
  std::fprintf(stderr, "quor_format: %s\n", message.c_str());
}

int Fail(const std::string& message) {
  Say(message);
  return 1;
}

// Tools come from the system directories only, never from the caller's search path.
std::optional<std::string> FindTool(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return std::nullopt;
}

bool Run(const Command& command, std::string* output = nullptr) {
  std::optional<std::string> tool = FindTool(command.Program);
  if (!tool) return false;
  std::string text;
  int status = RunToEnd(*tool, command.Args, &text);
  if (output) *output = text;
  if (status != 0 && !text.empty()) std::fprintf(stderr, "%s", text.c_str());
  return status == 0;
}

std::vector<MountEntry> Mounts() {
  return ParseMountInfo(ReadSmallFile("/proc/self/mountinfo").value_or(std::string()));
}

// Where the device is mounted now (any mount point).
std::vector<std::string> MountPointsOf(const struct stat& device) {
  std::vector<std::string> points;
  for (const MountEntry& mount : Mounts()) {
    struct stat st;
    if (mount.Source.rfind("/dev/", 0) == 0 && ::stat(mount.Source.c_str(), &st) == 0 &&
        S_ISBLK(st.st_mode) && st.st_rdev == device.st_rdev) {
      points.push_back(mount.MountPoint);
    }
  }
  return points;
}

bool KernelHasType(const std::string& fsType) {
  std::string table = ReadSmallFile("/proc/filesystems").value_or(std::string());
  return table.find("\t" + fsType + "\n") != std::string::npos;
}

std::optional<std::string> MountAgain(const std::string& fsType, const std::string& device,
                                      const std::string& mountPoint) {
  ::mkdir(mountPoint.c_str(), 0755);  // udisks removes its mount point on unmount
  for (const Command& command : MountCommands(fsType, device, mountPoint, KernelHasType(fsType))) {
    if (Run(command)) return mountPoint;
  }
  return std::nullopt;
}

// With the system's tools: needs access to the device itself.
int FormatWithTools(const FormatArgs& args, const std::string& device, const struct stat& devStat) {
  if (::access(device.c_str(), R_OK | W_OK) != 0) {
    return Fail("no access to " + device +
                ": formatting without udisks needs the disk group (or root)");
  }
  // The volume must be the card we were told of: a card label, the same label, a type we keep.
  std::optional<VolumeProbe> before = ProbeVolume(device);
  if (!before) return Fail("cannot read " + device);
  if (before->Label != args.Label) {
    return Fail("label of " + device + " is '" + before->Label + "', not '" + args.Label + "'");
  }
  if (!IsCardLabel(args.Label)) return Fail("'" + args.Label + "' is not a recorder card label");
  std::optional<Command> mkfs = MkfsCommand(before->FsType, before->Version, args.Label, device);
  if (!mkfs) return Fail("file system '" + before->FsType + "' is not FAT or exFAT");
  if (!FindTool(mkfs->Program)) return Fail(mkfs->Program + " is not installed");

  ::sync();
  for (const Command& command : UnmountCommands(device, args.MountPoint)) {
    if (MountPointsOf(devStat).empty()) break;
    Run(command);
  }
  std::vector<std::string> still = MountPointsOf(devStat);
  if (!still.empty()) {
    return Fail(device + " is still mounted at " + still.front() +
                " (unmounting without udisks needs root)");
  }

  bool formatted = Run(*mkfs);
  // Mount again even after a failed format, so that the copier can put the config back.
  std::optional<std::string> root = MountAgain(before->FsType, device, args.MountPoint);
  if (root) std::printf("root=%s\n", root->c_str());
  if (!formatted) return Fail(mkfs->Program + " failed on " + device);
  if (!root) return Fail("cannot mount " + device + " again");
  std::optional<VolumeProbe> after = ProbeVolume(device);
  if (!after || after->Label != args.Label || after->FsType != before->FsType) {
    return Fail("the new file system on " + device + " does not carry the label");
  }
  return 0;
}

int FormatCard(const FormatArgs& args) {
  // The card must be mounted at the given point, from a block device.
  std::string device;
  for (const MountEntry& mount : Mounts()) {
    if (mount.MountPoint == args.MountPoint && mount.Root == "/") device = mount.Source;
  }
  struct stat devStat;
  if (device.empty() || ::stat(device.c_str(), &devStat) != 0 || !S_ISBLK(devStat.st_mode)) {
    return Fail(args.MountPoint + " is not the mounted volume of a block device");
  }
#ifdef KUVO_HAVE_UDISKS
  ::sync();
  UdisksResult udisks = FormatThroughUdisks({device, args.Label});
  switch (udisks.Outcome) {
    case UdisksOutcome::Done:
      std::printf("root=%s\n", udisks.MountPoint.c_str());
      return 0;
    case UdisksOutcome::Refused:
      return Fail(udisks.Error);
    case UdisksOutcome::Failed:
      // Said first; the system's tools may still manage (as root or in the disk group).
      Say(udisks.Error);
      if (!udisks.MountPoint.empty()) std::printf("root=%s\n", udisks.MountPoint.c_str());
      break;
    case UdisksOutcome::Unavailable:
      break;
  }
#endif
  return FormatWithTools(args, device, devStat);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> list(argv + 1, argv + argc);
  std::string error;
  std::optional<FormatArgs> args = ParseFormatArgs(list, error);
  if (!args) return Fail(error);
  return FormatCard(*args);
}
