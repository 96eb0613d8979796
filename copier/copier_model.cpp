// Card detection, drive roles, device notices, the selectors and the directory views.
#include "copier/copier_model.h"

#include <algorithm>

#include "copier/report_format.h"
#include "copier/texts.h"
#include "platform/files/posix_file_ops.h"

namespace kuvo::copier {

using platform::DeviceEventCode;
using platform::DriveKind;
using platform::JoinPath;

// Only stores the dependencies and the initial window state. No drive is looked at until
// FormCreate runs the first scan.
QuorCopyModel::QuorCopyModel(CopierDeps deps) : deps_(std::move(deps)), w_(InitialWindowState()) {}

// The three chosen flags are cleared before the scan because GetRemovableDrives repeats a chosen
// operation when it finds a card. Starting is set only around this one scan, so that it alone
// reads the working directory.
void QuorCopyModel::FormCreate() {
  s_.AllChosen = s_.LastChosen = s_.DeleteChosen = false;
  s_.Starting = true;
  GetRemovableDrives();
  s_.Starting = false;
  w_.StayOnTop = true;
  Changed();
}

// Rebuilds the window from the drives present now. Both targets are first put back on the PC and
// then moved to the USB drives that have a role, so a drive that is gone leaves no target pointing
// at it. The roles are applied before the single-copy box is settled, since that depends on which
// USB drives were found.
void QuorCopyModel::GetRemovableDrives() {
  if (ended_) return;
  if (s_.Starting) {
    s_.HomeDir = deps_.Host.WorkingDirectory();
    SetViewDir(w_.SourceDirListBox, s_.HomeDir);
  }
  // Needed before the loop below, which keeps the PC's remembered directory by this root, and
  // before the selectors are filled with the PC as first entry.
  pcRoot_ = deps_.Drives.VolumeRootOf(s_.HomeDir);
  std::optional<std::vector<DriveInfo>> drives = deps_.Drives.ListDrives();
  // Drives that are gone lose the directory last shown on them.
  for (auto it = lastDirOnDrive_.begin(); it != lastDirOnDrive_.end();) {
    // If the drives could not be listed, only the PC's root counts as present and the directories
    // of the other drives are forgotten.
    bool present = it->first == pcRoot_ ||
                   (drives && std::any_of(drives->begin(), drives->end(),
                                          [&](const DriveInfo& d) { return d.Root == it->first; }));
    it = present ? std::next(it) : lastDirOnDrive_.erase(it);
  }

  // Both targets start at the PC.
  DriveRoles roles = drives ? AssignRoles(*drives) : DriveRoles();
  FillTargetSelectors(roles, drives.value_or(std::vector<DriveInfo>()));
  // SelectEntry is true only when the selection moved. A target already on the PC therefore keeps
  // the directory open in its view, while one coming back from another drive is pointed at the PC
  // again.
  if (SelectEntry(w_.DrainDriveBox, pcRoot_)) PointViewAtDrive(w_.DrainDirListBox, pcRoot_);
  if (SelectEntry(w_.Drain2DriveBox, pcRoot_)) PointViewAtDrive(w_.Drain2DirListBox, pcRoot_);
  RereadView(w_.Drain2DirListBox);
  w_.FirstCopyLabel.Caption = texts::kFirstCopyPc;
  w_.SecondCopyLabel.Colour = Palette::Normal;
  w_.SecondCopyLabel.Caption = texts::kSecondCopyPc;
  s_.CardFound = s_.FirstUsbFound = s_.SecondUsbFound = false;
  if (!drives) {
    Changed();
    return;  // the card display keeps its state
  }

  if (roles.Card) ApplyCard(*roles.Card);
  if (roles.First) {
    s_.FirstUsbFound = true;
    // The selection was put on the PC above, so the view is pointed at the drive on each scan
    // without asking whether the selection changed. PointViewAtDrive brings back the directory
    // last shown there.
    SelectEntry(w_.DrainDriveBox, roles.First->Root);
    PointViewAtDrive(w_.DrainDirListBox, roles.First->Root);
  }
  if (roles.Second) {
    s_.SecondUsbFound = true;
    SelectEntry(w_.Drain2DriveBox, roles.Second->Root);
    PointViewAtDrive(w_.Drain2DirListBox, roles.Second->Root);
  }

  if (s_.CardFound) {
    // With the box checked, a card that is found gets the chosen operations again without a click.
    // OperationDone keeps a scan from starting one inside another. Each step may end the program,
    // so ended_ is tested before the next one and before the window is touched further.
    if (w_.RilkCheckBox.Checked && s_.OperationDone) {
      if (s_.AllChosen && !ended_) CopyAll();
      if (s_.LastChosen && !ended_) CopyLast();
      if (s_.DeleteChosen && !ended_) DeleteAll();
      if (ended_) return;
    }
  } else {
    deps_.Sound.Play(texts::kSoundFile);
    w_.CommandPanel.Visible = false;
    w_.QuorLabel.Colour = Palette::Red;
    w_.QuorLabel.Caption = texts::kNoKuvo;
    w_.SourceDriveBox.Visible = false;
    EmptyView(w_.SourceDirListBox);
    w_.FileListItems.clear();  // the log list belongs to the card that is gone
    w_.FileListBox.Visible = false;
  }

  if (s_.FirstUsbFound) {
    w_.FirstCopyLabel.Caption = texts::kFirstCopyUsb1;
    w_.SecondCopyLabel.Caption = texts::kSecondCopyPc;
    // A first USB drive makes two copies the default and leaves the choice to the user. Without
    // one, the single copy is forced and its box locked, unless a second USB drive is found below,
    // which unlocks and clears it again.
    w_.SingleCopyCheckBox.Checked = false;
    w_.SingleCopyCheckBox.Enabled = true;
  } else {
    w_.SingleCopyCheckBox.Checked = true;
    w_.SingleCopyCheckBox.Enabled = false;
  }
  SingleCopyCheck();
  if (s_.SecondUsbFound) {
    w_.SingleCopyCheckBox.Enabled = true;
    w_.SingleCopyCheckBox.Checked = false;
    SingleCopyCheck();
    w_.SecondCopyLabel.Caption = texts::kSecondCopyUsb2;
  }
  Changed();
}

void QuorCopyModel::ApplyCard(const DriveInfo& card) {
  s_.CardFound = true;
  s_.CardLabel = card.Label.value_or(std::string());
  w_.CommandPanel.Visible = true;
  w_.QuorLabel.Colour = Palette::Normal;
  w_.QuorLabel.Caption = s_.CardLabel;
  w_.SourceDriveBox.Entries = {EntryFor(card)};
  // Must be worked out before Selected and previousSourceRoot_ are overwritten. The same card
  // found again skips SourceDriveBoxChange, so the operation panels keep their state, but its
  // directory and log list are still read anew.
  bool changed = previousSourceRoot_ != card.Root || w_.SourceDriveBox.Selected != 0;
  w_.SourceDriveBox.Selected = 0;
  previousSourceRoot_ = card.Root;
  if (changed) SourceDriveBoxChange();
  SetViewDir(w_.SourceDirListBox, card.Root);
  w_.SourceDriveBox.Visible = true;
  s_.CardRootDir = card.Root;
  w_.SourceDriveBox.Enabled = false;
  w_.SourceDirListBox.Enabled = false;
  w_.FileListItems = deps_.Files.ListFilesEndingWith(s_.CardRootDir, texts::kLogSuffix);
  w_.FileListBox.Visible = !w_.FileListItems.empty();
}

// Arrivals and removals lead to a new scan when no operation runs. During an operation a removal
// ends the program with a failure, and an arrival is only noted in scanPending_.
void QuorCopyModel::OnDeviceChange(DeviceEventCode code, const std::vector<std::string>& roots) {
  if (ended_) return;
  if (code != DeviceEventCode::Arrival && code != DeviceEventCode::RemoveComplete) return;
  if (!s_.OperationDone) {
    // The format helper unmounts and mounts the card itself: that is no removal.
    bool ownFormat = execRunning_ && !roots.empty() &&
                     std::all_of(roots.begin(), roots.end(),
                                 [this](const std::string& r) { return r == s_.CardRootDir; });
    if (ownFormat) return;
    if (code == DeviceEventCode::RemoveComplete) {
      FailAndEnd(texts::kCopyFailedCheck, roots.empty()
                                              ? std::string(texts::kRemovedDrive)
                                              : texts::kRemovedDuring + JoinNames(roots, ", "));
      return;
    }
    scanPending_ = true;  // never change the drives of a running operation
    return;
  }
  GetRemovableDrives();
}

// Brings the second target's controls in line with the check box. It is called after the box is
// changed, by a click or by a scan, and does not change the box itself.
void QuorCopyModel::SingleCopyCheck() {
  if (w_.SingleCopyCheckBox.Checked) {
    w_.Drain2DriveBox.Visible = false;
    w_.NewDir2Panel.Visible = false;
    w_.Directory2Edit.Visible = false;
    w_.SecondCopyLabel.Colour = Palette::Red;
    w_.SecondCopyLabel.Caption = texts::kNoSecondCopy;
    EmptyView(w_.Drain2DirListBox);
  } else {
    w_.Directory2Edit.Visible = true;
    w_.NewDir2Panel.Visible = true;
    w_.Drain2DriveBox.Visible = true;
    // The view is empty after a spell of single copy. EmptyView leaves lastDirOnDrive_ alone, so
    // the directory shown before comes back if it still exists.
    if (w_.Drain2DirListBox.Dir.empty()) {
      const auto& box = w_.Drain2DriveBox;
      if (box.Selected >= 0) PointViewAtDrive(w_.Drain2DirListBox, box.Entries[box.Selected].Root);
    }
    RereadView(w_.Drain2DirListBox);
    w_.NewDir2Panel.Enabled = true;
    w_.SecondCopyLabel.Colour = Palette::Normal;
    w_.SecondCopyLabel.Caption = s_.SecondUsbFound ? texts::kSecondCopyUsb2 : texts::kSecondCopyPc;
    w_.Drain2DirListBox.Enabled = true;
    w_.Drain2DriveBox.Enabled = true;
  }
  Changed();
}

void QuorCopyModel::SingleCopyCheckBoxClick(bool checked) {
  // While a scan has locked the box, a click must not undo the forced single copy.
  if (!w_.SingleCopyCheckBox.Enabled) return;
  w_.SingleCopyCheckBox.Checked = checked;
  SingleCopyCheck();
}

void QuorCopyModel::SourceDriveBoxChange() {
  const DriveBoxState& box = w_.SourceDriveBox;
  if (box.Selected < 0 || box.Selected >= static_cast<int>(box.Entries.size())) return;
  const DriveEntry& entry = box.Entries[box.Selected];
  // A removable drive whose label could not be read leaves the view and the panels as they were,
  // neither enabled nor greyed.
  if (entry.Removable && !entry.Readable) return;
  bool usable = entry.Removable;
  if (usable) SetViewDir(w_.SourceDirListBox, entry.Root);
  w_.CopyAllPanel.Enabled = w_.CopyLastPanel.Enabled = w_.DeletePanel.Enabled = usable;
  w_.CopyAllPanel.Colour = usable ? Palette::Lime : Palette::Grey;
  w_.CopyLastPanel.Colour = usable ? Palette::Fuchsia : Palette::Grey;
}

void QuorCopyModel::DrainDriveBoxChange(int index) {
  if (ended_ || index < 0 || index >= static_cast<int>(w_.DrainDriveBox.Entries.size())) return;
  // The selection moves first because SetViewDir files the directory under the drive selected in
  // the box. In the other order it would be recorded for the previous drive.
  w_.DrainDriveBox.Selected = index;
  PointViewAtDrive(w_.DrainDirListBox, w_.DrainDriveBox.Entries[index].Root);
  Changed();
}

void QuorCopyModel::Drain2DriveBoxChange(int index) {
  if (ended_ || index < 0 || index >= static_cast<int>(w_.Drain2DriveBox.Entries.size())) return;
  w_.Drain2DriveBox.Selected = index;
  PointViewAtDrive(w_.Drain2DirListBox, w_.Drain2DriveBox.Entries[index].Root);
  Changed();
}

void QuorCopyModel::DirViewOpen(ViewId id, int index) {
  DirViewState& view = View(id);
  if (ended_ || !view.Enabled || index < 0 || index >= static_cast<int>(view.Entries.size())) {
    return;
  }
  SetViewDir(view, view.Entries[index].Path);
  Changed();
}

DirViewState& QuorCopyModel::View(ViewId id) {
  switch (id) {
    case ViewId::Source:
      return w_.SourceDirListBox;
    case ViewId::First:
      return w_.DrainDirListBox;
    case ViewId::Second:
      break;
  }
  return w_.Drain2DirListBox;
}

void QuorCopyModel::SetViewDir(DirViewState& view, const std::string& dir) {
  view.Dir = dir;
  RereadView(view);
  // The source view has no remembered directory, as ApplyCard opens the card at its root.
  if (&view == &w_.SourceDirListBox) return;
  const DriveBoxState& box = &view == &w_.DrainDirListBox ? w_.DrainDriveBox : w_.Drain2DriveBox;
  if (box.Selected >= 0) lastDirOnDrive_[box.Entries[box.Selected].Root] = dir;
}

void QuorCopyModel::RereadView(DirViewState& view) {
  view.Entries.clear();
  if (view.Dir.empty()) return;
  // The path from "/" down to the directory, then its subdirectories.
  std::vector<std::string> parts;
  // Starts at 1 to skip the leading slash; empty parts from doubled slashes are dropped. For
  // "/media/usb" the first slash found is at 6, giving "media", then none is found, so the end at
  // 10 gives "usb".
  for (size_t start = 1; start < view.Dir.size();) {
    size_t slash = view.Dir.find('/', start);
    if (slash == std::string::npos) slash = view.Dir.size();
    if (slash > start) parts.push_back(view.Dir.substr(start, slash - start));
    start = slash + 1;
  }
  std::string path = "/";
  view.Entries.push_back({"/", path, 0});
  for (const std::string& part : parts) {
    path = JoinPath(path, part);
    // The number of entries so far is the depth: with "/" at 0, "media" gets 1 and "usb" 2. The
    // subdirectories below then all share depth 3.
    view.Entries.push_back({part, path, static_cast<int>(view.Entries.size())});
  }
  int depth = static_cast<int>(view.Entries.size());
  for (const std::string& name : deps_.Files.ListSubdirs(view.Dir)) {
    view.Entries.push_back({name, JoinPath(view.Dir, name), depth});
  }
}

void QuorCopyModel::EmptyView(DirViewState& view) {
  view.Dir.clear();
  view.Entries.clear();
}

// Chooses the directory remembered for the drive, else the start directory on the PC, else the
// drive's root. A choice that is no longer a directory also falls back to the root.
void QuorCopyModel::PointViewAtDrive(DirViewState& view, const std::string& root) {
  auto last = lastDirOnDrive_.find(root);
  std::string dir = root;
  if (last != lastDirOnDrive_.end()) {
    dir = last->second;
  } else if (root == pcRoot_) {
    dir = s_.HomeDir;
  }
  if (!deps_.Files.IsDirectory(dir)) dir = root;
  SetViewDir(view, dir);
}

DriveEntry QuorCopyModel::EntryFor(const DriveInfo& drive) const {
  DriveEntry entry;
  entry.Root = drive.Root;
  entry.Text = drive.Root + "  " + drive.Label.value_or(std::string());
  entry.Removable = drive.Kind == DriveKind::Removable;
  // A missing label marks the drive as unreadable, while an empty label still counts as readable.
  entry.Readable = drive.Label.has_value();
  return entry;
}

void QuorCopyModel::FillTargetSelectors(const DriveRoles& roles,
                                        const std::vector<DriveInfo>& drives) {
  // The PC first, then every removable drive that is not the card, in drive order.
  std::vector<DriveEntry> entries;
  DriveEntry pc;
  pc.Root = pcRoot_;
  pc.Text = pcRoot_ + "  (PC)";
  entries.push_back(pc);
  for (const DriveInfo& drive : drives) {
    bool isCard = roles.Card && drive.Root == roles.Card->Root;
    if (drive.Kind == DriveKind::Removable && drive.Label && !isCard && drive.Root != pcRoot_) {
      entries.push_back(EntryFor(drive));
    }
  }
  for (DriveBoxState* box : {&w_.DrainDriveBox, &w_.Drain2DriveBox}) {
    // The root is kept rather than the index, since indexes shift when drives come and go. With
    // PC, A and B listed and B selected at 2, removing A puts B at 1. If the selected drive itself
    // is gone, the selection stays at -1.
    std::string selected = box->Selected >= 0 ? box->Entries[box->Selected].Root : std::string();
    box->Entries = entries;
    box->Selected = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].Root == selected) box->Selected = static_cast<int>(i);
    }
  }
}

// False means either that the entry was already selected or that no entry has this root; in the
// second case the old selection stays.
bool QuorCopyModel::SelectEntry(DriveBoxState& box, const std::string& root) {
  for (size_t i = 0; i < box.Entries.size(); ++i) {
    if (box.Entries[i].Root != root) continue;
    bool changed = box.Selected != static_cast<int>(i);
    box.Selected = static_cast<int>(i);
    return changed;
  }
  return false;
}

}  // namespace kuvo::copier
