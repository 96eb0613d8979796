// Delete and format, the card's config across the format, uploads, the option check boxes.
#include <gtest/gtest.h>

#include "copier/texts.h"
#include "tests/copier/copier_fixture.h"

namespace kuvo::copier::testing {
namespace {

using Names = std::vector<std::string>;
using platform::DeviceEventCode;

// Unlike CopyTest, the model is already running when a test body begins. A test that changes the
// label, the files listed from the card's root or the start directory therefore calls Start()
// again; settings of the fake format or host can be changed in between without that.
class DeleteTest : public CopierTest {
 protected:
  void SetUp() override {
    Plug(1);
    Start();
  }
};

// The config survives by a detour: it is saved as Config.tmp in the start directory, the helper
// clears the card, and the saved text is written back. Config.tmp stays behind afterwards.
TEST_F(DeleteTest, DeleteFormatsKeepingLabelAndConfig) {
  model->DeletePanelClick();
  EXPECT_EQ(format.calls, (std::vector<Names>{{"/opt/kuvo/quor_format", "--mount-point", card(),
                                               "--label", "KUVO017"}}));
  EXPECT_EQ(Tree(card()), Names{"Config.txt"});
  EXPECT_EQ(ReadFile(card("Config.txt")), "old config");
  EXPECT_EQ(ReadFile(home() + "/Config.tmp"), "old config");
  EXPECT_EQ(W().StatusText, " sD-Card Deleted  ");
  EXPECT_EQ(W().StatusColour, Palette::Lime);
  EXPECT_TRUE(S().DeleteChosen && S().OperationDone);
  EXPECT_TRUE(W().CopyAllPanel.Visible && W().DeletePanel.Visible && W().DeletePanel.Enabled);
  EXPECT_EQ(W().DeletePanel.Colour, Palette::Red);
  // The file list is read again after the format, so the log that is gone no longer shows.
  EXPECT_TRUE(W().FileListItems.empty());
  EXPECT_GE(host.slices, 20);  // the pause after saving and the wait for the format let events in
}

TEST_F(DeleteTest, TheLabelIsOneArgumentWhateverItHolds) {
  Plug(1, "KUVO 17 --force /q");
  Start();
  model->DeletePanelClick();
  ASSERT_EQ(format.calls.size(), 1u);
  EXPECT_EQ(format.calls[0].back(), "KUVO 17 --force /q");
  // The five are the program, --mount-point, its path, --label and the label. Were the label split
  // at its blanks, "--force" would reach the helper as an option of its own.
  EXPECT_EQ(format.calls[0].size(), 5u);
}

// Loading a new config wins over deleting it: with both ticked the card ends up with the new one,
// just as with loading alone. The cases share one model, so each run also shows that the options
// and the status text of the run before do not leak into it.
TEST_F(DeleteTest, ConfigOptions) {
  struct Case {
    bool load, del;
    const char* cardConfig;  // nullptr: none
    const char* status;
  } cases[] = {
      {false, true, nullptr, " sD-Card Deleted  "},
      {true, true, "new config", " sD-Card Deleted      New Config applied    New Config applied"},
      {true, false, "new config", " sD-Card Deleted      New Config applied    New Config applied"},
  };
  for (const Case& c : cases) {
    // The format before left the card without a config or with the new one, so the old one is put
    // back for this case to save.
    WriteFile(card("Config.txt"), "old config");
    model->IniFileCheckBoxClick(c.load);
    model->ConfigDelCheckBoxClick(c.del);
    model->DeletePanelClick();
    if (c.cardConfig) {
      EXPECT_EQ(ReadFile(card("Config.txt")), c.cardConfig);
    } else {
      EXPECT_FALSE(fs::exists(card("Config.txt")));
    }
    // The backup is made even when the config is to be deleted or replaced.
    EXPECT_EQ(ReadFile(home() + "/Config.tmp"), "old config");
    EXPECT_EQ(W().StatusText, c.status);
  }
}

// The order is copy, format, upload. An upload before the format would be wiped with the rest, and
// the config on the card at the end is the new one, not the one saved from before.
TEST_F(DeleteTest, CopyWithAutoDeleteAndLoadConfig) {
  model->DeleteCheckBoxClick(true);
  model->IniFileCheckBoxClick(true);
  model->CopyAllPanelClick();
  EXPECT_EQ(W().StatusText,
            " sD-Card Copied & Deleted      " + Manifest() + "    New Config applied");
  EXPECT_EQ(Tree(card()), Names{"Config.txt"});
  EXPECT_EQ(ReadFile(card("Config.txt")), "new config");
  EXPECT_TRUE(fs::exists(usb1() + "/131029/sub/deep.bin"));
  // The card has just been cleared, so Delete is not offered again, unlike after a copy without
  // auto-delete.
  EXPECT_FALSE(W().DeletePanel.Visible);
  EXPECT_TRUE(S().OperationDone);
}

TEST_F(DeleteTest, DeleteOnlyThenDeleteShowsCopyButtonsAgain) {
  model->DeleteOnlyCheckBoxClick(true);
  EXPECT_FALSE(W().CopyAllPanel.Visible || W().CopyLastPanel.Visible);
  EXPECT_TRUE(W().DeletePanel.Visible);
  model->DeletePanelClick();
  // Delete-only had hidden the copy buttons. A finished delete shows them again although the box
  // is still ticked.
  EXPECT_TRUE(W().CopyAllPanel.Visible && W().CopyLastPanel.Visible && W().DeletePanel.Visible);
  EXPECT_TRUE(W().DeleteOnlyCheckBox.Checked);
}

// The two delete options exclude each other: ticking one unticks and disables the other, and
// unticking it enables the other again. Auto-delete hides the Delete button and keeps the copy
// buttons; delete-only does the reverse.
TEST_F(DeleteTest, OptionInterplay) {
  model->IniFileCheckBoxClick(true);
  // This run is only needed to leave a status text, which the next click on an option has to
  // clear.
  model->CopyAllPanelClick();
  EXPECT_FALSE(W().StatusText.empty());
  model->DeleteCheckBoxClick(true);
  EXPECT_TRUE(W().StatusText.empty());
  EXPECT_EQ(W().StatusColour, Palette::Normal);
  EXPECT_FALSE(W().DeleteOnlyCheckBox.Checked || W().DeleteOnlyCheckBox.Enabled);
  EXPECT_TRUE(W().CopyAllPanel.Visible && !W().DeletePanel.Visible);
  model->DeleteCheckBoxClick(false);
  EXPECT_TRUE(W().DeleteOnlyCheckBox.Enabled);
  model->DeleteOnlyCheckBoxClick(true);
  EXPECT_FALSE(W().DeleteCheckBox.Checked || W().DeleteCheckBox.Enabled);
  EXPECT_FALSE(W().CopyAllPanel.Visible);
  model->DeleteOnlyCheckBoxClick(false);
  EXPECT_TRUE(W().DeleteCheckBox.Enabled && W().CopyAllPanel.Visible);
  EXPECT_FALSE(W().DeletePanel.Visible);
}

TEST_F(DeleteTest, AFailedFormatIsReportedAndTheConfigPutBack) {
  format.exitStatus = 1;  // the volume was cleared, then the format failed
  model->DeletePanelClick();
  EXPECT_EQ(host.messages, Names{"  Formatting failed"});
  EXPECT_EQ(host.endStatus, 1);
  EXPECT_EQ(W().StatusText.find(texts::kCardFormatted), std::string::npos);
  // The fake wiped the card before it failed, so this text can only come from Config.tmp: the
  // config is put back after a failed format too.
  EXPECT_EQ(ReadFile(card("Config.txt")), "old config");
}

TEST_F(DeleteTest, AFormatThatCannotStartIsReported) {
  format.canStart = false;
  model->DeletePanelClick();
  // Two messages: first the system's reason for the failed start, then the general one. The helper
  // never ran, so the card keeps its days.
  EXPECT_EQ(host.messages, (Names{"Fehler: No such file or directory", "  Formatting failed"}));
  EXPECT_EQ(host.endStatus, 1);
  EXPECT_TRUE(fs::exists(card("131029/data2.bin")));
}

TEST_F(DeleteTest, NoFormatWithoutASavedConfig) {
  // A directory under the name of the backup makes saving fail. Formatting then would destroy the
  // only copy of the config, so the run stops before the helper.
  fs::create_directories(home() + "/Config.tmp");  // can't be written
  model->DeletePanelClick();
  EXPECT_TRUE(format.calls.empty());
  EXPECT_EQ(W().StatusText, texts::kConfigNotSaved);
  EXPECT_EQ(W().StatusColour, Palette::Red);
  EXPECT_TRUE(fs::exists(card("131029/data2.bin")));
  EXPECT_TRUE(S().OperationDone);
  // Unless the config is to go anyway.
  model->ConfigDelCheckBoxClick(true);
  // The refusal did not end the program, so the same model accepts a second try.
  model->DeletePanelClick();
  EXPECT_EQ(format.calls.size(), 1u);
  EXPECT_EQ(W().StatusText, " sD-Card Deleted  ");
}

TEST_F(DeleteTest, ACardWithoutConfigGetsNoStaleConfig) {
  fs::remove(card("Config.txt"));
  // Restoring whatever Config.tmp holds would give this card another one's settings. Only a config
  // saved in this run may go back, so the card ends up empty.
  WriteFile(home() + "/Config.tmp", "another card's config");
  model->DeletePanelClick();
  EXPECT_TRUE(Tree(card()).empty());
  EXPECT_EQ(W().StatusText, " sD-Card Deleted  ");
}

TEST_F(DeleteTest, FilesInTheCardsRootGoOnlyWhenTheUserSaysSo) {
  WriteFile(card("notes.txt"), "field notes");
  // Only the first log in name order is copied. K017_log.txt sorts before z_log.txt, so this
  // second log would be lost and belongs in the question.
  WriteFile(card("z_log.txt"), "a second log");
  WriteFile(card(".hidden"), "");
  Plug(1);
  Start();
  model->DeletePanelClick();
  ASSERT_EQ(host.questions.size(), 1u);
  // The log that is copied, Config.txt and hidden files are not asked about.
  EXPECT_EQ(host.questions[0],
            "Formatting the card deletes these files in its root, which are not copied:\n\n"
            "notes.txt\nz_log.txt\n\nFormat the card anyway?");
  // The fake host answers no unless told otherwise, and a no leaves the card as it was and names
  // the files in the status.
  EXPECT_TRUE(format.calls.empty());
  EXPECT_EQ(W().StatusText, "  Not formatted - Files in the Card's Root: notes.txt, z_log.txt");
  EXPECT_EQ(W().StatusColour, Palette::Red);
  EXPECT_TRUE(fs::exists(card("notes.txt")));
  EXPECT_TRUE(S().OperationDone);

  host.confirm = true;
  model->DeletePanelClick();
  EXPECT_EQ(format.calls.size(), 1u);
  EXPECT_EQ(W().StatusText, " sD-Card Deleted  ");
}

TEST_F(DeleteTest, AStartDirectoryOnTheCardIsRefused) {
  // Config.tmp is kept in the start directory across the format: on the card it would be lost.
  fs::create_directories(card("field"));
  host.home = card("field");
  Start();
  model->DeletePanelClick();
  EXPECT_TRUE(format.calls.empty());
  EXPECT_EQ(W().StatusText, texts::kHomeOnCard);
  EXPECT_EQ(W().StatusColour, Palette::Red);
  EXPECT_EQ(ReadFile(card("Config.txt")), "old config");
  // The refusal comes before the backup is written, so nothing is left on the card.
  EXPECT_FALSE(fs::exists(card("field/Config.tmp")));
}

TEST_F(DeleteTest, AFormatRefusalSaysWhyInTheWindow) {
  format.exitStatus = 1;
  // The helper fails without having touched the card, and its output gives the reason. The message
  // shows that text without the leading program name and the line end; with no output it is just "
  // Formatting failed".
  format.clears = false;
  format.output =
      "quor_format: no access to /dev/sdb1: formatting needs udisks or the disk group\n";
  model->DeletePanelClick();
  EXPECT_EQ(host.messages,
            Names{"  Formatting failed\n\nno access to /dev/sdb1: formatting needs udisks or the "
                  "disk group"});
}

TEST_F(DeleteTest, TheCardMountedElsewhereAfterTheFormat) {
  TempDir newRoot;
  format.newRoot = newRoot.Path();
  model->DeletePanelClick();
  // The card's root is looked up again after the format. Writing to the old path would put the
  // config in a directory that is no longer the card.
  EXPECT_EQ(S().CardRootDir, newRoot.Path());
  EXPECT_EQ(ReadFile(newRoot / "Config.txt"), "old config");
}

TEST_F(DeleteTest, TheFormatsOwnRemountIsNoRemoval) {
  int slice = 0;
  host.onSlice = [&]() {
    // The helper unmounts and mounts the card while it runs.
    if (++slice == 22) model->OnDeviceChange(DeviceEventCode::RemoveComplete, {card()});
    if (slice == 23) model->OnDeviceChange(DeviceEventCode::Arrival, {card()});
  };
  model->DeletePanelClick();
  EXPECT_FALSE(Ended());
  EXPECT_EQ(W().StatusText, " sD-Card Deleted  ");
}

TEST_F(DeleteTest, AnotherRemovalDuringTheFormatEndsTheProgram) {
  int slice = 0;
  host.onSlice = [&]() {
    // The same moment as in the test above, but the path is the stick's. Only the card may vanish
    // during its format, so this ends the run with the path in the message.
    if (++slice == 22) model->OnDeviceChange(DeviceEventCode::RemoveComplete, {usb1()});
  };
  model->DeletePanelClick();
  EXPECT_EQ(host.messages,
            Names{"  Copy failed! Check Data!!\n\nremoved during the operation: " + usb1()});
  EXPECT_EQ(W().StatusText.find(texts::kConfigReloaded), std::string::npos);
}

}  // namespace
}  // namespace kuvo::copier::testing
