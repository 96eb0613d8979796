// The delete sequence (save the card's config, format, put the config back), the upload of a new
// config, the wait for the format program, and the option check boxes.
#include "copier/copier_model.h"
#include "copier/report_format.h"
#include "copier/texts.h"
#include "platform/files/posix_file_ops.h"

namespace kuvo::copier {

using platform::JoinPath;

namespace {

// Formats the card while keeping its configuration, and handles the options that decide what
// happens around the format. DeleteAll runs the steps in order: FormatRefusal, saving the config
// to the start directory, ShellExecAndWait, putting the config back, and TransmitConfig if a new
// one is wanted. A refusal or an unsaved config leaves through FinishDelete with the window
// usable; a failed format ends the program. ShellExecAndWait leaves its result in ExecOk,
// execStatus_ and execOutput_, and may change CardRootDir, so later steps must read that path
// again.
constexpr int kSliceMs = 50;
constexpr int kPauseAfterSaveMs = 1000;
constexpr int kPauseAfterFormatMs = 100;
constexpr const char* kHelperPrefix = "quor_format: ";

// What the format helper said about its failure, for the message box.
std::string HelperReason(const std::string& output) {
  std::string reason;
  for (size_t pos = 0; pos < output.size();) {
    size_t end = output.find('\n', pos);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(pos, end - pos);
    if (line.rfind(kHelperPrefix, 0) == 0) {
      reason += (reason.empty() ? "" : "\n") + line.substr(std::string(kHelperPrefix).size());
    }
    pos = end + 1;
  }
  return reason;
}

}  // namespace

void QuorCopyModel::DeletePanelClick() {
  if (!s_.OperationDone || ended_ || !w_.DeletePanel.Enabled) return;
  s_.DeleteChosen = true;
  DeleteAll();
}

// Runs alone from the delete panel or inside a copy through FinishCopy. It has its own
// BeginOperation in both cases, matched by the EndOperation that FinishDelete reaches.
void QuorCopyModel::DeleteAll() {
  if (ended_) return;
  BeginOperation();
  w_.CopyAllPanel.Visible = w_.CopyLastPanel.Visible = false;
  w_.DeletePanel.Enabled = false;
  w_.DeletePanel.Colour = Palette::Grey;
  HidePanels();
  SetStatus(texts::kFormatting, w_.StatusColour);
  std::string refusal = FormatRefusal();
  if (!refusal.empty()) {
    deps_.Sound.Play(texts::kSoundFile);
    SetStatus(refusal, Palette::Red);
    FinishDelete();
    return;
  }

  // Save the card's configuration. Without a saved copy there is no format, unless the user
  // asked for the configuration to go.
  std::optional<std::string> cardConfig = deps_.Files.FindNoCase(s_.CardRootDir, texts::kConfigTxt);
  // An existing file is reused under the name it has, whatever its letter case, so that a second
  // one differing only in case doesn't appear beside it.
  std::string saved = deps_.Files.FindNoCase(s_.HomeDir, texts::kConfigTmp)
                          .value_or(JoinPath(s_.HomeDir, texts::kConfigTmp));
  // Stays false on a card without a config. A file left in the start directory by an earlier run
  // is then not put on the card after the format.
  bool haveSaved = false;
  if (cardConfig) {
    haveSaved = CopyFileTo(*cardConfig, saved);
    if (ended_) return;
    if (haveSaved) AppendStatus(texts::kConfigSaved);
  }
  if (cardConfig && !haveSaved && !w_.ConfigDelCheckBox.Checked) {
    deps_.Sound.Play(texts::kSoundFile);
    SetStatus(texts::kConfigNotSaved, Palette::Red);
    FinishDelete();
    return;
  }
  Pause(kPauseAfterSaveMs);
  if (ended_) return;

  ShellExecAndWait(deps_.FormatProgram, {"--mount-point", s_.CardRootDir, "--label", s_.CardLabel});
  if (ended_) return;
  // Tells only whether the program could be started. It must be tested before execStatus_, which a
  // failed start leaves at its former value.
  if (!s_.ExecOk) {
    FailAndEnd(texts::kFormattingFailed);
    return;
  }
  if (execStatus_ != 0) {
    // The card was not (fully) formatted: put its configuration back where the volume is.
    if (haveSaved && deps_.Files.IsDirectory(s_.CardRootDir) &&
        !deps_.Files.FindNoCase(s_.CardRootDir, texts::kConfigTxt)) {
      // Reached only if the card has no config now, so one that survived the failed format is not
      // overwritten.
      CopyFileTo(saved, JoinPath(s_.CardRootDir, texts::kConfigTxt));
      if (ended_) return;
    }
    // Why, in the window: the helper's refusal (no access to the device, no udisks, ...).
    std::string reason = HelperReason(execOutput_);
    FailAndEnd(reason.empty()
                   ? std::string(texts::kFormattingFailed)
                   : texts::kFormattingFailed + std::string(texts::kFormatReasonPrefix) + reason);
    return;
  }
  AppendStatus(texts::kCardFormatted);
  Pause(kPauseAfterFormatMs);
  if (ended_) return;

  bool reloadFailed = false;
  if (!w_.ConfigDelCheckBox.Checked && haveSaved) {
    // The path is built anew from CardRootDir, because the format program may have reported
    // another mount point.
    bool reloaded = CopyFileTo(saved, JoinPath(s_.CardRootDir, texts::kConfigTxt));
    if (ended_) return;
    if (reloaded) {
      AppendStatus(texts::kConfigReloaded);
    } else {
      reloadFailed = true;
    }
  }
  // After a copy in the same operation, the status keeps the name of its manifest.
  std::string done = w_.DeleteCheckBox.Checked ? texts::kCopiedDeleted : texts::kDeleted;
  // A depth above 1 means that a copy called this. offload_ can still hold an earlier copy's
  // report, so a delete on its own must not name that manifest.
  if (operationDepth_ > 1) done += ManifestNote();
  if (reloadFailed) {
    SetStatus(done + texts::kConfigNotReloaded, Palette::Red);
  } else {
    SetStatus(done, Palette::Lime);
  }
  // Follows both the put-back and SetStatus: the new config replaces the old one on the card, and
  // its message is appended to the final status rather than overwritten by it.
  if (w_.IniFileCheckBox.Checked) TransmitConfig();
  if (ended_) return;
  FinishDelete();
}

// Returns why the card may not be formatted, or an empty text to go ahead. It may ask the user,
// and a yes counts as permission for all the files named.
std::string QuorCopyModel::FormatRefusal() {
  // Config.tmp must outlive the format, so it can't be kept on the card.
  if (deps_.Files.IsWithin(s_.CardRootDir, s_.HomeDir)) {
    deps_.Host.Log("refused: the start directory " + s_.HomeDir + " lies on the card");
    return texts::kHomeOnCard;
  }
  // Files in the card's root are not copied: the user decides whether they may go.
  std::vector<std::string> files;
  const std::string log = w_.FileListItems.empty() ? std::string() : w_.FileListItems.front();
  for (const std::string& name : deps_.Files.ListFilesEndingWith(s_.CardRootDir, "")) {
    // Names starting with a dot, the first listed log and the config raise no question. If the
    // root holds two logs and Config.txt, only the second log is asked about.
    if (name[0] == '.' || name == log || platform::EqualNoCase(name, texts::kConfigTxt)) continue;
    files.push_back(name);
  }
  if (files.empty()) return "";
  if (deps_.Host.Confirm(texts::kRootFilesQuestion + JoinNames(files, "\n") + "\n" +
                         texts::kFormatAnyway)) {
    return "";
  }
  return texts::kRootFilesKept + JoinNames(files, ", ");
}

// The common end for a refusal, a config that couldn't be saved and a finished format. The file
// list is read again because the log may be gone, and a later CopyLog would otherwise look for it.
void QuorCopyModel::FinishDelete() {
  w_.DeleteCheckBox.Enabled = w_.IniFileCheckBox.Enabled = true;
  w_.DeletePanel.Colour = Palette::Red;
  w_.DeletePanel.Enabled = true;
  w_.DeleteOnlyCheckBox.Enabled = true;
  if (w_.DeleteOnlyCheckBox.Checked) {
    w_.DeletePanel.Visible = true;
  } else {
    w_.CopyAllPanel.Visible = w_.CopyLastPanel.Visible = true;
    w_.DeletePanel.Visible = false;
  }
  RereadView(w_.SourceDirListBox);
  w_.FileListItems = deps_.Files.ListFilesEndingWith(s_.CardRootDir, texts::kLogSuffix);
  w_.FileListBox.Visible = !w_.FileListItems.empty();
  RestoreAndEnd();
}

// Copies the config from the start directory over the one on the card, keeping the name found
// there. A failure is logged and shown in red but stops nothing.
void QuorCopyModel::TransmitConfig() {
  if (ended_) return;
  std::optional<std::string> config = deps_.Files.FindNoCase(s_.HomeDir, texts::kConfigTxt);
  std::string target = deps_.Files.FindNoCase(s_.CardRootDir, texts::kConfigTxt)
                           .value_or(JoinPath(s_.CardRootDir, texts::kConfigTxt));
  // Without a config in the start directory no copy is tried, and the result is the same as for a
  // failed copy.
  bool ok = config && CopyFileTo(*config, target);
  if (ended_) return;
  if (ok) {
    AppendStatus(texts::kConfigApplied);
  } else {
    deps_.Host.Log("no " + std::string(texts::kConfigTxt) + " uploaded from " + s_.HomeDir);
    w_.StatusColour = Palette::Red;
    AppendStatus(texts::kConfigNotApplied);
  }
}

void QuorCopyModel::ShellExecAndWait(const std::string& file,
                                     const std::vector<std::string>& args) {
  std::string error;
  std::unique_ptr<platform::Process> process = deps_.Processes.Start(file, args, error);
  if (!process) {
    deps_.Host.ShowMessage(texts::kStartErrorPrefix + error);
    s_.ExecOk = false;
    return;
  }
  s_.ExecOk = true;
  execRunning_ = true;
  while (process->Running() && !ended_) deps_.Host.WaitSlice(kSliceMs);
  execRunning_ = false;
  // If the program is ending, the process may still be running, so its exit status isn't asked for
  // and -1 marks the run as failed.
  execStatus_ = ended_ ? -1 : process->ExitStatus();
  execOutput_ = process->Output();
  if (execStatus_ != 0) deps_.Host.Log(file + " failed: " + execOutput_);
  // The format program says where the card is mounted again.
  const std::string& output = execOutput_;
  for (size_t pos = 0; pos < output.size();) {
    size_t end = output.find('\n', pos);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(pos, end - pos);
    // From "root=/media/card" the text after the first five characters is kept, giving
    // /media/card. The slash in the prefix admits only absolute paths, and after a failed run the
    // old root stays in force.
    if (execStatus_ == 0 && line.rfind("root=/", 0) == 0) s_.CardRootDir = line.substr(5);
    pos = end + 1;
  }
}

// Delete after copy and delete only exclude each other: checking this box clears and locks the
// other one.
void QuorCopyModel::DeleteCheckBoxClick(bool checked) {
  if (ended_ || !w_.DeleteCheckBox.Enabled) return;
  w_.DeleteCheckBox.Checked = checked;
  SetStatus("", Palette::Normal);
  if (checked) {
    w_.DeleteOnlyCheckBox.Checked = false;
    w_.DeleteOnlyCheckBox.Enabled = false;
    // Called for its effect on the panels: the copy panels come back and the delete panel is
    // hidden, as the card is now deleted through a copy.
    DeleteOnlyCheckBoxClick(false);
    w_.DeleteOnlyCheckBox.Enabled = false;
  } else {
    w_.DeleteOnlyCheckBox.Enabled = true;
  }
  Changed();
}

// Delete only hides the copy panels and offers the delete panel instead; unchecking reverses both
// and unlocks the other option.
void QuorCopyModel::DeleteOnlyCheckBoxClick(bool checked) {
  if (ended_) return;
  w_.DeleteOnlyCheckBox.Checked = checked;
  SetStatus("", Palette::Normal);
  if (checked) {
    w_.DeleteCheckBox.Enabled = false;
    w_.DeleteCheckBox.Checked = false;
    w_.CopyAllPanel.Visible = w_.CopyLastPanel.Visible = false;
    w_.DeletePanel.Visible = true;
  } else {
    w_.DeleteCheckBox.Enabled = true;
    w_.CopyAllPanel.Visible = w_.CopyLastPanel.Visible = true;
    w_.DeletePanel.Visible = false;
  }
  Changed();
}

void QuorCopyModel::IniFileCheckBoxClick(bool checked) {
  // HidePanels disables this box for the length of an operation, so the choice can't change
  // between the start of a copy and the upload.
  if (ended_ || !w_.IniFileCheckBox.Enabled) return;
  w_.IniFileCheckBox.Checked = checked;
  SetStatus("", Palette::Normal);
}

void QuorCopyModel::ConfigDelCheckBoxClick(bool checked) {
  w_.ConfigDelCheckBox.Checked = checked;
}

void QuorCopyModel::RilkCheckBoxClick(bool checked) {
  w_.RilkCheckBox.Checked = checked;
}

}  // namespace kuvo::copier
