// The card copier without a window: drive scan and roles, device notices, the copy, delete and
// upload operations and the option handlers, over the platform's drives, files, processes and
// sound. Handlers carry the names of the window's events; the window forwards each event here
// and renders State().
//
// Long work (a copy, the format) runs inside the handler that started it, waiting in short
// slices through CopierHost::WaitSlice so that events keep coming in: a removal notice then ends
// the program; an arrival is scanned once the operation is over.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "copier/copier_host.h"
#include "copier/copier_state.h"
#include "copier/offload.h"
#include "copier/recording_summary.h"
#include "copier/roles.h"
#include "copier/window_state.h"
#include "platform/drives/device_notifier.h"
#include "platform/drives/drive_info.h"
#include "platform/files/file_ops.h"
#include "platform/format/process_runner.h"
#include "platform/sound/sound_player.h"

namespace kuvo::copier {

struct CopierDeps {
  platform::DriveSource& Drives;
  platform::FileOps& Files;
  platform::ProcessRunner& Processes;
  platform::SoundPlayer& Sound;
  CopierHost& Host;
  std::string FormatProgram;  // full path of the card format helper
  // Reads the recordings for the offload report; null: the report gives files and bytes only.
  RecordingSummarizer* Summarizer = nullptr;
};

enum class ViewId { Source, First, Second };

class QuorCopyModel {
 public:
  explicit QuorCopyModel(CopierDeps deps);

  const WindowState& State() const { return w_; }
  const CopierState& Copier() const { return s_; }
  bool Ended() const { return ended_; }
  // The window may close only while no operation runs.
  bool CanClose() const { return s_.OperationDone || ended_; }
  // The last copy operation's record (manifest name, report), or null before the first.
  const Offload* LastOffload() const { return offload_.get(); }

  // Card detection and drive roles.
  void FormCreate();
  void GetRemovableDrives();
  void OnDeviceChange(platform::DeviceEventCode code, const std::vector<std::string>& roots = {});
  void SingleCopyCheck();
  void SingleCopyCheckBoxClick(bool checked);
  void SourceDriveBoxChange();
  void DrainDriveBoxChange(int index);
  void Drain2DriveBoxChange(int index);
  // The user opened row index of a directory view.
  void DirViewOpen(ViewId view, int index);

  // Copying.
  void CopyAllPanelClick();
  void CopyLastPanelClick();
  void CopyAll();
  void CopyLast();
  void CopyLog();
  void InitCopy();
  void HidePanels();
  void RestorePanels();
  void NewDirPanelClick();
  void DirectoryEditChange(const std::string& text);
  void DirectoryEditDblClick();
  void NewDir2PanelClick();
  void Directory2EditChange(const std::string& text);
  void Directory2EditDblClick();

  // Delete, format and configuration upload.
  void DeletePanelClick();
  void DeleteAll();
  void TransmitConfig();
  void ShellExecAndWait(const std::string& file, const std::vector<std::string>& args);
  void DeleteCheckBoxClick(bool checked);
  void DeleteOnlyCheckBoxClick(bool checked);
  void IniFileCheckBoxClick(bool checked);
  void ConfigDelCheckBoxClick(bool checked);  // no handler of its own: only records the state
  void RilkCheckBoxClick(bool checked);       // the box is hidden; only records the state

 private:
  // Operations never nest; the deferred scan runs when the outermost one ends.
  void BeginOperation();
  void EndOperation();
  void EndProgram(int status);
  // Ends the operation for good: the message with its reason (by default the last copy's
  // failure), in the window and in a message; nothing else is started until the program ends.
  void FailAndEnd(const std::string& message);
  void FailAndEnd(const std::string& message, const std::string& reason);
  void Changed() { deps_.Host.StateChanged(); }
  void SetStatus(const std::string& text, Palette colour);
  void AppendStatus(const std::string& text);
  void Pause(int ms);
  // Progress of the operation's work in bytes: the bar, the rate and the time left. Each of the
  // bytes takes workPerByte bytes of reading (the card and the copies).
  void BeginProgress(uint64_t bytes, uint64_t workPerByte);
  void ShowProgress(const std::string& what, uint64_t done);

  // Views and selectors.
  void SetViewDir(DirViewState& view, const std::string& dir);
  void RereadView(DirViewState& view);
  void EmptyView(DirViewState& view);
  void PointViewAtDrive(DirViewState& view, const std::string& root);
  DirViewState& View(ViewId id);
  DriveEntry EntryFor(const DriveInfo& drive) const;
  void FillTargetSelectors(const DriveRoles& roles, const std::vector<DriveInfo>& drives);
  bool SelectEntry(DriveBoxState& box, const std::string& root);
  void ApplyCard(const DriveInfo& card);
  void NewDirectory(ControlState& edit, ControlState& panel, DirViewState& view,
                    const char* viewName);

  // Copies, each verified, each waited for in slices.
  platform::CopyOutcome WaitForCopy(std::unique_ptr<platform::CopyTask> task,
                                    const std::string& what);
  bool ShellCopy(const std::string& src, const std::vector<std::string>& dstDirs);
  bool CopyFileTo(const std::string& src, const std::string& dst);
  // Runs attempt up to three times; after the third failure the program ends, unless told to
  // leave that to the caller.
  bool WithRetries(const std::function<bool()>& attempt, bool endOnFailure = true);
  bool CopyDirectoryToTargets(const std::string& src, bool backToRootAfterFirst);
  std::vector<std::string> TargetDirs() const;
  // The card root's subdirectories without the linked ones: a copy follows no link.
  std::vector<std::string> CardSubdirs();
  // A link or special file on the card (path below its root) that the operation leaves out.
  void Refuse(const std::string& path);
  // The record of a copy operation: started with the days it copies, completed with the
  // manifest, report and picture in every target. Complete returns the failure text, if any.
  void StartOffload(const char* operation, const std::vector<std::string>& days);
  std::string CompleteOffload();
  // Days on the card without a verified copy of the same content on every target.
  std::vector<std::string> DaysNotOnTargets(const std::vector<std::string>& days);
  // The common ends of the operations: status and delete after a copy, then the panels back.
  // failure: the red status text of a copy that may not lead to a format; empty on success.
  void FinishCopy(const std::string& failure);
  // "    NAME.xxh128" after the copy's status texts; empty before the first copy.
  std::string ManifestNote() const;
  // Why the card may not be formatted now (empty: it may); asks about files in its root.
  std::string FormatRefusal();
  void FinishDelete();
  void RestoreAndEnd();

  CopierDeps deps_;
  WindowState w_;
  CopierState s_;
  std::vector<std::string> listing_;  // the card root's subdirectories (entries 1..n)
  std::string pcRoot_;
  std::map<std::string, std::string> lastDirOnDrive_;
  std::string previousSourceRoot_;
  int operationDepth_ = 0;
  bool scanPending_ = false;
  bool execRunning_ = false;
  int execStatus_ = -1;
  std::string execOutput_;
  bool ended_ = false;
  platform::CopyTask* runningCopy_ = nullptr;
  int failCount_ = 0;
  std::string lastFailure_;  // what the last copy that failed was, and why
  std::unique_ptr<Offload> offload_;
  bool logCopied_ = true;
  std::vector<std::string> refused_;  // of the running copy operation
  uint64_t workTotal_ = 0;            // bytes of work of the operation (copies and read-backs)
  uint64_t workDone_ = 0;             // of the tasks that have ended
  uint64_t workPerByte_ = 1;
  std::chrono::steady_clock::time_point workStart_;
};

}  // namespace kuvo::copier
