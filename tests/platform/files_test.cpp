// Verified copying: the copy's layout, replacement, refusal to copy into itself, detection of a
// copy that differs from its source, partial files that never stand under a real name, and the
// content comparison with an earlier copy. And the opening of a user's file as a regular file.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/files/posix_file_ops.h"
#include "platform/files/regular_file.h"
#include "platform/files/tree_copy.h"
#include "tests/common/fifo_guard.h"
#include "tests/copier/fakes.h"

namespace kuvo::platform {
namespace {

using copier::testing::ReadFile;
using copier::testing::TempDir;
using copier::testing::Tree;
using copier::testing::WriteFile;
namespace fs = std::filesystem;

// The target is the folder that receives the directory, so the copy lands in target/131029. An old
// file of the same name is replaced, and a file that only the target has stays.
TEST(TreeCopyTest, CopiesTheDirectoryItselfReplacingAndKeeping) {
  TempDir t;
  WriteFile(t / "card/131029/a.bin", std::string(3 << 20, 'a'));
  // An empty file must still be created, counted and hashed, though it adds nothing to the byte
  // counts.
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
  // Progress must end exactly at the announced total, with the old target file's bytes left out of
  // both.
  EXPECT_EQ(control.BytesDone.load(), control.BytesTotal.load());
  // Each file with the hash of the bytes read from the source.
  ASSERT_EQ(outcome.Copied.size(), 2u);
  // Paths are relative to the target and begin with the copied directory's own name.
  EXPECT_EQ(outcome.Copied[0].Path, "131029/a.bin");
  EXPECT_EQ(outcome.Copied[1].Path, "131029/sub/b.bin");
  Hash128 hash;
  uint64_t size = 0;
  std::string error;
  // The source is hashed again on its own, so the hash the copy reports is held against a second
  // reading and not against itself.
  ASSERT_TRUE(HashFile(t / "card/131029/a.bin", control, hash, size, error));
  EXPECT_EQ(outcome.Copied[0].Hash, hash);
  EXPECT_EQ(outcome.Copied[0].Size, size);
  struct stat after;
  ::stat((t / "target/131029/a.bin").c_str(), &after);
  // Only whole seconds are compared, so a target that stores coarser times than the source does
  // not fail here.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// Both targets must end up alike, and damage on one of them must fail the whole call, not just
// that target's share.
TEST(TreeCopyTest, OneReadOfTheSourceForEveryTargetAndEveryTargetOrNone) {
  TempDir t;
  WriteFile(t / "card/131029/a.bin", std::string(3 << 20, 'a'));
  WriteFile(t / "card/131029/b.bin", "b");
  fs::create_directories(t / "usb1");
  fs::create_directories(t / "usb2");
  CopyControl control;
  CopyOutcome outcome = CopyTreeVerified(t / "card/131029", {t / "usb1", t / "usb2"}, control);
  ASSERT_TRUE(outcome.Ok) << outcome.Error;
  EXPECT_EQ(Tree(t / "usb1"), Tree(t / "usb2"));
  EXPECT_EQ(ReadFile(t / "usb2/131029/a.bin"), std::string(3 << 20, 'a'));
  // The source holds 3145728 + 1 = 3145729 bytes, so the total is 9437187. A source read once for
  // each target would make it four times the size instead of three.
  EXPECT_EQ(control.BytesTotal.load(), 3 * ((3u << 20) + 1));  // one read, two read-backs
  EXPECT_EQ(outcome.Copied.size(), 2u);

  // A copy damaged on the second target only: the copy as a whole fails.
  WriteFile(t / "card/131030/c.bin", "recorded");
  CopyControl damaged;
  // The hook gets the path just written, which lies under its target's root, so the prefix picks
  // out usb2. The damaged text has the same eight bytes in length, so a size check alone would
  // miss it.
  damaged.AfterWrite = [&](const std::string& path) {
    if (path.rfind(t / "usb2", 0) == 0) WriteFile(path, "recordet");
  };
  outcome = CopyTreeVerified(t / "card/131030", {t / "usb1", t / "usb2"}, damaged);
  EXPECT_FALSE(outcome.Ok);
  // The error must name the file by its real path on the damaged target, so that a user with
  // several targets knows which one failed.
  EXPECT_NE(outcome.Error.find(t / "usb2/131030/c.bin"), std::string::npos) << outcome.Error;
  EXPECT_EQ(Tree(t / "usb2/131030"), std::vector<std::string>{});
  // The same target given twice is refused; two copies would otherwise write to the same names.
  EXPECT_FALSE(CopyTreeVerified(t / "card/131030", {t / "usb1", t / "usb1"}, control).Ok);
}

TEST(TreeCopyTest, RefusesToCopyIntoItselfOrOntoItself) {
  TempDir t;
  WriteFile(t / "card/131029/a.bin", "data");
  CopyControl control;
  // Here the copy would land in card/131029/131029, inside the tree being read.
  EXPECT_FALSE(CopyTreeVerified(t / "card/131029", t / "card/131029", control).Ok);
  // Here the parent is the target, so the copy would land on card/131029, the source itself.
  EXPECT_FALSE(CopyTreeVerified(t / "card/131029", t / "card", control).Ok);
  EXPECT_FALSE(CopyFileVerified(t / "card/131029/a.bin", t / "card/131029/a.bin", control).Ok);
  // The refusals must come before anything is opened for writing, or the source would already be
  // cut short.
  EXPECT_EQ(ReadFile(t / "card/131029/a.bin"), "data");
  EXPECT_FALSE(CopyTreeVerified(t / "missing", t / "card", control).Ok);
}

// Each kind of damage is done to the file after it is written and before it is checked, through
// both the tree copy and the single-file copy.
TEST(TreeCopyTest, ACopyThatDiffersFromTheSourceFailsAndLeavesTheOldFile) {
  TempDir t;
  WriteFile(t / "card/day/a.bin", "recorded data");
  WriteFile(t / "card/Config.txt", "config");
  WriteFile(t / "day/a.bin", "an earlier whole copy");
  // The first damage keeps the 13 bytes of "recorded data" and changes only the last one, so it
  // must be found by content. The second leaves 5 bytes and is found by size.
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
    // With the temporary folder itself as target, the copy goes to its "day" folder, where the
    // earlier copy already stands.
    CopyOutcome tree = CopyTreeVerified(t / "card/day", t.Path(), control);
    EXPECT_FALSE(tree.Ok);
    EXPECT_NE(tree.Error.find(c.error), std::string::npos) << tree.Error;
    CopyControl fileControl;
    fileControl.AfterWrite = c.damage;
    // Unlike the tree copy, the single-file copy takes the full name of the new file and not the
    // folder to put it in.
    EXPECT_FALSE(CopyFileVerified(t / "card/Config.txt", t / "Config.tmp", fileControl).Ok);
    // Neither a damaged copy nor its partial file stands anywhere; the earlier copy is intact.
    EXPECT_EQ(Tree(t / "day"), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(ReadFile(t / "day/a.bin"), "an earlier whole copy");
    EXPECT_FALSE(fs::exists(t / "Config.tmp"));
    EXPECT_FALSE(fs::exists(PartialPath(t / "Config.tmp")));
  }
}

TEST(TreeCopyTest, ALaterCopyRemovesPartialFilesLeftBehind) {
  TempDir t;
  // Each file is filled with the first letter of its own name, so no two files have the same
  // content.
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
    WriteFile(t / (std::string("card/day/") + name), std::string(1 << 20, name[0]));
  }
  // What a copy cut off by a power failure leaves: a partial file under its temporary name.
  WriteFile(PartialPath(t / "target/day/b.bin"), "half");
  // The name test takes a bare file name, hence the filename() of the full partial path.
  EXPECT_TRUE(IsPartialName(fs::path(PartialPath(t / "target/day/b.bin")).filename()));
  EXPECT_FALSE(IsPartialName("b.bin"));

  CopyControl control;
  // The full listing below fails if the half-written file is still there under its partial name,
  // even when b.bin itself was copied well.
  ASSERT_TRUE(CopyTreeVerified(t / "card/day", t / "target", control).Ok);
  EXPECT_EQ(Tree(t / "target"),
            (std::vector<std::string>{"day/", "day/a.bin", "day/b.bin", "day/c.bin"}));
}

TEST(TreeCopyTest, ComparesATreeWithAnEarlierCopy) {
  TempDir t;
  WriteFile(t / "card/131028/a.bin", "recorded");
  WriteFile(t / "card/131028/gps/g.txt", "fix");
  // Puts the earlier copy back to a perfect match. The loop below calls it before each change, so
  // every case has exactly one difference.
  auto copy = [&]() {
    WriteFile(t / "usb/131028/a.bin", "recorded");
    WriteFile(t / "usb/131028/gps/g.txt", "fix");
  };
  copy();
  WriteFile(t / "usb/131028/own.txt", "other files do not matter");
  CopyControl control;
  // The comparison runs one way, from the source to the copy: own.txt exists only in the copy and
  // does not count as a difference.
  EXPECT_TRUE(CompareTreeContent(t / "card/131028", t / "usb", control).Ok);
  struct Case {
    std::function<void()> change;
    const char* error;
  } cases[] = {
      {[&]() { WriteFile(t / "usb/131028/a.bin", "recordet"); }, "content differs"},
      {[&]() { WriteFile(t / "usb/131028/a.bin", "short"); }, "size differs"},
      {[&]() { fs::remove(t / "usb/131028/gps/g.txt"); }, "missing"},
  };
  // "recordet" is as long as "recorded" and differs only in content, "short" differs in length,
  // and the removed file lies in a subfolder, so the walk must go below the top level.
  for (const Case& c : cases) {
    copy();
    c.change();
    CopyOutcome outcome = CompareTreeContent(t / "card/131028", t / "usb", control);
    EXPECT_FALSE(outcome.Ok);
    EXPECT_NE(outcome.Error.find(c.error), std::string::npos) << outcome.Error;
  }
}

TEST(TreeCopyTest, SmallFilesAreWrittenWhole) {
  TempDir t;
  std::string error;
  WriteFile(t / "m.txt", "old");
  EXPECT_TRUE(WriteFileWhole(t / "m.txt", "new\n", error)) << error;
  EXPECT_EQ(ReadFile(t / "m.txt"), "new\n");
  // The listing holds the one file, so no temporary file is left beside it.
  EXPECT_EQ(Tree(t.Path()), std::vector<std::string>{"m.txt"});
  // The missing parent folder is not created; the write fails and the error names the path.
  EXPECT_FALSE(WriteFileWhole(t / "missing/m.txt", "x", error));
  EXPECT_NE(error.find("missing/m.txt"), std::string::npos) << error;
}

TEST(TreeCopyTest, OtherFileKindsAreNotSilentlyLeftBehind) {
  TempDir t;
  WriteFile(t / "card/day/a.bin", "x");
  WriteFile(t / "elsewhere/secret", "s");
  // This link leads to a regular file in the same folder, so it is refused for being a link and
  // not because it is broken.
  fs::create_symlink("a.bin", t / "card/day/link");
  // Nothing ever writes to this pipe, so an ordinary open for reading would hang the test.
  ASSERT_EQ(::mkfifo((t / "card/day/pipe").c_str(), 0600), 0);
  fs::create_symlink(t / "elsewhere", t / "card/linked");
  fs::create_directories(t / "target");
  CopyControl control;
  // Left out and named, never followed or read.
  CopyOutcome outcome = CopyTreeVerified(t / "card/day", t / "target", control);
  ASSERT_TRUE(outcome.Ok) << outcome.Error;
  // Refused entries do not make the copy fail, so a caller has to look at this list to learn that
  // something was left out.
  EXPECT_EQ(outcome.Refused, (std::vector<std::string>{"day/link", "day/pipe"}));
  EXPECT_EQ(Tree(t / "target"), (std::vector<std::string>{"day/", "day/a.bin"}));
  // Nor is a linked directory or file copied, and a comparison fails on them.
  EXPECT_FALSE(CopyTreeVerified(t / "card/linked", t / "target", control).Ok);
  EXPECT_FALSE(CopyFileVerified(t / "card/day/link", t / "target/link", control).Ok);
  // The target already holds a matching a.bin from the copy above, so what fails the comparison is
  // the link and the pipe.
  EXPECT_FALSE(CompareTreeContent(t / "card/day", t / "target", control).Ok);
  EXPECT_EQ(Tree(t / "target"), (std::vector<std::string>{"day/", "day/a.bin"}));
}

TEST(TreeCopyTest, ACancelledCopyFails) {
  TempDir t;
  WriteFile(t / "card/day/a.bin", std::string(1 << 20, 'x'));
  fs::create_directories(t / "target");
  CopyControl control;
  // Set before the call, so the copy must look at the flag and not only at its own errors.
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
  // The flag goes up once a file has been written, when the checks are still to come.
  control.AfterWrite = [&control](const std::string&) { control.Cancelled = true; };
  CopyOutcome outcome = CopyTreeVerified(t / "card/day", t / "target", control);
  EXPECT_FALSE(outcome.Ok);
  EXPECT_NE(outcome.Error.find("cancelled"), std::string::npos) << outcome.Error;
  // Only verified copies carry real names; no partial file of this copy stays behind.
  for (const std::string& name : Tree(t / "target/day")) {
    // How many files were finished before the cancel took effect is left open; the loop accepts
    // none or several, but each one present must be whole.
    EXPECT_FALSE(IsPartialName(name)) << name;
    EXPECT_EQ(ReadFile(t / ("target/day/" + name)), std::string(1 << 20, name[0])) << name;
  }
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
  // With true, the copy is over when CopyTree returns, which is why Done holds below before Wait
  // is called. The threaded test uses the default.
  PosixFileOps files(true);
  // The hidden .Trash folder and the plain files are left out of the listing.
  EXPECT_EQ(files.ListSubdirs(t.Path()), (std::vector<std::string>{"A", "b"}));
  // The ending matches in either case, and so does the order: a_log.txt comes before K_LOG.TXT,
  // though by byte value the capital K would be first. The name log.txt lacks the underscore and
  // is left out.
  EXPECT_EQ(files.ListFilesEndingWith(t.Path(), "_log.txt"),
            (std::vector<std::string>{"a_log.txt", "K_LOG.TXT"}));
  EXPECT_EQ(files.FindNoCase(t.Path(), "Config.txt"), t / "CONFIG.TXT");
  EXPECT_FALSE(files.FindNoCase(t.Path(), "Config.tmp"));
  EXPECT_TRUE(files.IsWithin(t.Path(), t / "b"));
  // The path "bb" begins with the text "b" but is a sibling, so a bare comparison of prefixes
  // would be wrong here.
  EXPECT_FALSE(files.IsWithin(t / "b", t / "bb"));
  std::unique_ptr<CopyTask> task = files.CopyTree(t / "b", {t / "A"});
  EXPECT_TRUE(task->Done());
  EXPECT_TRUE(task->Wait().Ok);
}

TEST(PosixFileOpsTest, ThreadedCopyReportsProgressAndEnds) {
  TempDir t;
  WriteFile(t / "day/a.bin", std::string(4 << 20, 'x'));
  fs::create_directories(t / "target");
  PosixFileOps files;
  std::unique_ptr<CopyTask> task = files.CopyTree(t / "day", {t / "target"});
  // Wait comes first, since the copy runs on its own thread and may not be done when CopyTree
  // returns.
  CopyOutcome outcome = task->Wait();
  EXPECT_TRUE(outcome.Ok) << outcome.Error;
  EXPECT_TRUE(task->Done());
  // Four MiB read from the source and four read back from the target make 8388608 bytes.
  EXPECT_EQ(task->BytesDone(), 8u << 20);
}

// A pipe, a device, a folder or a socket in place of a user's file is refused at once with
// what it is; only a regular file opens.
TEST(RegularFileTest, OnlyARegularFileOpensAndTheRestIsToldAtOnce) {
  TempDir t;
  WriteFile(t / "plain.txt", "a line\r\n");
  kuvo::testing::MakeFifo(t / "pipe");
  fs::create_directories(t / "folder");
  // Binding a Unix socket to a path leaves a socket entry in the folder, which is the kind of file
  // this case needs.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = t / "socket";
  // The path field has a fixed size. A strictly shorter path fits and keeps a closing zero,
  // because the address was zeroed at its start.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const struct {
    fs::path Path;
    std::string Error;  // empty: opens
    bool Missing;
  } cases[] = {
      {t / "plain.txt", "", false},
      {t / "pipe", "a named pipe, not a file", false},
      {"/dev/zero", "a character device, not a file", false},
      {t / "folder", "a folder, not a file", false},
      {t / "socket", "a socket, not a file", false},
      {t / "missing.txt", "No such file or directory", true},
      {t / "plain.txt/below", "Not a directory", true},
  };
  // A path below a plain file counts as missing just as an absent name does, though the system's
  // message differs. The wrong kinds of file exist and do not count as missing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path.string());
    std::string error;
    bool missing = false;
    // An ordinary open of a pipe for reading waits for a writer, and none is here, so each open
    // runs inside the guard. The results are copied out for the checks after it.
    ASSERT_TRUE(kuvo::testing::ReturnsWithoutAWriter(t / "pipe", [&] {
      const RegularFile f = RegularFile::Open(c.Path);
      error = f.Error();
      missing = f.Missing();
    }));
    EXPECT_EQ(error, c.Error);
    EXPECT_EQ(missing, c.Missing);
  }
  ::close(sock);

  // The whole file, up to a limit a device or a runaway file never passes.
  FileRead read = ReadRegularFile(t / "plain.txt", 100);
  ASSERT_TRUE(read.Content);
  EXPECT_EQ(*read.Content, "a line\r\n");
  // The file has 8 bytes, which fit in 100 but not in 4. Over the limit no content is given at
  // all, not the first 4 bytes.
  read = ReadRegularFile(t / "plain.txt", 4);
  EXPECT_FALSE(read.Content);
  EXPECT_TRUE(read.TooLarge);
  // This device never comes to an end; the error below shows that it is refused by its kind and
  // not by reaching the limit.
  read = ReadRegularFile("/dev/zero", 1 << 20);
  EXPECT_FALSE(read.Content);
  EXPECT_EQ(read.Error, "a character device, not a file");
  EXPECT_EQ(SpecialKind(t / "pipe"), "a named pipe");
  EXPECT_EQ(SpecialKind(t / "plain.txt"), "");
}

}  // namespace
}  // namespace kuvo::platform
