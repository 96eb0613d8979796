// Copy All, Copy Last, the log, one-copy, failed attempts, new directories.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "copier/leading_number.h"
#include "copier/texts.h"
#include "tests/copier/copier_fixture.h"

namespace kuvo::copier::testing {
namespace {

using Names = std::vector<std::string>;

// Copy Last passes over a folder without a positive number, so the odd cases matter. Blanks and a
// sign may lead, and reading stops at the first character that is no digit: "  +12ab" gives 12. A
// $, x or 0x prefix switches to hexadecimal, so "$1F" is 1*16 + 15 = 31 and "0x1g" is 1, not 0. A
// name without a number gives 0, just as "0" does, and a number too big for int64_t ends at
// INT64_MAX instead of wrapping.
TEST(LeadingNumberTest, ReadsTheLeadingNumber) {
  struct Case {
    const char* name;
    int64_t value;
  } cases[] = {{"131029", 131029},
               {"2013_10_29", 2013},
               {"  +12ab", 12},
               {"-5", -5},
               {"LOGS", 0},
               {"$1F", 31},
               {"x10", 16},
               {"0x1g", 1},
               {"0", 0},
               {"", 0},
               {"99999999999999999999999", INT64_MAX}};
  for (const Case& c : cases) EXPECT_EQ(LeadingNumber(c.name), c.value) << c.name;
}

// No SetUp here: each test first arranges the card, the drives and the start directory, then calls
// Start() itself, because FormCreate runs there and a later change to them may go unseen.
class CopyTest : public CopierTest {};

TEST_F(CopyTest, CopyAllCopiesEveryDayAndTheLogToBothTargets) {
  WriteFile(card(".hidden/x.bin"), "not copied");
  WriteFile(card("other.txt"), "not copied");
  Plug(2);
  Start();
  model->CopyAllPanelClick();
  Names expected = WithOffload({"131028/", "131028/data1.bin", "131029/", "131029/data2.bin",
                                "131029/sub/", "131029/sub/deep.bin", "K017_log.txt"});
  // Comparing whole trees catches extra entries as well as missing ones, so the hidden folder and
  // other.txt would show up here if they were copied.
  EXPECT_EQ(Tree(usb1()), expected);
  EXPECT_EQ(Tree(usb2()), expected);
  EXPECT_EQ(ReadFile(usb2() + "/131029/sub/deep.bin"), std::string(300000, 'x'));
  // The status names the manifest beside each copy.
  EXPECT_EQ(W().StatusText, "   Copy Done       " + Manifest());
  EXPECT_EQ(W().StatusColour, Palette::Lime);
  EXPECT_TRUE(S().OperationDone && S().AllChosen);
  EXPECT_TRUE(W().DeletePanel.Visible && W().CopyLastPanel.Visible && W().NewDirPanel.Visible);
  EXPECT_TRUE(W().DeleteCheckBox.Enabled && W().SingleCopyCheckBox.Enabled);
  EXPECT_FALSE(Ended());
  // Without the auto-delete option a finished copy only offers the Delete button; the format
  // helper must not have been run.
  EXPECT_TRUE(format.calls.empty());
  EXPECT_EQ(sound.plays.size(), 2u);  // end of RestorePanels and of the operation
}

TEST_F(CopyTest, NoLinkOnTheCardIsFollowedAndNoCopyIsOpenToMore) {
  WriteFile(temp / "secret/shadow", "secret");
  fs::remove(card("K017_log.txt"));
  // The card's only log is now a link, so the log copy has to refuse it rather than read the file
  // it points to.
  fs::create_symlink(temp / "secret/shadow", card("K017_log.txt"));
  fs::create_symlink(temp / "secret", card("131030"));  // a linked day folder
  fs::create_symlink(temp / "secret/shadow", card("131029/link.bin"));
  // Opening a FIFO for reading blocks until a writer appears, so a copier that tried to read this
  // entry would hang.
  ASSERT_EQ(::mkfifo(card("131029/pipe").c_str(), 0600), 0);
  fs::permissions(card("131028/data1.bin"), fs::perms(0640));
  Plug(1);
  Start();
  model->SingleCopyCheckBoxClick(true);
  // Auto-delete is ticked so that the test can show refused entries holding back a format the user
  // asked for.
  model->DeleteCheckBoxClick(true);
  model->CopyAllPanelClick();
  // The rest is copied; the links and the pipe are named, and the card is not formatted.
  EXPECT_EQ(Tree(usb1()), WithOffload({"131028/", "131028/data1.bin", "131029/", "131029/data2.bin",
                                       "131029/sub/", "131029/sub/deep.bin"}));
  // The entries in the card's root come first, then those found inside a day with their path from
  // the root. These four names are also the four log lines expected below.
  EXPECT_EQ(W().StatusText, std::string(texts::kRefusedNotCopied) +
                                "131030, K017_log.txt, 131029/link.bin, 131029/pipe" +
                                texts::kNotFormattedSuffix);
  EXPECT_EQ(W().StatusColour, Palette::Red);
  EXPECT_TRUE(format.calls.empty());
  EXPECT_FALSE(Ended());
  EXPECT_EQ(host.logs.size(), 4u);
  const std::string report = ReadFile(usb1() + "/" + Offload() + "_report.txt");
  EXPECT_NE(report.find(texts::kRefusedEntry + std::string("131029/pipe")), std::string::npos);
  // A copy keeps the original's narrower mode.
  EXPECT_EQ(fs::status(usb1() + "/131028/data1.bin").permissions() & fs::perms::all,
            fs::perms(0640) & fs::status(card("131028/data1.bin")).permissions());

  // Copy Last does not take the linked day for the last one.
  model->CopyLastPanelClick();
  // 131030 sorts after 131029 and has a positive number, so it would be the day chosen if links
  // were not left out before the choice.
  EXPECT_FALSE(fs::exists(usb1() + "/131030"));
  EXPECT_FALSE(fs::exists(usb1() + "/secret"));
}

// A copy merges into a day folder that is already on the target: a file of the same name is
// overwritten, and one the card does not have stays.
TEST_F(CopyTest, CopiesReplaceFilesAndRemoveNothing) {
  WriteFile(usb1() + "/131028/data1.bin", "stale");
  WriteFile(usb1() + "/131028/mine.txt", "kept");
  Plug(1);
  Start();
  model->SingleCopyCheckBoxClick(true);
  model->CopyAllPanelClick();
  EXPECT_EQ(ReadFile(usb1() + "/131028/data1.bin"), "day one");
  EXPECT_EQ(ReadFile(usb1() + "/131028/mine.txt"), "kept");
}

TEST_F(CopyTest, EmptyCardCopiesOnlyTheLog) {
  fs::remove_all(card("131028"));
  fs::remove_all(card("131029"));
  Plug(1);
  Start();
  model->SingleCopyCheckBoxClick(true);
  // Copy All with no day folder still counts as done and writes its manifest and report, whereas
  // Copy Last without a day is an error.
  model->CopyAllPanelClick();
  EXPECT_EQ(Tree(usb1()), WithOffload({"K017_log.txt"}));
  EXPECT_EQ(W().StatusText, texts::kCopyDone + ("    " + Manifest()));
}

// The name order decides, and the number only filters. LOGS sorts last but its number is 0, so
// 131029 wins; "9" beats "10" because it sorts later as text; both 2013 names give the number
// 2013, so the later name wins.
TEST_F(CopyTest, CopyLastChoosesTheLastNameWithAPositiveNumber) {
  struct Case {
    Names dirs;
    const char* chosen;
  } cases[] = {{{"131027", "131028", "131029", "LOGS"}, "131029"},
               {{"9", "10"}, "9"},
               {{"2013_10_28", "2013_10_29"}, "2013_10_29"}};
  for (const Case& c : cases) {
    // A new target for each case, so that the tree compared below holds nothing from the case
    // before.
    TempDir target;
    fs::remove_all(card("131028"));
    fs::remove_all(card("131029"));
    for (const std::string& dir : c.dirs) WriteFile(card(dir + "/f.bin"), dir);
    drives.drives =
        std::vector<DriveInfo>{Removable(card(), "KUVO017"), Removable(target.Path(), "STICK")};
    // Start() replaces the model, so each case begins with fresh options and reads the drives and
    // folders just set up.
    Start();
    model->SingleCopyCheckBoxClick(true);
    model->CopyLastPanelClick();
    EXPECT_EQ(Tree(target.Path()), WithOffload({std::string(c.chosen) + "/",
                                                std::string(c.chosen) + "/f.bin", "K017_log.txt"}));
    EXPECT_FALSE(S().AllChosen);
    EXPECT_TRUE(S().LastChosen);
    // The card is shared by the cases; a day left here could be chosen in the next one.
    for (const std::string& dir : c.dirs) fs::remove_all(card(dir));
  }
}

TEST_F(CopyTest, CopyLastWithoutADayNeitherCopiesNorFormats) {
  fs::remove_all(card("131028"));
  fs::remove_all(card("131029"));
  // LOGS has the number 0, so the card holds a folder but no day. Formatting after copying nothing
  // would lose its contents, hence no format although auto-delete is ticked.
  WriteFile(card("LOGS/a.txt"), "a");
  Plug(1);
  Start();
  model->DeleteCheckBoxClick(true);
  model->CopyLastPanelClick();
  EXPECT_EQ(W().StatusText, texts::kNoDayToCopy);
  EXPECT_EQ(W().StatusColour, Palette::Red);
  EXPECT_TRUE(format.calls.empty());
  EXPECT_TRUE(fs::exists(card("LOGS/a.txt")));
  EXPECT_TRUE(S().OperationDone);
}

TEST_F(CopyTest, OneCopyOnlyLeavesTheSecondTargetUntouched) {
  Plug(2);
  Start();
  model->SingleCopyCheckBoxClick(true);
  model->CopyAllPanelClick();
  EXPECT_FALSE(Tree(usb1()).empty());
  EXPECT_TRUE(Tree(usb2()).empty());
}

TEST_F(CopyTest, OnlyTheFirstLogInNameOrderIsCopied) {
  WriteFile(card("b_log.txt"), "b");
  WriteFile(card("a_LOG.TXT"), "a");
  Plug(1);
  Start();
  // The order ignores case: by plain byte values the capital K would come before a and b. The
  // _log.txt ending is matched without regard to case too. The first item of this list is the one
  // that gets copied.
  EXPECT_EQ(W().FileListItems, (Names{"a_LOG.TXT", "b_log.txt", "K017_log.txt"}));
  model->SingleCopyCheckBoxClick(true);
  model->CopyAllPanelClick();
  EXPECT_TRUE(fs::exists(usb1() + "/a_LOG.TXT"));
  EXPECT_FALSE(fs::exists(usb1() + "/b_log.txt"));
  EXPECT_FALSE(fs::exists(usb1() + "/K017_log.txt"));
}

TEST_F(CopyTest, ThreeFailedAttemptsEndTheProgramWithoutFormatting) {
  Plug(2);
  Start();
  model->DeleteCheckBoxClick(true);
  // Only writes to the first stick fail. The second one still receives its copy in each attempt,
  // which is why it holds the log at the end.
  files.failUnder = usb1();
  model->CopyAllPanelClick();
  // Which day, which targets and why, in the message and in the window until it is closed.
  EXPECT_EQ(host.messages, Names{"  Copy failed\n\n131028 -> " + usb1() + ", " + usb2() +
                                 ": injected failure (3 attempts)"});
  EXPECT_EQ(W().FailureNote, host.messages[0]);
  EXPECT_EQ(W().StatusText, "  Copy failed");
  EXPECT_EQ(W().StatusColour, Palette::Red);
  // Ended() compares this status with -100, the value that stands for a program still running.
  EXPECT_EQ(host.endStatus, 1);
  // Nothing more can be started on the copies in doubt.
  for (const ControlState* c : {&W().CopyAllPanel, &W().CopyLastPanel, &W().DeletePanel,
                                &W().NewDirPanel, &W().NewDir2Panel}) {
    EXPECT_FALSE(c->Visible || c->Enabled);
  }
  EXPECT_FALSE(W().DeleteCheckBox.Enabled);
  EXPECT_TRUE(model->CanClose());
  EXPECT_TRUE(format.calls.empty());
  EXPECT_TRUE(fs::exists(card("131029/data2.bin")));
  // The log fails three times, then the first day three times, each attempt to both targets.
  EXPECT_TRUE(fs::exists(usb2() + "/K017_log.txt"));
  // Three attempts at 131028 to two targets make 3 * 2 = 6. Log copies are not counted here, and
  // the log's own failure did not keep the day from being tried.
  EXPECT_EQ(files.treeCopies.size(), 6u);
  // The run stops at the first day that fails for good, so the next day is never begun.
  EXPECT_FALSE(fs::exists(usb2() + "/131029"));
}

TEST_F(CopyTest, AFailedAttemptIsRepeatedToEveryTarget) {
  // With no log to copy, the single injected failure is used up by the first day and not by the
  // log.
  fs::remove(card("K017_log.txt"));
  Plug(2);
  Start();
  files.failUnder = usb1();
  files.failuresLeft = 1;  // the first day's first copy
  model->CopyAllPanelClick();
  EXPECT_FALSE(Ended());
  EXPECT_EQ(W().StatusText, texts::kCopyDone + ("    " + Manifest()));
  // The repeat covers the target that had succeeded as well: 2 * 2 copies of 131028 and 1 * 2 of
  // 131029 give 6.
  EXPECT_EQ(files.treeCopies.size(), 6u);  // 131028 twice to each target, 131029 once each
  EXPECT_EQ(Tree(usb1()), Tree(usb2()));
}

TEST_F(CopyTest, ACopyOntoTheCardItselfIsRefused) {
  // Started on the card: the PC target is the card's own root, which the format would clear.
  host.home = card();
  Plug(0);
  Start();
  model->DeleteCheckBoxClick(true);
  model->CopyAllPanelClick();
  // The refusal goes through the same three attempts and the same ending as a failed copy, so the
  // ticked auto-delete is not reached.
  EXPECT_EQ(host.messages, Names{"  Copy failed\n\nrefused: the target " + card() +
                                 " lies on the card (3 attempts)"});
  EXPECT_TRUE(format.calls.empty());
  EXPECT_FALSE(fs::exists(card("131028/131028")));
}

TEST_F(CopyTest, NewDirectoryIsOneLevelInTheShownDirectory) {
  Plug(1);
  Start();
  model->NewDirPanelClick();
  EXPECT_TRUE(W().DirectoryEdit.Visible);
  EXPECT_FALSE(W().NewDirPanel.Visible);
  EXPECT_EQ(W().Focus, "DirectoryEdit");
  // DirectoryEditChange hands over the text and DirectoryEditDblClick submits it. A refused name,
  // whether too deep or leading upwards with "..", leaves the edit open for another try and
  // creates nothing.
  for (const char* refused : {"ab", "a/b/c", "..x", "x/..", "../up"}) {
    model->DirectoryEditChange(refused);
    model->DirectoryEditDblClick();
    EXPECT_TRUE(W().DirectoryEdit.Visible) << refused;
  }
  EXPECT_TRUE(Tree(usb1()).empty());
  EXPECT_EQ(W().StatusText, texts::kBadDirName);
  model->DirectoryEditChange("Survey 2013");
  model->DirectoryEditDblClick();
  EXPECT_TRUE(fs::is_directory(usb1() + "/Survey 2013"));
  // The new directory also becomes the shown one, and with that the target of the next copy.
  EXPECT_EQ(W().DrainDirListBox.Dir, usb1() + "/Survey 2013");
  EXPECT_FALSE(W().DirectoryEdit.Visible);
  EXPECT_TRUE(W().DirectoryEdit.Caption.empty());
  EXPECT_EQ(W().NewDirPanel.Colour, Palette::Yellow);
  // The copy goes where the view shows.
  model->SingleCopyCheckBoxClick(true);
  model->CopyAllPanelClick();
  EXPECT_TRUE(fs::exists(usb1() + "/Survey 2013/131029/data2.bin"));
}

TEST_F(CopyTest, LoadConfigAfterACopyUploadsAndOffersDelete) {
  Plug(1);
  Start();
  model->IniFileCheckBoxClick(true);
  model->CopyAllPanelClick();
  EXPECT_EQ(W().StatusText, "   Copy Done       " + Manifest() + "    New Config applied");
  // The upload overwrites the card's Config.txt without a format, so the recorded days are still
  // there and Delete is still offered.
  EXPECT_EQ(ReadFile(card("Config.txt")), "new config");
  EXPECT_TRUE(W().DeletePanel.Visible);
}

}  // namespace
}  // namespace kuvo::copier::testing
