// Test doubles for the copier: a drive list set by the test, a host that records messages and
// lets a test act between wait slices, a format program that clears a directory, a file service
// that fails on chosen targets, and a sound counter.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "copier/copier_host.h"
#include "copier/recording_summary.h"
#include "platform/drives/drive_info.h"
#include "platform/files/posix_file_ops.h"
#include "platform/format/process_runner.h"
#include "platform/sound/sound_player.h"

namespace kuvo::copier::testing {

namespace fs = std::filesystem;
using platform::DriveInfo;
using platform::DriveKind;

inline DriveInfo Removable(const std::string& root, const std::string& label) {
  return {root, DriveKind::Removable, label, "", ""};
}

class FakeDrives : public platform::DriveSource {
 public:
  std::optional<std::vector<DriveInfo>> ListDrives() override { return drives; }
  std::string VolumeRootOf(const std::string&) override { return pcRoot; }

  std::optional<std::vector<DriveInfo>> drives = std::vector<DriveInfo>();
  std::string pcRoot = "/";
};

class FakeHost : public CopierHost {
 public:
  std::string WorkingDirectory() override { return home; }
  void WaitSlice(int) override {
    ++slices;
    if (onSlice) onSlice();
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  bool Confirm(const std::string& text) override {
    questions.push_back(text);
    return confirm;
  }
  std::time_t Now() override { return now; }
  void EndProgram(int status) override { endStatus = status; }
  void StateChanged() override {
    if (onChange) onChange();
  }
  void Log(const std::string& text) override { logs.push_back(text); }

  std::string home;
  std::function<void()> onSlice;
  std::function<void()> onChange;
  int slices = 0;
  std::vector<std::string> messages;
  std::vector<std::string> questions;
  bool confirm = false;
  std::time_t now = 1383124502;  // 2013-10-30 09:15:02 UTC
  std::vector<std::string> logs;
  int endStatus = -100;  // not ended
};

// A format program: runs for a few polls, then (if clears) empties the card directory and ends
// with the chosen status.
class FakeFormat : public platform::ProcessRunner {
 public:
  std::unique_ptr<platform::Process> Start(const std::string& program,
                                           const std::vector<std::string>& args,
                                           std::string& error) override;

  bool canStart = true;
  int exitStatus = 0;
  bool clears = true;
  int polls = 3;
  std::string newRoot;                          // reported as "root=" when set
  std::string output;                           // what the program writes besides that
  std::vector<std::vector<std::string>> calls;  // program then arguments
};

// The real file service (run inline), failing copies whose target lies under a chosen directory.
class FlakyFiles : public platform::PosixFileOps {
 public:
  FlakyFiles() : PosixFileOps(true) {}
  std::unique_ptr<platform::CopyTask> CopyTree(const std::string& src,
                                               const std::vector<std::string>& dstDirs) override;
  std::unique_ptr<platform::CopyTask> CopyFile(const std::string& src,
                                               const std::string& dst) override;
  bool WriteFile(const std::string& path, const std::string& bytes, std::string& error) override;

  std::string failUnder;                // copies into this directory fail
  std::string failSource;               // copies of this file fail (an unreadable card file)
  bool failWrites = false;              // small file writes fail (a full target)
  int slowPolls = 0;                    // a copy reports done only after this many polls
  int failuresLeft = 1000;              // how many of them fail before they succeed
  std::string failError;                // what a failed tree copy says; empty: "injected failure"
  std::vector<std::string> treeCopies;  // "src -> dstDir", one for each target of a copy
};

// A reader of recordings: every ".bin" file is a recording of one hour from midnight of the day
// its directory names; anything else is no recording. Remembers what it was asked to read.
class FakeSummarizer : public RecordingSummarizer {
 public:
  SummaryResult Summarize(const std::string& path) override;
  std::vector<std::string> Paths();

 private:
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

class CountingSound : public platform::SoundPlayer {
 public:
  void Play(const std::string& name) override { plays.push_back(name); }
  std::vector<std::string> plays;
};

// A temporary directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// `xxhsum -c manifest` run in dir, as a user re-checks a copy: its exit status and output.
int Xxhsum(const std::string& dir, const std::string& manifest, std::string& output);
inline constexpr const char* kXxhsum = "/usr/bin/xxhsum";

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
// Names below dir, relative, sorted ("a/", "a/b.txt").
std::vector<std::string> Tree(const std::string& dir);

}  // namespace kuvo::copier::testing
