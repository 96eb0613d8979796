// The format helper's arguments and commands, and starting programs without a shell.
#include <gtest/gtest.h>

#include "platform/format/format_plan.h"
#include "platform/format/process_runner.h"

namespace kuvo::platform {
namespace {

using Args = std::vector<std::string>;

// The labels contain spaces, an option, shell syntax and a quote. Each must arrive unchanged as
// one element of the argument list, with nothing split or quoted.
TEST(FormatPlanTest, TheLabelIsAlwaysOneArgument) {
  for (const char* label : {"KUVO017", "KUVO 17", "KUVO -F 12", "KUVO;rm -rf ~", "KUVO\"/q"}) {
    std::optional<Command> exfat = MkfsCommand("exfat", "", label, "/dev/sdb1");
    ASSERT_TRUE(exfat);
    EXPECT_EQ(exfat->Args, (Args{"-L", label, "/dev/sdb1"}));
    std::optional<Command> fat = MkfsCommand("vfat", "FAT16", label, "/dev/sdb1");
    ASSERT_TRUE(fat);
    EXPECT_EQ(fat->Program, "mkfs.fat");
    // The version FAT16 turns into the separate arguments -F and 16.
    EXPECT_EQ(fat->Args, (Args{"-F", "16", "-n", label, "/dev/sdb1"}));
  }
  EXPECT_EQ(MkfsCommand("vfat", "", "KUVO", "/dev/sdb1")->Args[1], "32");
  // A file system other than the supported ones gives no command at all.
  EXPECT_FALSE(MkfsCommand("ext4", "", "KUVO", "/dev/sdb1"));
}

TEST(FormatPlanTest, ArgumentsAreCheckedStrictly) {
  std::string error;
  std::optional<FormatArgs> args =
      ParseFormatArgs({"--mount-point", "/media/KUVO 1", "--label", "--label"}, error);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->MountPoint, "/media/KUVO 1");
  EXPECT_EQ(args->Label, "--label");
  // Refused in turn: no arguments, a relative mount point, an option without its value, an unknown
  // option, and a repeated option.
  for (const Args& bad : {Args{}, Args{"--mount-point", "relative", "--label", "K"},
                          Args{"--mount-point", "/m", "--label"},
                          Args{"--mount-point", "/m", "--label", "K", "--force"},
                          Args{"--mount-point", "/m", "--mount-point", "/n", "--label", "K"}}) {
    EXPECT_FALSE(ParseFormatArgs(bad, error));
  }
}

TEST(FormatPlanTest, MountsAndUnmounts) {
  EXPECT_EQ(MountCommands("exfat", "/dev/sdb1", "/mnt/c", false).front().Program,
            "mount.exfat-fuse");
  EXPECT_EQ(MountCommands("vfat", "/dev/sdb1", "/mnt/c", true).front().Args,
            (Args{"-t", "vfat", "--", "/dev/sdb1", "/mnt/c"}));
  // The first attempt unmounts by mount point, not by device.
  EXPECT_EQ(UnmountCommands("/dev/sdb1", "/mnt/c").front().Args, (Args{"--", "/mnt/c"}));
  EXPECT_TRUE(IsCardLabel("KUVO017"));
  // The check is case-sensitive.
  EXPECT_FALSE(IsCardLabel("kuvo017"));
}

TEST(ProcessRunnerTest, ExitStatusOutputAndStartErrors) {
  std::string output;
  EXPECT_EQ(RunToEnd("/bin/sh", {"-c", "echo 'a b'; exit 3"}, &output), 3);
  EXPECT_EQ(output, "a b\n");
  // Arguments reach the program as they are, one each.
  EXPECT_EQ(RunToEnd("/bin/echo", {"x; false", "$(id)"}, &output), 0);
  // No shell sees the arguments, so "$(id)" stays literal and echo merely joins them with a space.
  // The output replaces that of the run before.
  EXPECT_EQ(output, "x; false $(id)\n");
  PosixProcessRunner runner;
  std::string error;
  // A program that cannot be started is reported by Start itself, with no process and a filled
  // error, not through an exit status.
  EXPECT_FALSE(runner.Start("/nonexistent/quor_format", {}, error));
  EXPECT_FALSE(error.empty());
  std::unique_ptr<Process> process = runner.Start("/bin/sh", {"-c", "sleep 0.1"}, error);
  ASSERT_TRUE(process);
  // Polls until the process has ended, since its exit status is read only after that.
  while (process->Running()) {
  }
  EXPECT_EQ(process->ExitStatus(), 0);
}

}  // namespace
}  // namespace kuvo::platform
