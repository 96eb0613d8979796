// Copy All, Copy Last, the log copy, new directories, and the frame every operation runs in.
#include <algorithm>

#include "copier/copier_model.h"
#include "copier/leading_number.h"
#include "copier/texts.h"
#include "platform/files/posix_file_ops.h"

namespace kuvo::copier {

using platform::JoinPath;

namespace {

constexpr int kSliceMs = 50;
constexpr int kMaxAttempts = 3;

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void QuorCopyModel::BeginOperation() {
  ++operationDepth_;
  s_.OperationDone = false;
}

void QuorCopyModel::EndOperation() {
  if (--operationDepth_ > 0) return;
  s_.OperationDone = true;
  Changed();
  if (scanPending_ && !ended_) {
    scanPending_ = false;
    GetRemovableDrives();
  }
}

void QuorCopyModel::EndProgram(int status) {
  ended_ = true;
  if (runningCopy_) runningCopy_->Cancel();
  w_.Progress.Visible = false;
  deps_.Host.EndProgram(status);
}

void QuorCopyModel::FailAndEnd(const char* message) {
  // Ending from here on: a running copy stops, and notices that come in while the message is
  // open change nothing.
  ended_ = true;
  if (runningCopy_) runningCopy_->Cancel();
  w_.Progress.Visible = false;
  deps_.Sound.Play(texts::kSoundFile);
  Changed();
  deps_.Host.ShowMessage(message);
  EndProgram(1);
}

void QuorCopyModel::SetStatus(const std::string& text, Palette colour) {
  w_.StatusText = text;
  w_.StatusColour = colour;
  Changed();
}

void QuorCopyModel::AppendStatus(const std::string& text) {
  w_.StatusText += text;
  Changed();
}

void QuorCopyModel::Pause(int ms) {
  for (int waited = 0; waited < ms && !ended_; waited += kSliceMs) deps_.Host.WaitSlice(kSliceMs);
}

void QuorCopyModel::CopyAllPanelClick() {
  if (!s_.OperationDone || ended_ || !w_.CopyAllPanel.Enabled) return;
  s_.AllChosen = true;
  CopyAll();
}

void QuorCopyModel::CopyLastPanelClick() {
  if (!s_.OperationDone || ended_ || !w_.CopyLastPanel.Enabled) return;
  s_.LastChosen = true;
  CopyLast();
}

void QuorCopyModel::InitCopy() {
  RereadView(w_.SourceDirListBox);
  for (ControlState* panel : {&w_.CopyAllPanel, &w_.CopyLastPanel}) {
    panel->Colour = Palette::Grey;
    panel->Enabled = false;
  }
  HidePanels();
  SetStatus(texts::kCopying, w_.StatusColour);
  s_.FirstTargetDir = w_.DrainDirListBox.Dir;
  s_.SecondTargetDir = w_.Drain2DirListBox.Dir;
}

void QuorCopyModel::HidePanels() {
  w_.NewDirPanel.Visible = w_.NewDir2Panel.Visible = false;
  for (ControlState* box :
       {&w_.DeleteCheckBox, &w_.DeleteOnlyCheckBox, &w_.IniFileCheckBox, &w_.SingleCopyCheckBox}) {
    box->Enabled = false;
  }
  w_.StatusColour = Palette::Red;
  SetViewDir(w_.SourceDirListBox, s_.CardRootDir);
  listing_ = deps_.Files.ListSubdirs(s_.CardRootDir);
  Changed();
}

void QuorCopyModel::RestorePanels() {
  w_.NewDirPanel.Visible = w_.NewDir2Panel.Visible = true;
  w_.CopyAllPanel.Visible = w_.CopyAllPanel.Enabled = true;
  w_.CopyAllPanel.Colour = Palette::Lime;
  w_.CopyLastPanel.Visible = w_.CopyLastPanel.Enabled = true;
  w_.CopyLastPanel.Colour = Palette::Fuchsia;
  if (!w_.DeleteCheckBox.Checked) w_.DeletePanel.Visible = true;
  for (ControlState* box :
       {&w_.DeleteCheckBox, &w_.DeleteOnlyCheckBox, &w_.IniFileCheckBox, &w_.SingleCopyCheckBox}) {
    box->Enabled = true;
  }
  Changed();
  if (w_.DeleteCheckBox.Checked) return;
  if (w_.IniFileCheckBox.Checked) TransmitConfig();
  if (ended_) return;
  deps_.Sound.Play(texts::kSoundFile);
  w_.DeletePanel.Visible = true;
  Changed();
}

bool QuorCopyModel::WaitForCopy(std::unique_ptr<platform::CopyTask> task, const std::string& what) {
  runningCopy_ = task.get();
  w_.Progress.Visible = true;
  w_.Progress.Text = what;
  while (!task->Done()) {
    uint64_t total = task->BytesTotal();
    w_.Progress.Percent = total ? static_cast<int>(task->BytesDone() * 100 / total) : 0;
    Changed();
    deps_.Host.WaitSlice(kSliceMs);
    if (ended_) task->Cancel();
  }
  platform::CopyOutcome outcome = task->Wait();
  runningCopy_ = nullptr;
  w_.Progress.Visible = false;
  Changed();
  if (!outcome.Ok) deps_.Host.Log(what + ": " + outcome.Error);
  return outcome.Ok && !ended_;
}

bool QuorCopyModel::ShellCopy(const std::string& src, const std::string& dstDir) {
  // A copy kept on the card itself would be lost with the format.
  if (dstDir.empty() || deps_.Files.IsWithin(s_.CardRootDir, dstDir)) {
    deps_.Host.Log("refused: target " + dstDir + " lies on the card");
    return false;
  }
  return WaitForCopy(deps_.Files.CopyTree(src, dstDir), BaseName(src) + " -> " + dstDir);
}

bool QuorCopyModel::CopyFileTo(const std::string& src, const std::string& dst) {
  return WaitForCopy(deps_.Files.CopyFile(src, dst), BaseName(src) + " -> " + dst);
}

bool QuorCopyModel::WithRetries(const std::function<bool()>& attempt) {
  for (failCount_ = 0; failCount_ < kMaxAttempts;) {
    bool ok = attempt();
    if (ended_) return false;
    if (ok) return true;
    ++failCount_;
  }
  FailAndEnd(texts::kCopyFailed);
  return false;
}

bool QuorCopyModel::CopyDirectoryToTargets(const std::string& src, bool backToRootAfterFirst) {
  return WithRetries([&]() {
    bool ok = ShellCopy(src, s_.FirstTargetDir);
    if (ended_) return false;
    RereadView(w_.DrainDirListBox);
    if (backToRootAfterFirst) SetViewDir(w_.SourceDirListBox, s_.CardRootDir);
    if (!w_.SingleCopyCheckBox.Checked) {
      ok = ShellCopy(src, s_.SecondTargetDir) && ok;
      if (ended_) return false;
      RereadView(w_.Drain2DirListBox);
    }
    return ok;
  });
}

void QuorCopyModel::CopyLog() {
  if (w_.FileListItems.empty() || ended_) return;
  const std::string name = w_.FileListItems.front();
  const std::string src = JoinPath(s_.CardRootDir, name);
  // The log is part of what the format would destroy: it is verified like the day data.
  WithRetries([&]() {
    auto toTarget = [&](const std::string& dir) {
      if (dir.empty() || deps_.Files.IsWithin(s_.CardRootDir, dir)) return false;
      return CopyFileTo(src, JoinPath(dir, name));
    };
    bool ok = toTarget(s_.FirstTargetDir);
    if (ended_) return false;
    if (!w_.SingleCopyCheckBox.Checked) ok = toTarget(s_.SecondTargetDir) && ok;
    return ok;
  });
}

void QuorCopyModel::CopyAll() {
  if (ended_) return;
  BeginOperation();
  s_.AllChosen = true;
  w_.CopyLastPanel.Visible = false;
  InitCopy();
  CopyLog();
  if (ended_) return;
  for (const std::string& name : std::vector<std::string>(listing_)) {
    std::string src = JoinPath(s_.CardRootDir, name);
    SetViewDir(w_.SourceDirListBox, src);
    if (!CopyDirectoryToTargets(src, false)) return;  // the program is ending
    SetViewDir(w_.SourceDirListBox, s_.CardRootDir);
  }
  FinishCopy(true);
}

void QuorCopyModel::FinishCopy(bool copied) {
  if (copied) {
    SetStatus(texts::kCopyDone, Palette::Lime);
    if (w_.DeleteCheckBox.Checked) DeleteAll();
    if (ended_) return;
  }
  RestoreAndEnd();
}

void QuorCopyModel::RestoreAndEnd() {
  RestorePanels();
  if (ended_) return;
  deps_.Sound.Play(texts::kSoundFile);
  EndOperation();
}

void QuorCopyModel::CopyLast() {
  if (ended_) return;
  BeginOperation();
  s_.AllChosen = false;
  w_.CopyAllPanel.Visible = false;
  InitCopy();
  CopyLog();
  if (ended_) return;
  // The last subdirectory in name order whose name starts with a positive number.
  std::optional<std::string> chosen;
  for (const std::string& name : listing_) {
    if (LeadingNumber(name) > 0) chosen = name;
  }
  if (!chosen) {
    // Nothing to copy, so nothing may be deleted either.
    SetStatus(texts::kNoDayToCopy, Palette::Red);
    FinishCopy(false);
    return;
  }
  std::string src = JoinPath(s_.CardRootDir, *chosen);
  SetViewDir(w_.SourceDirListBox, src);
  if (!CopyDirectoryToTargets(src, true)) return;
  FinishCopy(true);
}

void QuorCopyModel::NewDirPanelClick() {
  if (ended_) return;
  w_.DirectoryEdit.Visible = true;
  w_.NewDirPanel.Visible = false;
  w_.NewDirPanel.Colour = Palette::Grey;
  w_.Focus = "DirectoryEdit";
  Changed();
}

void QuorCopyModel::NewDir2PanelClick() {
  if (ended_) return;
  w_.Directory2Edit.Visible = true;
  w_.NewDir2Panel.Visible = false;
  w_.Focus = "Directory2Edit";
  Changed();
}

void QuorCopyModel::DirectoryEditChange(const std::string& text) {
  w_.DirectoryEdit.Caption = text;
}

void QuorCopyModel::Directory2EditChange(const std::string& text) {
  w_.Directory2Edit.Caption = text;
}

void QuorCopyModel::DirectoryEditDblClick() {
  NewDirectory(w_.DirectoryEdit, w_.NewDirPanel, w_.DrainDirListBox, "DrainDirListBox");
}

void QuorCopyModel::Directory2EditDblClick() {
  NewDirectory(w_.Directory2Edit, w_.NewDir2Panel, w_.Drain2DirListBox, "Drain2DirListBox");
}

void QuorCopyModel::NewDirectory(ControlState& edit, ControlState& panel, DirViewState& view,
                                 const char* viewName) {
  if (ended_ || !edit.Visible) return;
  const std::string name = edit.Caption;
  if (name.size() < 3) return;
  // One level only: a name can't climb out of or reach below the shown directory.
  if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
    SetStatus(texts::kBadDirName, Palette::Yellow);
    return;
  }
  w_.Focus = viewName;
  if (!view.Dir.empty()) {
    std::string path = JoinPath(view.Dir, name);
    deps_.Files.MakeDirectory(path);
    RereadView(view);
    if (deps_.Files.IsDirectory(path)) SetViewDir(view, path);
  }
  edit.Visible = false;
  edit.Caption.clear();
  panel.Visible = true;
  panel.Colour = Palette::Yellow;
  Changed();
}

}  // namespace kuvo::copier
