// End to end on a real file system: an exFAT image labelled KUVO017 on a loop device, mounted
// through FUSE as the card. kuvo copy refuses to format a card whose root holds a file it does
// not copy; then Copy All with "Auto Delete + Format" and "Load Config" through the real copy,
// the real format helper and a file system check, with the manifest (checked by xxhsum), the
// report and its picture beside the copy. A target too small for the card's days: the copy fails
// with the system's reason in the window and the card is kept. Needs root, loop devices and FUSE.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "copier/copier_model.h"
#include "copier/manifest.h"
#include "platform/drives/device_notifier.h"
#include "platform/drives/linux_drive_source.h"
#include "platform/drives/volume_probe.h"
#include "platform/format/process_runner.h"
#include "tests/copier/fakes.h"

namespace kuvo::copier::testing {
namespace {

using platform::RunToEnd;

bool Executable(const std::string& path) {
  return ::access(path.c_str(), X_OK) == 0;
}

// A host without a window: waits really wait.
class SleepingHost : public FakeHost {
 public:
  void WaitSlice(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// An exFAT image, its loop device and its FUSE mount, undone in reverse order whatever happens.
class CardImage {
 public:
  explicit CardImage(const std::string& dir, const std::string& label = "KUVO017",
                     const std::string& size = "64M", const std::string& name = "card")
      : image_(dir + "/" + name + ".img"), mount_(dir + "/" + name) {
    fs::create_directories(mount_);
    if (RunToEnd("/usr/bin/truncate", {"-s", size, image_}) != 0) return;
    if (RunToEnd("/usr/sbin/mkfs.exfat", {"-L", label, image_}) != 0) return;
    std::string out;
    if (RunToEnd("/usr/sbin/losetup", {"--find", "--show", image_}, &out) != 0) return;
    device_ = out.substr(0, out.find('\n'));
    mounted_ = RunToEnd("/usr/sbin/mount.exfat-fuse", {device_, mount_}) == 0;
  }
  ~CardImage() {
    Unmount();
    if (!device_.empty()) RunToEnd("/usr/sbin/losetup", {"-d", device_});
  }
  void Unmount() {
    if (mounted_) RunToEnd("/usr/bin/umount", {mount_});
    mounted_ = false;
  }
  bool Ready() const { return mounted_; }
  const std::string& Device() const { return device_; }
  const std::string& Root() const { return mount_; }

 private:
  std::string image_, mount_, device_;
  bool mounted_ = false;
};

// Why images cannot be mounted here, or nothing.
std::string WhyNoImages() {
  if (::geteuid() != 0) return "needs root for loop devices and mounting";
  if (!fs::exists("/dev/loop-control")) return "no loop devices on this machine";
  if (!fs::exists("/dev/fuse")) return "no FUSE on this machine (/dev/fuse missing)";
  for (const char* tool : {"/usr/sbin/mkfs.exfat", "/usr/sbin/mount.exfat-fuse",
                           "/usr/sbin/fsck.exfat", "/usr/sbin/losetup"}) {
    if (!Executable(tool)) return std::string(tool) + " is not installed";
  }
  return {};
}

TEST(CardImageTest, CopyAllAutoDeleteAndLoadConfigOnARealCard) {
  if (const std::string why = WhyNoImages(); !why.empty()) GTEST_SKIP() << why;
  const std::string helper = std::string(KUVO_BINARY_DIR) + "/copier/quor_format";
  ASSERT_TRUE(Executable(helper)) << helper;

  TempDir temp;
  platform::LinuxDriveSource realDrives;
  platform::DeviceNotifier notifier(realDrives);
  CardImage card(temp.Path());
  if (!card.Ready()) GTEST_SKIP() << "could not attach and mount a loop device through FUSE";
  // Mounting the card is a change of the mount table, which the notices come from.
  EXPECT_TRUE(notifier.WaitForChange(1000));
  WriteFile(card.Root() + "/131028/DATA0001.BIN", std::string(1 << 20, 'a'));
  WriteFile(card.Root() + "/131029/DATA0002.BIN", std::string(3 << 20, 'b'));
  WriteFile(card.Root() + "/131029/GPS/GPS.TXT", "fix");
  WriteFile(card.Root() + "/K017_log.txt", "log");
  const std::string oldConfig = "S_RATE=100\r\nCH_NUM=3\r\nGPS_ON=1\r\n";
  WriteFile(card.Root() + "/Config.txt", oldConfig);
  WriteFile(card.Root() + "/notes.txt", "field notes");
  std::string home = temp / "home";
  std::string usb = temp / "usb";
  WriteFile(home + "/Config.txt", "new config");
  fs::create_directories(usb);

  // kuvo copy: the copy is made and proven, but without --force the note in the card's root
  // keeps the card from being formatted.
  const std::string cliCopy = temp / "cli-copy";
  fs::create_directories(cliCopy);
  fs::create_directories(temp / "cli-home");
  std::string output;
  EXPECT_EQ(RunToEnd(std::string(KUVO_BINARY_DIR) + "/cli/kuvo",
                     {"copy", "--card", card.Root(), "--first", cliCopy, "--one-copy", "--all",
                      "--auto-delete", "--home", temp / "cli-home"},
                     &output),
            1)
      << output;
  EXPECT_NE(output.find("  Not formatted - Files in the Card's Root: notes.txt\n"),
            std::string::npos)
      << output;
  EXPECT_TRUE(fs::exists(card.Root() + "/131029/DATA0002.BIN"));
  EXPECT_EQ(RunToEnd(std::string(KUVO_BINARY_DIR) + "/cli/kuvo", {"verify", cliCopy}, &output), 0)
      << output;

  // The helper refuses a volume whose label is not the one it is told.
  EXPECT_NE(RunToEnd(helper, {"--mount-point", card.Root(), "--label", "KUVO999"}, &output), 0);
  EXPECT_TRUE(fs::exists(card.Root() + "/131029/DATA0002.BIN")) << output;

  std::optional<platform::VolumeProbe> probe = platform::ProbeVolume(card.Device());
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->Label, "KUVO017");
  FakeDrives drives;
  drives.drives =
      std::vector<DriveInfo>{Removable(card.Root(), probe->Label), Removable(usb, "STICK")};
  drives.pcRoot = temp.Path();
  platform::PosixFileOps files;
  platform::PosixProcessRunner processes;
  CountingSound sound;
  SleepingHost host;
  host.home = home;
  host.confirm = true;  // the user lets the note go
  QuorCopyModel model({drives, files, processes, sound, host, helper});
  model.FormCreate();
  model.SingleCopyCheckBoxClick(true);
  model.DeleteCheckBoxClick(true);
  model.IniFileCheckBoxClick(true);
  model.CopyAllPanelClick();

  EXPECT_EQ(host.endStatus, -100) << (host.logs.empty() ? "" : host.logs.back());
  EXPECT_EQ(host.questions.size(), 1u);
  const std::string base = OffloadBaseName("KUVO017", host.now);
  const std::string manifest = base + ".xxh128";
  EXPECT_EQ(model.State().StatusText,
            " sD-Card Copied & Deleted      " + manifest + "    New Config applied");
  EXPECT_EQ(Tree(usb), (std::vector<std::string>{"131028/", "131028/DATA0001.BIN", "131029/",
                                                 "131029/DATA0002.BIN", "131029/GPS/",
                                                 "131029/GPS/GPS.TXT", "K017_log.txt", manifest,
                                                 base + "_report.png", base + "_report.txt"}));
  EXPECT_EQ(ReadFile(usb + "/131029/DATA0002.BIN"), std::string(3 << 20, 'b'));
  EXPECT_EQ(Tree(model.Copier().CardRootDir), std::vector<std::string>{"Config.txt"});
  EXPECT_EQ(ReadFile(model.Copier().CardRootDir + "/Config.txt"), "new config");
  EXPECT_EQ(ReadFile(home + "/Config.tmp"), oldConfig);

  // The copy proves itself: xxhsum checks the manifest; the report sets the days against the
  // card's Config.txt (as it was before the upload); the picture is a PNG.
  if (Executable(kXxhsum)) {
    EXPECT_EQ(Xxhsum(usb, manifest, output), 0) << output;
    EXPECT_NE(output.find("131029/GPS/GPS.TXT: OK"), std::string::npos) << output;
  }
  const std::string report = ReadFile(usb + "/" + base + "_report.txt");
  EXPECT_NE(report.find("Set-up      100 sps, 3 channels, GPS on 100 % of the time"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\r\n131029       2       3.1"), std::string::npos) << report;
  EXPECT_EQ(ReadFile(usb + "/" + base + "_report.png").substr(0, 8), "\x89PNG\r\n\x1a\n");

  card.Unmount();
  probe = platform::ProbeVolume(card.Device());
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->Label, "KUVO017");
  EXPECT_EQ(probe->FsType, "exfat");
  EXPECT_EQ(RunToEnd("/usr/sbin/fsck.exfat", {"-n", card.Device()}, &output), 0) << output;
}

// A first target of 4 MB for a day of 6 MB: the copy fails with the system's reason, naming the
// day, the target and the file; nothing is formatted, and the program waits for the user.
TEST(CardImageTest, AFullTargetIsToldWithItsReasonAndTheCardIsKept) {
  if (const std::string why = WhyNoImages(); !why.empty()) GTEST_SKIP() << why;
  TempDir temp;
  CardImage stick(temp.Path(), "STICK", "4M", "stick");
  if (!stick.Ready()) GTEST_SKIP() << "could not attach and mount a loop device through FUSE";
  const std::string card = temp / "KUVO017";
  WriteFile(card + "/131029/DATA0002.BIN", std::string(6 << 20, 'b'));
  WriteFile(card + "/Config.txt", "S_RATE=100\r\n");
  FakeDrives drives;
  drives.drives =
      std::vector<DriveInfo>{Removable(card, "KUVO017"), Removable(stick.Root(), "STICK")};
  drives.pcRoot = temp.Path();
  platform::PosixFileOps files;
  FakeFormat format;
  CountingSound sound;
  SleepingHost host;
  host.home = temp / "home";
  fs::create_directories(host.home);
  QuorCopyModel model({drives, files, format, sound, host, "quor_format"});
  model.FormCreate();
  model.SingleCopyCheckBoxClick(true);
  model.DeleteCheckBoxClick(true);
  model.CopyAllPanelClick();

  ASSERT_EQ(host.messages.size(), 1u);
  const std::string& message = host.messages[0];
  EXPECT_EQ(message.rfind("  Copy failed\n\n131029 -> " + stick.Root() + ": cannot write " +
                              stick.Root() + "/131029/DATA0002.BIN",
                          0),
            0u)
      << message;
  EXPECT_NE(message.find("No space left on device (3 attempts)"), std::string::npos) << message;
  EXPECT_EQ(model.State().FailureNote, message);
  EXPECT_EQ(model.State().StatusText, "  Copy failed");
  EXPECT_EQ(model.State().StatusColour, Palette::Red);
  EXPECT_EQ(host.endStatus, 1);
  EXPECT_TRUE(model.CanClose());
  EXPECT_TRUE(format.calls.empty());  // never formatted
  EXPECT_EQ(ReadFile(card + "/131029/DATA0002.BIN").size(), 6u << 20);
}

}  // namespace
}  // namespace kuvo::copier::testing
