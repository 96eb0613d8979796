// The controls' captions, hints, colours and initial states.
#include "copier/window_state.h"

#include "copier/texts.h"

namespace kuvo::copier {
namespace {

// Builds the state the window starts with: Control fills in caption, hint and colour, and flags
// that differ from the defaults are set afterwards. Control returns a fresh ControlState, so a
// flag set before that assignment would be lost.
ControlState Control(const char* caption, const char* hint, Palette colour = Palette::Normal) {
  ControlState c;
  c.Caption = caption;
  c.Hint = hint;
  c.Colour = colour;
  return c;
}

}  // namespace

WindowState InitialWindowState() {
  using namespace texts;
  WindowState w;
  w.Caption = kCaption;
  w.QuorLabel = Control(kQuorLabel, "");
  w.FirstCopyLabel = Control(kFirstCopy, "");
  w.SecondCopyLabel = Control(kSecondCopyInitial, "");
  w.SourceDirListBox.Colour = Palette::Grey;
  w.SourceDriveBox.Colour = Palette::Grey;
  w.DummyDriveBox.Visible = false;
  w.FileListBox.Visible = false;  // shown once it holds a log file's name
  // The window makes the panels, check boxes and edits children of this panel, so they stay hidden
  // with it although most have Visible true.
  w.CommandPanel.Visible = false;
  w.CopyAllPanel = Control(kCopyAll, kCopyAllHint, Palette::Lime);
  w.CopyLastPanel = Control(kCopyLast, kCopyLastHint, Palette::Fuchsia);
  w.DeletePanel = Control(kDelete, kDeleteHint, Palette::Red);
  w.DeletePanel.Visible = false;
  w.DeleteCheckBox = Control(kAutoDelete, kAutoDeleteHint);
  w.DeleteOnlyCheckBox = Control(kDeleteOnly, kDeleteOnlyHint);
  w.IniFileCheckBox = Control(kLoadConfig, kLoadConfigHint);
  w.ConfigDelCheckBox = Control(kDeleteConfig, "");
  w.SingleCopyCheckBox = Control(kOneCopy, kOneCopyHint);
  w.NewDirPanel = Control(kNewDir, kNewDirHint, Palette::Yellow);
  w.DirectoryEdit = Control("", kDirEditHint);
  w.DirectoryEdit.Visible = false;
  w.NewDir2Panel = Control(kNewDir, kNewDir2Hint, Palette::Yellow);
  // While disabled, the panel is drawn in the button colour and not in the yellow given above.
  w.NewDir2Panel.Enabled = false;
  w.Directory2Edit = Control("", kDirEditHint);
  w.Directory2Edit.Visible = false;
  w.RilkCheckBox = Control(kRilk, kRilkHint);
  w.RilkCheckBox.Visible = false;
  return w;
}

}  // namespace kuvo::copier
