// Copy All, Copy Last, the log copy, new directories, and the frame every operation runs in.
#include <algorithm>
#include <cstdio>

#include "copier/copier_model.h"
#include "copier/leading_number.h"
#include "copier/manifest.h"
#include "copier/report_format.h"
#include "copier/texts.h"
#include "platform/files/posix_file_ops.h"
#include "setup/QuorSetUpHeader3.h"

namespace kuvo::copier {

using platform::JoinPath;

namespace {

// Waits in this file are cut into slices of this length, and ended_ is looked at between slices,
// so the end of the program reaches a waiting operation after about one slice.
constexpr int kSliceMs = 50;
// Counts the first try too: three runs in all, not one run and three repeats.
constexpr int kMaxAttempts = 3;
// Links and special files named in the status; the log and the report name them all.
constexpr size_t kMaxRefusedInStatus = 5;

// "/card/101" gives "101" and a path without a slash comes back whole; a path ending in a slash
// gives an empty name.
std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Clearing OperationDone makes the copy panels' click handlers refuse and keeps CanClose false. An
// operation that runs to its normal end must reach EndOperation; one cut short by the end of the
// program need not, as ended_ then lets the window close.
void QuorCopyModel::BeginOperation() {
  ++operationDepth_;
  s_.OperationDone = false;
}

// Only the outermost call does anything beyond counting down. The pending flag is cleared before
// the scan starts, so that a request raised during the scan is not wiped out afterwards.
void QuorCopyModel::EndOperation() {
  if (--operationDepth_ > 0) return;
  s_.OperationDone = true;
  Changed();
  if (scanPending_ && !ended_) {
    scanPending_ = false;
    GetRemovableDrives();
  }
}

// May be called from inside a WaitSlice of a running copy. It only sets the flag and cancels the
// task; the loop in WaitForCopy still holds the task and collects its result before the handlers
// unwind.
void QuorCopyModel::EndProgram(int status) {
  ended_ = true;
  if (runningCopy_) runningCopy_->Cancel();
  w_.Progress.Visible = false;
  deps_.Host.EndProgram(status);
}

void QuorCopyModel::FailAndEnd(const std::string& message) {
  FailAndEnd(message, lastFailure_);
}

void QuorCopyModel::FailAndEnd(const std::string& message, const std::string& reason) {
  // Ending from here on: a running copy stops, and notices that come in while the message is
  // open change nothing.
  ended_ = true;
  if (runningCopy_) runningCopy_->Cancel();
  w_.Progress.Visible = false;
  // Nothing more may be started on copies in doubt (least of all a format); what failed stays in
  // view until the window is closed.
  for (ControlState* c : {&w_.CopyAllPanel, &w_.CopyLastPanel, &w_.DeletePanel, &w_.NewDirPanel,
                          &w_.NewDir2Panel, &w_.DirectoryEdit, &w_.Directory2Edit}) {
    c->Visible = c->Enabled = false;
  }
  for (ControlState* c : {&w_.DeleteCheckBox, &w_.DeleteOnlyCheckBox, &w_.IniFileCheckBox,
                          &w_.ConfigDelCheckBox, &w_.SingleCopyCheckBox, &w_.RilkCheckBox}) {
    c->Enabled = c->Visible = false;
  }
  // The fields are set directly and announced once below, before the message opens, so the window
  // already shows the red text and the hidden panels while the message waits for an answer.
  w_.StatusText = message;
  w_.StatusColour = Palette::Red;
  w_.ReportNote.clear();
  w_.FailureNote = reason.empty() ? message : message + texts::kFormatReasonPrefix + reason;
  deps_.Sound.Play(texts::kSoundFile);
  Changed();
  deps_.Host.ShowMessage(w_.FailureNote);
  deps_.Host.EndAfterFailure(1);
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

// Rounds up to whole slices: 120 ms takes three slices of 50, about 150 ms. Zero or less returns
// at once, and the end of the program cuts the wait short.
void QuorCopyModel::Pause(int ms) {
  for (int waited = 0; waited < ms && !ended_; waited += kSliceMs) deps_.Host.WaitSlice(kSliceMs);
}

// Restarts the clock and the count, so it must come before the first task of a phase. With two
// targets workPerByte is 3, and 10 GB on the card make 30 GB of work. The divisor is kept at 1 or
// more because ShowProgress divides by it.
void QuorCopyModel::BeginProgress(uint64_t bytes, uint64_t workPerByte) {
  workTotal_ = bytes * workPerByte;
  workPerByte_ = std::max<uint64_t>(workPerByte, 1);
  workDone_ = 0;
  workStart_ = std::chrono::steady_clock::now();
}

// The bar runs on work, while the detail text is given in bytes of the card: with workPerByte 3,
// 15 GB done of 30 GB shows 50 percent and is passed on as 5 GB of 10 GB. An empty operation has a
// total of 0 and shows 0 percent instead of dividing by it.
void QuorCopyModel::ShowProgress(const std::string& what, uint64_t done) {
  // A repeated attempt does more work than planned; the bar then stays full.
  const uint64_t total = std::max(workTotal_, done);
  w_.Progress.Visible = true;
  w_.Progress.Text = what;
  w_.Progress.Percent = total ? static_cast<int>(done * 100 / total) : 0;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - workStart_).count();
  w_.Progress.Detail = FormatProgress(done / workPerByte_, total / workPerByte_, seconds);
  Changed();
}

// Events keep arriving while a copy waits in its slices, so a second click can come in the middle
// of an operation; it is dropped here, before any state changes.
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

// HidePanels has to run before SetStatus, as it sets the red colour that the copying text then
// takes over. The target directories are taken from the views here and used from the stored fields
// afterwards, so a later change of a view does not redirect the copy.
void QuorCopyModel::InitCopy() {
  RereadView(w_.SourceDirListBox);
  for (ControlState* panel : {&w_.CopyAllPanel, &w_.CopyLastPanel}) {
    panel->Colour = Palette::Grey;
    panel->Enabled = false;
  }
  HidePanels();
  SetStatus(texts::kCopying, w_.StatusColour);
  w_.ReportNote.clear();
  w_.ReportFlagged = false;
  s_.FirstTargetDir = w_.DrainDirListBox.Dir;
  s_.SecondTargetDir = w_.Drain2DirListBox.Dir;
}

// Besides locking the options, this rebuilds listing_ from the card's root. CopyAll, CopyLast and
// StartOffload read that list, so they depend on InitCopy having run first.
void QuorCopyModel::HidePanels() {
  w_.NewDirPanel.Visible = w_.NewDir2Panel.Visible = false;
  for (ControlState* box :
       {&w_.DeleteCheckBox, &w_.DeleteOnlyCheckBox, &w_.IniFileCheckBox, &w_.SingleCopyCheckBox}) {
    box->Enabled = false;
  }
  w_.StatusColour = Palette::Red;
  SetViewDir(w_.SourceDirListBox, s_.CardRootDir);
  listing_ = CardSubdirs();
  Changed();
}

// Linked directories drop out of the list of days here; StartOffload looks for the links in the
// root again and records them through Refuse, so leaving them out does not go unnoticed.
std::vector<std::string> QuorCopyModel::CardSubdirs() {
  std::vector<std::string> dirs = deps_.Files.ListSubdirs(s_.CardRootDir);
  const std::vector<std::string> links = deps_.Files.ListLinksAndSpecialFiles(s_.CardRootDir);
  std::erase_if(dirs, [&links](const std::string& name) {
    return std::find(links.begin(), links.end(), name) != links.end();
  });
  return dirs;
}

// A path counts once, however often it is reported. One entry in refused_ is enough for
// CompleteOffload to return a failure text, which keeps FinishCopy from starting the delete.
void QuorCopyModel::Refuse(const std::string& path) {
  if (std::find(refused_.begin(), refused_.end(), path) != refused_.end()) return;
  refused_.push_back(path);
  deps_.Host.Log(texts::kRefusedEntry + JoinPath(s_.CardRootDir, path));
  if (offload_) offload_->NotCopied(path);
}

void QuorCopyModel::RestorePanels() {
  w_.Progress.Visible = false;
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
  // With the delete option set, the configuration upload and the delete panel below are skipped.
  // Otherwise the upload runs inside this call, so ended_ is asked again after it.
  if (w_.DeleteCheckBox.Checked) return;
  if (w_.IniFileCheckBox.Checked) TransmitConfig();
  if (ended_) return;
  deps_.Sound.Play(texts::kSoundFile);
  w_.DeletePanel.Visible = true;
  Changed();
}

// Owns the task until it returns; runningCopy_ is a borrowed pointer that lets EndProgram and
// FailAndEnd cancel it from an event, and is reset before the task is destroyed. Calls must not
// overlap, as there is room for one pointer only.
platform::CopyOutcome QuorCopyModel::WaitForCopy(std::unique_ptr<platform::CopyTask> task,
                                                 const std::string& what) {
  runningCopy_ = task.get();
  while (!task->Done()) {
    ShowProgress(what, workDone_ + task->BytesDone());
    deps_.Host.WaitSlice(kSliceMs);
    // Cancelling does not leave the loop: the task is waited for until it reports that it is done.
    if (ended_) task->Cancel();
  }
  platform::CopyOutcome outcome = task->Wait();
  // The bytes of a failed attempt count too, so the bar does not jump back when the attempt is
  // repeated.
  workDone_ += task->BytesDone();
  runningCopy_ = nullptr;
  if (!outcome.Ok && !ended_) {
    lastFailure_ = what + ": " + outcome.Error;
    deps_.Host.Log(lastFailure_);
  }
  // A copy that finished just as the program ended is reported as failed, so that callers do not
  // record it or go on to the next step. It is not logged as a failure, since the test above
  // leaves it out.
  if (ended_) outcome.Ok = false;
  return outcome;
}

// One bad target refuses the whole call before a byte is copied, for the good target as well.
// Copied and refused files are recorded only after success, so a failed attempt leaves no entries
// behind for its repeat to double.
bool QuorCopyModel::ShellCopy(const std::string& src, const std::vector<std::string>& dstDirs) {
  // A copy kept on the card itself would be lost with the format.
  for (const std::string& dstDir : dstDirs) {
    if (dstDir.empty() || deps_.Files.IsWithin(s_.CardRootDir, dstDir)) {
      lastFailure_ = "refused: the target " + dstDir + " lies on the card";
      deps_.Host.Log(lastFailure_);
      return false;
    }
  }
  // The card is read once for every target.
  platform::CopyOutcome outcome = WaitForCopy(deps_.Files.CopyTree(src, dstDirs),
                                              BaseName(src) + " -> " + JoinNames(dstDirs, ", "));
  for (size_t target = 0; outcome.Ok && offload_ && target < dstDirs.size(); ++target) {
    offload_->Copied(target, outcome.Copied);
  }
  if (outcome.Ok) {
    for (const std::string& path : outcome.Refused) Refuse(path);
  }
  return outcome.Ok;
}

bool QuorCopyModel::CopyFileTo(const std::string& src, const std::string& dst) {
  return WaitForCopy(deps_.Files.CopyFile(src, dst), BaseName(src) + " -> " + dst).Ok;
}

// Clearing lastFailure_ first ties the reason shown at the end to this series of attempts. ended_
// is tested before the result, so false can mean three failures or an ending program; attempts
// follow each other without a pause.
bool QuorCopyModel::WithRetries(const std::function<bool()>& attempt, bool endOnFailure) {
  lastFailure_.clear();
  for (failCount_ = 0; failCount_ < kMaxAttempts;) {
    bool ok = attempt();
    if (ended_) return false;
    if (ok) return true;
    ++failCount_;
  }
  if (endOnFailure) {
    FailAndEnd(texts::kCopyFailed,
               lastFailure_ + " (" + std::to_string(kMaxAttempts) + texts::kAttemptsNote);
  }
  return false;
}

// The order matters: StartOffload adds its targets in this order, and the index into this list is
// the target number given to Offload::Copied. HidePanels locks the single-copy box, so the user
// can't change the length of the list during a copy. An empty directory is not filtered out; the
// users of the list refuse it.
std::vector<std::string> QuorCopyModel::TargetDirs() const {
  std::vector<std::string> dirs{s_.FirstTargetDir};
  if (!w_.SingleCopyCheckBox.Checked) dirs.push_back(s_.SecondTargetDir);
  return dirs;
}

// The target views are read again after failed attempts too, before the result goes back to
// WithRetries, so they show what is really on the disk.
bool QuorCopyModel::CopyDirectoryToTargets(const std::string& src, bool backToRootAfterFirst) {
  return WithRetries([&]() {
    bool ok = ShellCopy(src, TargetDirs());
    if (ended_) return false;
    RereadView(w_.DrainDirListBox);
    if (backToRootAfterFirst) SetViewDir(w_.SourceDirListBox, s_.CardRootDir);
    if (!w_.SingleCopyCheckBox.Checked) RereadView(w_.Drain2DirListBox);
    return ok;
  });
}

// Copies the first entry of the file list only. Without an entry logCopied_ stays true, so a card
// without a log does not block the format.
void QuorCopyModel::CopyLog() {
  logCopied_ = true;
  if (w_.FileListItems.empty() || ended_) return;
  const std::string name = w_.FileListItems.front();
  const std::string src = JoinPath(s_.CardRootDir, name);
  std::string error;
  // The log is part of what the format would destroy: it is verified like the day data. A log
  // that can't be copied does not hold up the days; the operation then ends without a format.
  bool ok = WithRetries(
      [&]() {
        const std::vector<std::string> dirs = TargetDirs();
        bool all = true;
        // A failure on one target does not stop the other from getting its log. A repeat goes
        // through all targets again, and error keeps the last reason for the report.
        for (size_t target = 0; target < dirs.size() && !ended_; ++target) {
          if (dirs[target].empty() || deps_.Files.IsWithin(s_.CardRootDir, dirs[target])) {
            error = "target " + dirs[target] + " lies on the card";
            all = false;
            continue;
          }
          platform::CopyOutcome outcome =
              WaitForCopy(deps_.Files.CopyFile(src, JoinPath(dirs[target], name)),
                          name + " -> " + dirs[target]);
          if (outcome.Ok && offload_) offload_->Copied(target, outcome.Copied);
          if (!outcome.Ok) error = outcome.Error;
          all = all && outcome.Ok;
        }
        return all;
      },
      false);
  if (!ok && !ended_) {
    logCopied_ = false;
    if (offload_) offload_->LogNotCopied(error);
  }
}

// Needs InitCopy before it, for listing_ and the target directories, and must itself come before
// the first copy, which records into offload_. An empty list of days is allowed: it plans zero
// bytes, and the log can still be copied and recorded.
void QuorCopyModel::StartOffload(const char* operation, const std::vector<std::string>& days) {
  ReportInput head;
  head.CardLabel = s_.CardLabel;
  head.Operation = operation;
  head.OffloadTime = deps_.Host.Now();
  head.BaseName = OffloadBaseName(s_.CardLabel, head.OffloadTime);
  // What the recorder was set to record, read before a new config can replace it.
  if (auto config = deps_.Files.FindNoCase(s_.CardRootDir, texts::kConfigTxt)) {
    std::vector<std::string> lines;
    if (setup::READ_CONF(*config, lines).Status == setup::ReadStatus::Ok) head.ConfigLines = lines;
  }
  head.CardSpace = deps_.Files.Space(s_.CardRootDir);
  if (!w_.FileListItems.empty()) head.LogName = w_.FileListItems.front();
  // A day copied alone is rated as Copy All rates it: from its start when days came before it.
  for (const std::string& name : listing_) {
    if (days.empty() || name == days.front()) break;
    if (LeadingNumber(name) > 0 && deps_.Files.TreeBytes(JoinPath(s_.CardRootDir, name)) > 0) {
      head.DaysBefore = true;
    }
  }
  offload_ = std::make_unique<Offload>(head, deps_.Summarizer);
  // Nothing in the card's root is read through a link: a linked day or log is named instead.
  refused_.clear();
  for (const std::string& name : deps_.Files.ListLinksAndSpecialFiles(s_.CardRootDir)) {
    Refuse(name);
  }
  const std::vector<std::string> dirs = TargetDirs();
  for (const std::string& dir : dirs) offload_->AddTarget(dir);
  uint64_t bytes = 0;
  for (const std::string& day : days) bytes += deps_.Files.TreeBytes(JoinPath(s_.CardRootDir, day));
  // Each byte is read from the card once and read back from every copy.
  BeginProgress(bytes, 1 + dirs.size());
}

std::string QuorCopyModel::CompleteOffload() {
  if (!offload_ || ended_) return "";
  // The number of files waiting at the start is the full bar: 8 at first and 2 left give 75
  // percent. At least 1 avoids a division by zero, and the min below keeps the unsigned
  // subtraction from wrapping if the queue grows.
  const size_t reading = std::max<size_t>(offload_->Summaries().Pending(), 1);
  while (!offload_->Summaries().Idle() && !ended_) {
    const size_t left = offload_->Summaries().Pending();
    w_.Progress.Visible = true;
    w_.Progress.Text = texts::kReadingRecordings;
    w_.Progress.Percent = static_cast<int>((reading - std::min(left, reading)) * 100 / reading);
    w_.Progress.Detail = std::to_string(left) + " of " + std::to_string(reading) + " files left";
    Changed();
    deps_.Host.WaitSlice(kSliceMs);
  }
  if (ended_) return "";
  std::string error;
  // Written only once the summaries are idle, since the report draws on them. A log not copied or
  // a refused path is looked at afterwards, so the report exists in those cases as well.
  if (!offload_->WriteFiles(deps_.Files, error)) {
    deps_.Host.Log(error);
    return std::string(texts::kOffloadNotWritten) + texts::kNotFormattedSuffix;
  }
  const OffloadReport& report = offload_->Report();
  w_.ReportNote = texts::kReportNote + offload_->BaseName() + std::string(kReportSuffix);
  w_.ReportFlagged = !report.Flags.empty();
  if (w_.ReportFlagged) w_.ReportNote += texts::kFlagsNote + std::to_string(report.Flags.size());
  if (!logCopied_) {
    return texts::kLogNotCopied + w_.FileListItems.front() + texts::kNotFormattedSuffix;
  }
  if (!refused_.empty()) {
    // Whatever they stand for is not in the copy, so the card must not be formatted.
    std::vector<std::string> named(
        refused_.begin(), refused_.begin() + std::min(refused_.size(), kMaxRefusedInStatus));
    if (refused_.size() > named.size()) named.push_back("...");
    return texts::kRefusedNotCopied + JoinNames(named, ", ") + texts::kNotFormattedSuffix;
  }
  return "";
}

// Compares contents, so a day that merely exists on a target is not enough. An ending program
// returns an empty list, which looks like nothing missing; the caller has to ask ended_ first.
std::vector<std::string> QuorCopyModel::DaysNotOnTargets(const std::vector<std::string>& days) {
  const std::vector<std::string> dirs = TargetDirs();
  uint64_t bytes = 0;
  for (const std::string& day : days) bytes += deps_.Files.TreeBytes(JoinPath(s_.CardRootDir, day));
  // Each comparison reads the card's bytes and the copy's.
  BeginProgress(bytes * dirs.size(), 2);
  std::vector<std::string> missing;
  for (const std::string& day : days) {
    for (const std::string& dir : dirs) {
      // A target that is empty or lies on the card counts as lacking the day, without a comparison
      // being started.
      bool same = !dir.empty() && !deps_.Files.IsWithin(s_.CardRootDir, dir) &&
                  WaitForCopy(deps_.Files.CompareTree(JoinPath(s_.CardRootDir, day), dir),
                              texts::kCheckingDay + day + " -> " + dir)
                      .Ok;
      if (ended_) return {};
      if (!same) {
        missing.push_back(day);
        // One target without the day is enough; stopping here also keeps the day from being listed
        // twice.
        break;
      }
    }
  }
  return missing;
}

void QuorCopyModel::CopyAll() {
  if (ended_) return;
  BeginOperation();
  s_.AllChosen = true;
  w_.CopyLastPanel.Visible = false;
  InitCopy();
  StartOffload(texts::kCopyAll, listing_);
  CopyLog();
  if (ended_) return;
  // Walks a copy of the list, because listing_ is a member that other methods rebuild and the loop
  // body waits with events coming in.
  for (const std::string& name : std::vector<std::string>(listing_)) {
    std::string src = JoinPath(s_.CardRootDir, name);
    SetViewDir(w_.SourceDirListBox, src);
    if (!CopyDirectoryToTargets(src, false)) return;  // the program is ending
    SetViewDir(w_.SourceDirListBox, s_.CardRootDir);
  }
  FinishCopy(CompleteOffload());
}

void QuorCopyModel::FinishCopy(const std::string& failure) {
  w_.Progress.Visible = false;  // the copy is over; a format shows its own steps
  if (failure.empty()) {
    SetStatus(texts::kCopyDone + ManifestNote(), Palette::Lime);
    // The delete still runs inside the copy's operation, so clicks on the copy panels stay refused
    // until RestoreAndEnd closes it.
    if (w_.DeleteCheckBox.Checked) DeleteAll();
    if (ended_) return;
  } else {
    SetStatus(failure, Palette::Red);
  }
  RestoreAndEnd();
}

std::string QuorCopyModel::ManifestNote() const {
  return offload_ ? "    " + offload_->ManifestName() : std::string();
}

// EndOperation comes last: a configuration upload started by RestorePanels still belongs to the
// operation, and a deferred drive scan then finds the panels restored.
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
  // The last subdirectory in name order whose name starts with a positive number.
  std::optional<std::string> chosen;
  // The loop runs to the end and keeps the latest match: of 101, 102 and "misc" it chooses 102.
  for (const std::string& name : listing_) {
    if (LeadingNumber(name) > 0) chosen = name;
  }
  StartOffload(texts::kCopyLast,
               chosen ? std::vector<std::string>{*chosen} : std::vector<std::string>());
  CopyLog();
  if (ended_) return;
  if (!chosen) {
    // Nothing to copy, so nothing may be deleted either.
    std::string failure = CompleteOffload();
    if (ended_) return;
    // A failure of the log or the report is the more specific text and goes first. Either way the
    // text is not empty, so FinishCopy does not delete.
    FinishCopy(failure.empty() ? texts::kNoDayToCopy : failure);
    return;
  }
  std::string src = JoinPath(s_.CardRootDir, *chosen);
  SetViewDir(w_.SourceDirListBox, src);
  if (!CopyDirectoryToTargets(src, true)) return;
  std::string failure = CompleteOffload();
  // CompleteOffload also returns an empty text when the program is ending, so ended_ is asked
  // before empty is taken as success.
  if (ended_) return;
  if (failure.empty() && w_.DeleteCheckBox.Checked) {
    // The format takes every day on the card: each must already be on every target.
    std::vector<std::string> others;
    // Subdirectories without a leading number are compared too, since the format would take them
    // as well.
    for (const std::string& name : listing_) {
      if (name != *chosen) others.push_back(name);
    }
    std::vector<std::string> missing = DaysNotOnTargets(others);
    if (ended_) return;
    if (!missing.empty()) failure = texts::kDaysNotCopied + JoinNames(missing, " ");
  }
  FinishCopy(failure);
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

// Only stores the text for the double click that creates the directory; nothing is redrawn.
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
  // Counts bytes: "ab" is ignored without a message and the edit stays open, "abc" goes on.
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
    // The test of the path decides, not the result of MakeDirectory, so a directory that already
    // existed is opened too and becomes the target of the next copy.
    if (deps_.Files.IsDirectory(path)) SetViewDir(view, path);
  }
  edit.Visible = false;
  edit.Caption.clear();
  panel.Visible = true;
  panel.Colour = Palette::Yellow;
  Changed();
}

}  // namespace kuvo::copier
