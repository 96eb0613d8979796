// Verified copying: the copy's layout, replacement, refusal to copy into itself, and detection
// of a copy that differs from its source; the content hash.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files/posix_file_ops.h"
#include "platform/files/tree_copy.h"
#include "platform/files/xxhash64.h"
#include "tests/copier/fakes.h"

namespace kuvo::platform {
namespace {

using copier::testing::ReadFile;
using copier::testing::TempDir;
using copier::testing::Tree;
using copier::testing::WriteFile;
namespace fs = std::filesystem;

TEST(XxHash64Test, KnownValuesAndAnySplit) {
  EXPECT_EQ(HashBytes("", 0), 0xEF46DB3751D8E999ULL);
  EXPECT_EQ(HashBytes("a", 1), 0xD24EC4F1A98C6E5BULL);
  EXPECT_EQ(HashBytes("abc", 3), 0x44BC2CF5AD770999ULL);
  std::string data;
  for (int i = 0; i < 200; ++i) data.push_back(static_cast<char>(i * 7));
  uint64_t whole = HashBytes(data.data(), data.size());
  for (size_t split = 0; split <= data.size(); split += 13) {
    XxHash64 hash;
    hash.Update(data.data(), split);
    hash.Update(data.data() + split, data.size() - split);
    EXPECT_EQ(hash.Digest(), whole) << split;
  }
}

TEST(TreeCopyTest, CopiesTheDirectoryItselfReplacingAndKeeping) {
  TempDir t;
  WriteFile(t / "card/131029/a.bin", std::string(3 << 20, 'a'));
  WriteFile(t / "card/131029/sub/b.bin", "");
  WriteFile(t / "target/131029/a.bin", "old");
  WriteFile(t / "target/131029/own.txt", "kept");
  struct stat before;
  ::stat((t / "card/131029/a.bin").c_str(), &before);
  CopyControl control;
  CopyOutcome outcome = CopyTreeVerified(t / "card/131029", t / "target", control);
  ASSERT_TRUE(outcome.Ok) << outcome.Error;
  EXPECT_EQ(outcome.Files, 2u);
  EXPECT_EQ(Tree(t / "target"),
            (std::vector<std::string>{"131029/", "131029/a.bin", "131029/own.txt", "131029/sub/",
                                      "131029/sub/b.bin"}));
  EXPECT_EQ(ReadFile(t / "target/131029/a.bin"), std::string(3 << 20, 'a'));
  EXPECT_EQ(control.BytesDone.load(), control.BytesTotal.load());
  struct stat after;
  ::stat((t / "target/131029/a.bin").c_str(), &after);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST(TreeCopyTest, RefusesToCopyIntoItselfOrOntoItself) {
  TempDir t;
  WriteFile(t / "card/131029/a.bin", "data");
  CopyControl control;
  EXPECT_FALSE(CopyTreeVerified(t / "card/131029", t / "card/131029", control).Ok);
  EXPECT_FALSE(CopyTreeVerified(t / "card/131029", t / "card", control).Ok);
  EXPECT_FALSE(CopyFileVerified(t / "card/131029/a.bin", t / "card/131029/a.bin", control).Ok);
  EXPECT_EQ(ReadFile(t / "card/131029/a.bin"), "data");
  EXPECT_FALSE(CopyTreeVerified(t / "missing", t / "card", control).Ok);
}

TEST(TreeCopyTest, ACopyThatDiffersFromTheSourceFails) {
  TempDir t;
  WriteFile(t / "card/day/a.bin", "recorded data");
  WriteFile(t / "card/Config.txt", "config");
  struct Case {
    std::function<void(const std::string&)> damage;
    const char* error;
  } cases[] = {
      {[](const std::string& path) { WriteFile(path, "recorded dat4"); }, "content differs"},
      {[](const std::string& path) { WriteFile(path, "short"); }, "size differs"},
  };
  for (const Case& c : cases) {
    CopyControl control;
    control.AfterWrite = c.damage;
    CopyOutcome tree = CopyTreeVerified(t / "card/day", t.Path(), control);
    EXPECT_FALSE(tree.Ok);
    EXPECT_NE(tree.Error.find(c.error), std::string::npos) << tree.Error;
    CopyControl fileControl;
    fileControl.AfterWrite = c.damage;
    EXPECT_FALSE(CopyFileVerified(t / "card/Config.txt", t / "Config.tmp", fileControl).Ok);
  }
}

TEST(TreeCopyTest, OtherFileKindsAreNotSilentlyLeftBehind) {
  TempDir t;
  WriteFile(t / "card/day/a.bin", "x");
  fs::create_symlink("a.bin", t / "card/day/link");
  CopyControl control;
  EXPECT_FALSE(CopyTreeVerified(t / "card/day", t.Path(), control).Ok);
}

TEST(TreeCopyTest, ACancelledCopyFails) {
  TempDir t;
  WriteFile(t / "card/day/a.bin", std::string(1 << 20, 'x'));
  fs::create_directories(t / "target");
  CopyControl control;
  control.Cancelled = true;
  EXPECT_FALSE(CopyTreeVerified(t / "card/day", t / "target", control).Ok);
}

TEST(TreeCopyTest, ACopyCancelledWhileBeingCheckedFails) {
  TempDir t;
  for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
    WriteFile(t / (std::string("card/day/") + name), std::string(1 << 20, name[0]));
  }
  fs::create_directories(t / "target");
  CopyControl control;
  control.AfterWrite = [&control](const std::string&) { control.Cancelled = true; };
  CopyOutcome outcome = CopyTreeVerified(t / "card/day", t / "target", control);
  EXPECT_FALSE(outcome.Ok);
  EXPECT_NE(outcome.Error.find("cancelled"), std::string::npos) << outcome.Error;
}

TEST(PosixFileOpsTest, ListingsAndLookUps) {
  TempDir t;
  WriteFile(t / "b/x", "");
  WriteFile(t / "A/x", "");
  WriteFile(t / ".Trash/x", "");
  WriteFile(t / "K_LOG.TXT", "");
  WriteFile(t / "a_log.txt", "");
  WriteFile(t / "log.txt", "");
  WriteFile(t / "CONFIG.TXT", "");
  PosixFileOps files(true);
  EXPECT_EQ(files.ListSubdirs(t.Path()), (std::vector<std::string>{"A", "b"}));
  EXPECT_EQ(files.ListFilesEndingWith(t.Path(), "_log.txt"),
            (std::vector<std::string>{"a_log.txt", "K_LOG.TXT"}));
  EXPECT_EQ(files.FindNoCase(t.Path(), "Config.txt"), t / "CONFIG.TXT");
  EXPECT_FALSE(files.FindNoCase(t.Path(), "Config.tmp"));
  EXPECT_TRUE(files.IsWithin(t.Path(), t / "b"));
  EXPECT_FALSE(files.IsWithin(t / "b", t / "bb"));
  std::unique_ptr<CopyTask> task = files.CopyTree(t / "b", t / "A");
  EXPECT_TRUE(task->Done());
  EXPECT_TRUE(task->Wait().Ok);
}

TEST(PosixFileOpsTest, ThreadedCopyReportsProgressAndEnds) {
  TempDir t;
  WriteFile(t / "day/a.bin", std::string(4 << 20, 'x'));
  fs::create_directories(t / "target");
  PosixFileOps files;
  std::unique_ptr<CopyTask> task = files.CopyTree(t / "day", t / "target");
  CopyOutcome outcome = task->Wait();
  EXPECT_TRUE(outcome.Ok) << outcome.Error;
  EXPECT_TRUE(task->Done());
  EXPECT_EQ(task->BytesDone(), 8u << 20);
}

}  // namespace
}  // namespace kuvo::platform
