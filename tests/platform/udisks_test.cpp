// Formatting through udisks: the D-Bus calls as the helper composes them, answered by a stand-in
// for udisks on a private bus; a volume that is not the card; a refused format; no udisks.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "platform/format/process_runner.h"
#include "platform/format/udisks_format.h"

namespace kuvo::platform {
namespace {

using Lines = std::vector<std::string>;

// A bus of the test's own, gone with the object.
class PrivateBus {
 public:
  PrivateBus() {
    std::string output;
    if (RunToEnd("/usr/bin/dbus-daemon",
                 {"--session", "--fork", "--nopidfile", "--print-address=1", "--print-pid=1"},
                 &output) != 0) {
      return;
    }
    size_t end = output.find('\n');
    address_ = output.substr(0, end);
    pid_ = std::atoi(output.c_str() + end + 1);
  }
  ~PrivateBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  bool Ready() const { return !address_.empty() && pid_ > 0; }
  const std::string& Address() const { return address_; }

 private:
  std::string address_;
  pid_t pid_ = 0;
};

// The stand-in for udisks: started, waited for, and its lines of calls read.
class FakeUdisks {
 public:
  FakeUdisks(const PrivateBus& bus, const Lines& options) {
    Lines args{bus.Address()};
    args.insert(args.end(), options.begin(), options.end());
    std::string error;
    process_ =
        runner_.Start(std::string(KUVO_BINARY_DIR) + "/tests/platform/fake_udisks", args, error);
    WaitFor("ready\n");
  }
  // Waits (up to two seconds) until the output holds text.
  bool WaitFor(const std::string& text) {
    return WaitUntil([&]() { return Has(text); });
  }
  // Waits until count calls have come.
  bool WaitForCalls(size_t count) {
    return WaitUntil([&]() { return Calls().size() >= count; });
  }
  Lines Calls() {
    Lines calls;
    std::string output = process_ ? process_->Output() : std::string();
    for (size_t pos = 0; pos < output.size();) {
      size_t end = output.find('\n', pos);
      if (end == std::string::npos) break;  // a line still being written
      std::string line = output.substr(pos, end - pos);
      if (line != "ready") calls.push_back(line);
      pos = end + 1;
    }
    return calls;
  }

 private:
  bool Has(const std::string& text) {
    return process_ && process_->Output().find(text) != std::string::npos;
  }
  template <typename Done>
  bool WaitUntil(Done done) {
    for (int i = 0; i < 200 && process_; ++i) {
      process_->Running();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  PosixProcessRunner runner_;
  std::unique_ptr<Process> process_;
};

const std::string kBlock = "/org/freedesktop/UDisks2/block_devices/sdb1";

class UdisksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus.Ready()) GTEST_SKIP() << "dbus-daemon could not start a private bus";
  }
  PrivateBus bus;
};

TEST_F(UdisksTest, TheFormatAsComposed) {
  FakeUdisks udisks(bus, {});
  UdisksResult result = FormatThroughUdisks({"/dev/sdb1", "KUVO017"}, bus.Address());
  EXPECT_EQ(result.Outcome, UdisksOutcome::Done) << result.Error;
  EXPECT_EQ(result.MountPoint, "/media/field/KUVO017");
  ASSERT_TRUE(udisks.WaitForCalls(6));
  EXPECT_EQ(
      udisks.Calls(),
      (Lines{"org.freedesktop.UDisks2.Manager.ResolveDevice /org/freedesktop/UDisks2/Manager "
             "{path=/dev/sdb1} {} (may ask)",
             "org.freedesktop.DBus.Properties.GetAll " + kBlock +
                 " org.freedesktop.UDisks2.Block (may ask)",
             "org.freedesktop.UDisks2.Filesystem.Unmount " + kBlock + " {} (may ask)",
             "org.freedesktop.UDisks2.Block.Format " + kBlock + " exfat {label=KUVO017} (may ask)",
             "org.freedesktop.UDisks2.Filesystem.Mount " + kBlock + " {} (may ask)",
             "org.freedesktop.DBus.Properties.GetAll " + kBlock +
                 " org.freedesktop.UDisks2.Block (may ask)"}));
}

TEST_F(UdisksTest, AnotherVolumeIsNeitherUnmountedNorFormatted) {
  FakeUdisks udisks(bus, {"--label", "KUVO018"});
  UdisksResult result = FormatThroughUdisks({"/dev/sdb1", "KUVO017"}, bus.Address());
  EXPECT_EQ(result.Outcome, UdisksOutcome::Refused);
  EXPECT_EQ(result.Error, "label of /dev/sdb1 is 'KUVO018', not 'KUVO017'");
  udisks.WaitForCalls(2);
  EXPECT_EQ(udisks.Calls().size(), 2u);
}

TEST_F(UdisksTest, ARefusedFormatSaysWhyAndTheCardIsMountedAgain) {
  FakeUdisks udisks(bus, {"--refuse-format"});
  UdisksResult result = FormatThroughUdisks({"/dev/sdb1", "KUVO017"}, bus.Address());
  EXPECT_EQ(result.Outcome, UdisksOutcome::Failed);
  EXPECT_EQ(result.Error,
            "udisks cannot format /dev/sdb1: Not authorized to perform operation (udisks did not "
            "allow it; without udisks formatting needs the disk group)");
  EXPECT_EQ(result.MountPoint, "/media/field/KUVO017");
}

TEST_F(UdisksTest, WithoutUdisksTheHelperTakesTheOtherWay) {
  UdisksResult result = FormatThroughUdisks({"/dev/sdb1", "KUVO017"}, bus.Address());
  EXPECT_EQ(result.Outcome, UdisksOutcome::Unavailable) << result.Error;
}

}  // namespace
}  // namespace kuvo::platform

// Qt D-Bus wants the application object for the whole run.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
  QCoreApplication::processEvents();  // what the bus connections left for this thread
  return status;
}
