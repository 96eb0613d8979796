// The Linux drive list: mount table parsing, udev labels, the drive order, removable detection
// on a fake sysfs tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/drives/drive_order.h"
#include "platform/drives/linux_drive_source.h"
#include "platform/drives/mount_table.h"
#include "platform/drives/udev_props.h"

namespace kuvo::platform {
namespace {

namespace fs = std::filesystem;

// Three of the six lines survive: the vfat stick, /proc and the loop device. The others fall out
// for having no fields, a major number that is not numeric (x:1), or no "-" separator before the
// file system type.
TEST(MountTableTest, ParsesLinesAndSkipsBadOnes) {
  std::string text =
      "22 1 8:17 / /media/anna/KUVO\\040017 rw,nosuid shared:1 - vfat /dev/sdb1 rw,uid=1000\n"
      "garbage line\n"
      "23 1 x:1 / /mnt rw - ext4 /dev/sda1 rw\n"
      "24 1 0:5 / /proc rw - proc proc rw\n"
      "25 1 7:0 / /tmp/mnt rw - fuseblk /dev/loop0 rw\n"
      "26 1 8:1 / /no/dash rw ext4 /dev/sda1\n";
  std::vector<MountEntry> entries = ParseMountInfo(text);
  ASSERT_EQ(entries.size(), 3u);
  // An escape takes exactly three octal digits, so \040017 is a space followed by the literal text
  // 017.
  EXPECT_EQ(entries[0].MountPoint, "/media/anna/KUVO 017");
  EXPECT_EQ(entries[0].Source, "/dev/sdb1");
  EXPECT_EQ(entries[0].FsType, "vfat");
  EXPECT_EQ(entries[0].Major, 8u);
  EXPECT_EQ(entries[0].Minor, 17u);
  EXPECT_EQ(entries[2].FsType, "fuseblk");
  // \134 becomes a backslash, while the cut-off \04 has too few digits and stays as it is.
  EXPECT_EQ(UnescapeMountField("a\\134b\\04"), "a\\b\\04");
}

// A device's udev properties from a table.
UdevProperty Properties(std::map<std::string, std::string> table) {
  // The table moves into the closure, and the returned pointers point into it, so they are valid
  // only while that callable lives. An unknown name gives nullptr, which differs from a property
  // that is present but empty.
  return [table = std::move(table)](const char* name) -> const char* {
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second.c_str();
  };
}

TEST(UdevPropsTest, DecodesTheEncodedLabel) {
  // The two label properties disagree on purpose: the plain one has an underscore where the
  // encoded one has \x20. The expected "KUVO 017" can only come from the encoded one, with two hex
  // digits read per escape and 017 left as text.
  UdevFsProps props = FsPropsFrom(Properties({{"ID_FS_LABEL", "KUVO_017"},
                                              {"ID_FS_LABEL_ENC", "KUVO\\x20017"},
                                              {"ID_FS_TYPE", "vfat"},
                                              {"ID_FS_VERSION", "FAT32"}}));
  EXPECT_TRUE(props.HasLabel);
  EXPECT_EQ(props.Label, "KUVO 017");
  EXPECT_EQ(props.FsType, "vfat");
  EXPECT_EQ(props.Version, "FAT32");
  // An escape with one hex digit is incomplete and passes through unchanged.
  EXPECT_EQ(DecodeUdevEscapes("a\\x2"), "a\\x2");
  EXPECT_FALSE(FsPropsFrom(Properties({{"ID_FS_TYPE", "ext4"}})).HasLabel);
  // A device udev does not know (or no udev at all) has no properties.
  EXPECT_FALSE(ReadUdevFsProps(0, 0).HasLabel);
}

// Plain string order would fail here in three ways: sdaa must follow sdc, as longer letter names
// come later; partition 10 must follow 2; and the sd disks must precede mmcblk.
TEST(DriveOrderTest, FollowsPlugOrder) {
  std::vector<std::string> names = {"sdaa1", "mmcblk0p10", "sdc1", "sdb2",
                                    "sdb10", "mmcblk0p2",  "sdb1"};
  std::sort(names.begin(), names.end(), DeviceNameLess);
  EXPECT_EQ(names, (std::vector<std::string>{"sdb1", "sdb2", "sdb10", "sdc1", "sdaa1", "mmcblk0p2",
                                             "mmcblk0p10"}));
}

// A sysfs and udev tree in a temporary directory.
class LinuxDriveSourceTest : public ::testing::Test {
 protected:
  // The process id in the name keeps test processes running at the same time apart. Within one
  // process each test builds the tree anew and the destructor removes it, so create_symlink does
  // not meet a link from the test before.
  LinuxDriveSourceTest() {
    root = fs::temp_directory_path() / ("kuvo-drives-" + std::to_string(::getpid()));
    fs::create_directories(root / "dev/block");
    // sdc: a USB stick with a partition; sdb: an SD card reader's whole-disk card (removable);
    // sda: the fixed disk; loop0: a loop device.
    Disk("8:33", "devices/pci0/usb1/1-1/host1/block/sdc/sdc1", "0", true);
    Disk("8:16", "devices/pci0/ata2/block/sdb", "1", false);
    Disk("8:1", "devices/pci0/ata1/block/sda/sda1", "0", true);
    Disk("7:0", "devices/virtual/block/loop0", "0", false);
    // The temporary stream closes at the end of this statement, so the table is complete on disk
    // before a test reads it. Its fourth line mounts /sub of the card a second time and must not
    // become a drive of its own.
    std::ofstream(root / "mountinfo")
        << "30 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
           "31 30 8:33 / /media/anna/STICK\\0401 rw - vfat /dev/sdc1 rw\n"
           "32 30 8:16 / /media/anna/KUVO017 rw - exfat /dev/sdb rw\n"
           "33 30 8:16 /sub /bind rw - exfat /dev/sdb rw\n"
           "34 30 7:0 / /mnt/image rw - fuseblk /dev/loop0 rw\n";
  }
  ~LinuxDriveSourceTest() override { fs::remove_all(root); }

  // Builds one device the way sysfs lays it out: a directory for the device, and a link named
  // major:minor that leads to it.
  void Disk(const std::string& key, const std::string& path, const std::string& removable,
            bool partition) {
    fs::path device = root / path;
    fs::create_directories(device);
    // The removable flag belongs to the whole disk. For sdc1 it is therefore written one level up,
    // in sdc, and code that looks for it must climb from the partition to its parent.
    fs::path disk = partition ? device.parent_path() : device;
    std::ofstream(disk / "removable") << removable << "\n";
    if (partition) std::ofstream(device / "partition") << "1\n";
    fs::create_symlink(device, root / "dev/block" / key);
  }

  // Replaces the outside sources of the drive list: the two paths lead into the fake tree, the
  // first callback answers for a device name and the second for a device number.
  LinuxDriveSource Source() {
    LinuxDrivePaths paths{(root / "mountinfo").string(), (root / "dev/block").string()};
    return LinuxDriveSource(
        paths,
        [](const std::string& device) -> std::optional<VolumeProbe> {
          // Only the SD card is known here and only the stick to udev below, so each label can
          // come from just one of the two.
          if (device == "/dev/sdb") return VolumeProbe{"exfat", "", "KUVO017"};
          return std::nullopt;
        },
        [](unsigned major, unsigned minor) {  // udev knows the stick only
          if (major != 8 || minor != 33) return UdevFsProps();
          return FsPropsFrom(
              Properties({{"ID_FS_LABEL_ENC", "STICK\\x201"}, {"ID_FS_TYPE", "vfat"}}));
        });
  }

  fs::path root;
};

TEST_F(LinuxDriveSourceTest, ListsVolumesWithKindAndLabelInDeviceOrder) {
  LinuxDriveSource source = Source();
  std::optional<std::vector<DriveInfo>> drives = source.ListDrives();
  ASSERT_TRUE(drives);
  // Five mount lines give four drives, because the bind mount of /sub is left out.
  ASSERT_EQ(drives->size(), 4u);
  EXPECT_EQ((*drives)[0].Root, "/");
  EXPECT_EQ((*drives)[0].Kind, DriveKind::Other);
  // The card comes before the stick although the mount table lists the stick first: the order
  // follows the device names, sda1, sdb, sdc1, loop0.
  EXPECT_EQ((*drives)[1], (DriveInfo{"/media/anna/KUVO017", DriveKind::Removable,
                                     std::string("KUVO017"), "/dev/sdb", "exfat"}));
  // The stick's removable flag is 0, just like the fixed disk's, yet it counts as removable. Its
  // sysfs path runs through usb1, which sda1's does not.
  EXPECT_EQ((*drives)[2], (DriveInfo{"/media/anna/STICK 1", DriveKind::Removable,
                                     std::string("STICK 1"), "/dev/sdc1", "vfat"}));
  EXPECT_EQ((*drives)[3].Root, "/mnt/image");
  EXPECT_EQ((*drives)[3].Kind, DriveKind::Other);
  EXPECT_EQ((*drives)[3].Label, std::string());
  // Both "/" and the card's mount point contain this path, and the deeper one wins. The next path
  // lies under no other mount and falls back to "/".
  EXPECT_EQ(source.VolumeRootOf("/media/anna/KUVO017/131029"), "/media/anna/KUVO017");
  EXPECT_EQ(source.VolumeRootOf("/home/anna"), "/");
}

// A missing mount table gives no value instead of an empty list, so a caller can tell a failed
// read from a machine without drives.
TEST_F(LinuxDriveSourceTest, AnUnreadableMountTableIsNoList) {
  fs::remove(root / "mountinfo");
  EXPECT_FALSE(Source().ListDrives());
}

}  // namespace
}  // namespace kuvo::platform
