// kuvo copy: the copier's operations from the command line, with status texts and exit codes.
#include <gtest/gtest.h>

#include "platform/format/process_runner.h"
#include "tests/copier/fakes.h"

namespace kuvo::copier::testing {
namespace {

int Kuvo(const std::vector<std::string>& args, std::string* output) {
  std::vector<std::string> all{"copy"};
  all.insert(all.end(), args.begin(), args.end());
  return platform::RunToEnd(std::string(KUVO_BINARY_DIR) + "/cli/kuvo", all, output);
}

TEST(KuvoCopyTest, CopiesWithStatusTextsAndExitCodes) {
  TempDir t;
  WriteFile(t / "card/131028/a.bin", "a");
  WriteFile(t / "card/131029/b.bin", "b");
  WriteFile(t / "card/K_log.txt", "log");
  WriteFile(t / "home/Config.txt", "new");
  fs::create_directories(t / "usb1");
  fs::create_directories(t / "usb2");
  std::string output;
  EXPECT_EQ(Kuvo({"--card", t / "card", "--first", t / "usb1", "--second", t / "usb2", "--last",
                  "--load-config", "--home", t / "home"},
                 &output),
            0);
  EXPECT_EQ(output, "    Copying ...   \n   Copy Done   \n   Copy Done       New Config applied\n");
  EXPECT_EQ(Tree(t / "usb2"), (std::vector<std::string>{"131029/", "131029/b.bin", "K_log.txt"}));
  EXPECT_EQ(ReadFile(t / "card/Config.txt"), "new");

  // The upload fails without a Config.txt at home: exit 1.
  EXPECT_EQ(Kuvo({"--card", t / "card", "--first", t / "usb1", "--one-copy", "--all",
                  "--load-config", "--home", t / "usb2"},
                 &output),
            1);
  EXPECT_TRUE(fs::exists(t / "usb1/131028/a.bin"));
}

TEST(KuvoCopyTest, UsageErrors) {
  TempDir t;
  fs::create_directories(t / "card");
  std::string output;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--all"},
        {"--card", t / "card"},
        {"--card", t / "card", "--all", "--last"},
        {"--card", t / "missing", "--all"},
        {"--card", t / "card", "--all", "--first", t.Path()},
        // Formatting needs the root of a mounted card volume, not any directory.
        {"--card", t / "card", "--all", "--auto-delete"}}) {
    EXPECT_EQ(Kuvo(args, &output), 2) << output;
  }
}

}  // namespace
}  // namespace kuvo::copier::testing
