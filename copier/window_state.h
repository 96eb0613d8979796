// What the copier's window shows: every control's caption, hint, colour, enabled, visible and
// checked state, the directory views and drive selectors, the status bar and the progress of a
// copy. The model writes it; the window only renders it.
#pragma once

#include <string>
#include <vector>

namespace kuvo::copier {

// The standard palette colours the window uses; Normal and Grey are the button-face colour.
enum class Palette { Normal, Grey, Red, Lime, Fuchsia, Yellow };

struct ControlState {
  std::string Caption;
  std::string Hint;
  Palette Colour = Palette::Normal;
  bool Enabled = true;
  bool Visible = true;
  bool Checked = false;
};

// One drive of a selector: "root  label".
struct DriveEntry {
  std::string Root;
  std::string Text;
  bool Removable = false;
  bool Readable = true;
};

struct DriveBoxState : ControlState {
  std::vector<DriveEntry> Entries;
  int Selected = -1;
};

// A row of a directory view: the path from the top down to the shown directory, then the
// shown directory's subdirectories one level deeper.
struct DirEntry {
  std::string Text;
  std::string Path;
  int Depth = 0;
};

struct DirViewState : ControlState {
  std::string Dir;  // empty when the view is emptied
  std::vector<DirEntry> Entries;
};

// The progress of long work: a bar over the operation's bytes, what is being done, and the
// bytes done, the rate and the time left. Shown beside the status text, never over it.
struct ProgressState {
  bool Visible = false;
  int Percent = 0;
  std::string Text;    // "131029 -> /media/anna/STICK"
  std::string Detail;  // "1.2 of 3.4 GB  38.5 MB/s  0:57 left"
};

struct WindowState {
  std::string Caption;
  bool StayOnTop = false;
  ControlState QuorLabel, FirstCopyLabel, SecondCopyLabel;
  DirViewState SourceDirListBox, DrainDirListBox, Drain2DirListBox;
  DriveBoxState SourceDriveBox, DrainDriveBox, Drain2DriveBox, DummyDriveBox;
  ControlState FileListBox;
  std::vector<std::string> FileListItems;
  ControlState CommandPanel, CopyAllPanel, CopyLastPanel, DeletePanel;
  ControlState DeleteCheckBox, DeleteOnlyCheckBox, IniFileCheckBox, ConfigDelCheckBox;
  ControlState SingleCopyCheckBox, RilkCheckBox;
  ControlState NewDirPanel, DirectoryEdit, NewDir2Panel, Directory2Edit;  // edits: Caption = text
  std::string StatusText;
  Palette StatusColour = Palette::Normal;
  ProgressState Progress;
  // After a copy: where its report lies and how many flags it raised.
  std::string ReportNote;
  bool ReportFlagged = false;
  // After a failure that ended the operation for good: what failed and why (the day, the
  // target, the file and the system's message). The window keeps it in view, with nothing left
  // to start, until the user closes it.
  std::string FailureNote;
  std::string Focus;  // name of the control that has the focus, when the model moved it
};

// The window as it is created, before the first scan.
WindowState InitialWindowState();

}  // namespace kuvo::copier
