// The drive role rule and the scan's outcome in the window, by what is plugged in.
#include "copier/roles.h"

#include <gtest/gtest.h>

#include "copier/texts.h"
#include "tests/copier/copier_fixture.h"

namespace kuvo::copier::testing {
namespace {

using platform::DeviceEventCode;

// Gives an empty role the text "-", so a table row can say that no drive holds the role and the
// comparison never reads through an empty optional.
std::string RootOf(const std::optional<DriveInfo>& drive) {
  return drive ? drive->Root : "-";
}

// Each row gives a drive list and the roots expected to hold the three roles. With one card and
// three sticks at /e, /f and /g, the targets are the first and the last stick; /f gets no role.
TEST(AssignRolesTest, RolesByDriveSet) {
  DriveInfo fixed{"/", DriveKind::Other, "SYSTEM", "", ""};
  // Removable, but with no label at all, which differs from the empty string: it stands for a
  // volume that could not be read.
  DriveInfo noMedium{"/r", DriveKind::Removable, std::nullopt, "", ""};
  struct Case {
    std::vector<DriveInfo> drives;
    const char *card, *first, *second;
  } cases[] = {
      {{fixed}, "-", "-", "-"},
      {{fixed, Removable("/c", "KUVO017")}, "/c", "-", "-"},
      {{Removable("/c", "KUVO017"), Removable("/e", "STICK")}, "/c", "/e", "-"},
      {{Removable("/c", "KUVO017"), Removable("/e", "E"), Removable("/f", "F"),
        Removable("/g", "G")},
       "/c",
       "/e",
       "/g"},
      // The later card is the source; the earlier one is neither source nor target.
      {{Removable("/c", "KUVO001"), Removable("/d", "KUVO002")}, "/d", "-", "-"},
      // Lower case or too short: no card, a target.
      {{Removable("/c", "kuvo017"), Removable("/d", "KUV")}, "-", "/c", "/d"},
      // A drive without a readable volume and a fixed drive take no role.
      {{noMedium, fixed, Removable("/e", "E")}, "-", "/e", "-"},
  };
  for (const Case& c : cases) {
    DriveRoles roles = AssignRoles(c.drives);
    // The expected roots are C strings, but RootOf returns a std::string, so the text is compared
    // and not the pointers.
    EXPECT_EQ(RootOf(roles.Card), c.card);
    EXPECT_EQ(RootOf(roles.First), c.first);
    EXPECT_EQ(RootOf(roles.Second), c.second);
  }
  // Blanks and further text after the digits still make a card, and the label is kept whole.
  EXPECT_EQ(AssignRoles({Removable("/c", "KUVO 17 x")}).Card->Label, "KUVO 17 x");
}

class ScanTest : public CopierTest {};

// Runs the scan for no, one and two sticks on the same fixture, so each row also shows that a new
// start replaces what the previous row left in the window.
TEST_F(ScanTest, OutcomeByPluggedDrives) {
  struct Case {
    int sticks;
    const char* first;
    const char* secondCaption;
    Palette secondColour;
    // Without a stick the PC is the only target, so the one-copy box is ticked and locked. With a
    // stick there are two targets and the user may choose.
    bool oneCopyChecked, oneCopyEnabled;
  } cases[] = {
      {0, texts::kFirstCopyPc, texts::kNoSecondCopy, Palette::Red, true, false},
      {1, texts::kFirstCopyUsb1, texts::kSecondCopyPc, Palette::Normal, false, true},
      {2, texts::kFirstCopyUsb1, texts::kSecondCopyUsb2, Palette::Normal, false, true},
  };
  for (const Case& c : cases) {
    // The drives must be plugged before the start, because the scan takes its roles from the set
    // it finds then.
    Plug(c.sticks);
    Start();
    EXPECT_EQ(W().FirstCopyLabel.Caption, c.first) << c.sticks;
    EXPECT_EQ(W().SecondCopyLabel.Caption, c.secondCaption) << c.sticks;
    EXPECT_EQ(W().SecondCopyLabel.Colour, c.secondColour) << c.sticks;
    EXPECT_EQ(W().SingleCopyCheckBox.Checked, c.oneCopyChecked) << c.sticks;
    EXPECT_EQ(W().SingleCopyCheckBox.Enabled, c.oneCopyEnabled) << c.sticks;
    EXPECT_EQ(W().QuorLabel.Caption, "KUVO017");
    EXPECT_TRUE(W().CommandPanel.Visible);
    EXPECT_EQ(S().CardRootDir, card());
    EXPECT_EQ(S().HomeDir, home());
    EXPECT_FALSE(W().SourceDriveBox.Enabled);
    EXPECT_EQ(W().FileListItems, std::vector<std::string>{"K017_log.txt"});
    EXPECT_TRUE(W().StayOnTop);
  }
  // Targets: the first stick, the PC, then the second stick.
  EXPECT_EQ(W().DrainDirListBox.Dir, usb1());
  // Two sticks are still plugged from the last row, so the second column points to the second
  // stick.
  EXPECT_EQ(W().Drain2DirListBox.Dir, usb2());
  EXPECT_EQ(W().SourceDriveBox.Entries[0].Text, card() + "  KUVO017");
}

TEST_F(ScanTest, NoCardShowsNoKuvoAndPlaysTheSound) {
  // The label fails only by its lower case, so the sole drive becomes a target and no source is
  // left.
  drives.drives = std::vector<DriveInfo>{Removable(usb1(), "kuvo017")};
  Start();
  EXPECT_EQ(W().QuorLabel.Caption, "NO KUVO");
  EXPECT_EQ(W().QuorLabel.Colour, Palette::Red);
  EXPECT_FALSE(W().CommandPanel.Visible);
  EXPECT_FALSE(W().SourceDriveBox.Visible);
  EXPECT_TRUE(W().SourceDirListBox.Dir.empty());
  EXPECT_EQ(sound.plays.size(), 1u);
  EXPECT_EQ(W().FirstCopyLabel.Caption, texts::kFirstCopyUsb1);  // the stick is a target
}

TEST_F(ScanTest, OneCopySwitchHidesTheSecondColumn) {
  // One stick makes two targets, the stick and the PC; clearing the switch must therefore bring
  // the PC back as the second.
  Plug(1);
  Start();
  model->SingleCopyCheckBoxClick(true);
  EXPECT_FALSE(W().Drain2DriveBox.Visible);
  EXPECT_FALSE(W().NewDir2Panel.Visible);
  EXPECT_EQ(W().SecondCopyLabel.Caption, texts::kNoSecondCopy);
  EXPECT_TRUE(W().Drain2DirListBox.Dir.empty());
  model->SingleCopyCheckBoxClick(false);
  EXPECT_TRUE(W().Drain2DriveBox.Visible && W().NewDir2Panel.Visible && W().NewDir2Panel.Enabled);
  EXPECT_EQ(W().SecondCopyLabel.Caption, texts::kSecondCopyPc);
  EXPECT_EQ(W().Drain2DirListBox.Dir, home());
}

TEST_F(ScanTest, UnreadableDriveListKeepsTheCardDisplay) {
  Plug(1);
  Start();
  // An empty optional means that the list could not be read, unlike an empty list. The targets
  // fall back to the PC, while the card's label stays from the scan before.
  drives.drives.reset();
  model->OnDeviceChange(DeviceEventCode::Arrival);
  EXPECT_EQ(W().FirstCopyLabel.Caption, texts::kFirstCopyPc);
  EXPECT_EQ(W().QuorLabel.Caption, "KUVO017");
  EXPECT_EQ(W().DrainDirListBox.Dir, home());
}

TEST_F(ScanTest, RemovalBeforeAnyOperationOnlyRescans) {
  Plug(1);
  Start();
  // The stick leaves the list before the notice is sent, since the rescan reads the list while
  // handling it.
  Plug(0);
  model->OnDeviceChange(DeviceEventCode::RemoveComplete, {usb1()});
  EXPECT_FALSE(Ended());
  EXPECT_EQ(W().FirstCopyLabel.Caption, texts::kFirstCopyPc);
  model->OnDeviceChange(static_cast<DeviceEventCode>(0x8001));  // other notices are ignored
  EXPECT_FALSE(Ended());
}

TEST_F(ScanTest, RemovalDuringACopyEndsTheProgram) {
  Plug(1);
  Start();
  // Keeps each copy under way for a few polls, so that the slice hook runs in the middle of the
  // operation.
  files.slowPolls = 3;
  host.onSlice = [this]() {
    host.onSlice = nullptr;
    model->OnDeviceChange(DeviceEventCode::RemoveComplete, {usb1()});
    model->OnDeviceChange(DeviceEventCode::RemoveComplete, {card()});  // one message only
  };
  model->CopyAllPanelClick();
  // The message names the stick, the first drive reported; the card's removal right after it adds
  // no second one.
  EXPECT_EQ(host.messages, std::vector<std::string>{"  Copy failed! Check Data!!\n\nremoved during "
                                                    "the operation: " +
                                                    usb1()});
  EXPECT_EQ(host.endStatus, 1);
  // Undisturbed, two days to two targets would make four tree copies.
  EXPECT_EQ(files.treeCopies.size(), 2u);  // the first day to both targets, nothing after
  EXPECT_NE(W().StatusText, texts::kCopyDone);
  EXPECT_FALSE(S().OperationDone);
}

// A stick that arrives while a copy runs must not redirect it: the copy ends on the PC, and only
// then does the scan make the stick the first target.
TEST_F(ScanTest, ArrivalDuringAnOperationIsScannedAtItsEnd) {
  Plug(0);
  Start();
  files.slowPolls = 2;
  host.onSlice = [this]() {
    host.onSlice = nullptr;
    Plug(1);
    model->OnDeviceChange(DeviceEventCode::Arrival, {usb1()});
    EXPECT_EQ(W().FirstCopyLabel.Caption, texts::kFirstCopyPc);  // not yet
  };
  // Returns only when the operation is over, so the checks below see the finished copy and the
  // scan that followed.
  model->CopyAllPanelClick();
  EXPECT_FALSE(Ended());
  EXPECT_TRUE(fs::exists(home() + "/131029/data2.bin"));  // the targets stayed as they were
  EXPECT_FALSE(fs::exists(usb1() + "/131029"));
  EXPECT_EQ(W().FirstCopyLabel.Caption, texts::kFirstCopyUsb1);
}

TEST_F(ScanTest, AutoStartRepeatsTheChosenOperations) {
  Plug(1);
  Start();
  // Each click leaves its choice set in the state, and the automatic start goes by these choices.
  model->CopyLastPanelClick();
  model->CopyAllPanelClick();
  EXPECT_TRUE(S().AllChosen && S().LastChosen);
  // Forgets the copies made by the clicks, so that the counts below hold only what an arrival
  // starts.
  files.treeCopies.clear();
  // Hidden and unchecked: an arrival only rescans.
  model->OnDeviceChange(DeviceEventCode::Arrival);
  EXPECT_TRUE(files.treeCopies.empty());
  model->RilkCheckBoxClick(true);
  model->OnDeviceChange(DeviceEventCode::Arrival);
  // Copy all (two days, two targets), then copy last (one day, two targets).
  EXPECT_EQ(files.treeCopies.size(), 6u);
  // Unlike a click, the repeated run leaves the choice cleared.
  EXPECT_FALSE(S().AllChosen);
}

}  // namespace
}  // namespace kuvo::copier::testing
