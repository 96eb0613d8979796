// Test doubles for the copier.
#include "tests/copier/fakes.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "copier/offload_report.h"
#include "platform/format/process_runner.h"

namespace kuvo::copier::testing {
namespace {

// Stands in for a format program, file copies and a recording reader, so tests can choose failures
// and delays without a real card. Starting a format hands back a process that reads its settings
// from the runner at each call, so the runner must outlive it. Copies go through to the real file
// service unless a failure is set, and tree copies are wrapped to look slow. Format calls, tree
// copies and paths read are recorded for the test to check. The helpers at the end handle
// temporary files and run the checksum tool.
class FakeProcess : public platform::Process {
 public:
  FakeProcess(FakeFormat& owner, std::string root) : owner_(owner), root_(std::move(root)) {}
  bool Running() override {
    // With polls at 3, three calls answer true and the fourth does the clearing, so a caller that
    // stops polling early finds the directory untouched.
    if (polls_++ < owner_.polls) return true;
    // Clearing happens once; a later poll must not delete what the caller has since put back.
    if (!finished_) {
      finished_ = true;
      if (owner_.clears) {
        for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
      }
    }
    return false;
  }
  int ExitStatus() override { return owner_.exitStatus; }
  std::string Output() override {
    return owner_.output +
           (owner_.newRoot.empty() ? std::string() : "root=" + owner_.newRoot + "\n");
  }

 private:
  FakeFormat& owner_;
  std::string root_;
  int polls_ = 0;
  bool finished_ = false;
};

class FailedTask : public platform::CopyTask {
 public:
  explicit FailedTask(std::string error = "injected failure") : error_(std::move(error)) {}
  bool Done() const override { return true; }
  uint64_t BytesDone() const override { return 0; }
  uint64_t BytesTotal() const override { return 0; }
  void Cancel() override {}
  platform::CopyOutcome Wait() override { return {false, error_, 0, 0}; }

 private:
  std::string error_;
};

// A finished copy that claims to be running for a few more polls, its bytes coming in step by
// step, so waits and progress happen.
class SlowTask : public platform::CopyTask {
 public:
  SlowTask(std::unique_ptr<platform::CopyTask> inner, int polls)
      : inner_(std::move(inner)), polls_(polls), all_(polls) {}
  // Asking is what moves time on: with polls at 2, two calls answer false and the third true. The
  // count drops inside a const method, hence the mutable field.
  bool Done() const override { return polls_-- <= 0; }
  uint64_t BytesDone() const override {
    // For 100 bytes and 4 polls, one call of Done leaves 3 and this gives 25. The max holds the
    // result at the full size once the count goes below zero.
    return all_ > 0 ? inner_->BytesDone() * (all_ - std::max(polls_, 0)) / all_
                    : inner_->BytesDone();
  }
  uint64_t BytesTotal() const override { return inner_->BytesTotal(); }
  void Cancel() override { cancelled_ = true; }
  platform::CopyOutcome Wait() override {
    platform::CopyOutcome outcome = inner_->Wait();
    // Cancelling changes only the reported outcome; files the inner task has written stay in
    // place.
    if (cancelled_) outcome = {false, "cancelled", 0, 0};
    return outcome;
  }

 private:
  std::unique_ptr<platform::CopyTask> inner_;
  mutable int polls_;
  const int all_;
  bool cancelled_ = false;
};

}  // namespace

std::unique_ptr<platform::Process> FakeFormat::Start(const std::string& program,
                                                     const std::vector<std::string>& args,
                                                     std::string& error) {
  std::vector<std::string> call{program};
  call.insert(call.end(), args.begin(), args.end());
  // Recorded before the canStart check, so a refused start is also counted.
  calls.push_back(call);
  if (!canStart) {
    error = "No such file or directory";
    return nullptr;
  }
  std::string root;
  // Writing the bound as i + 1 keeps an empty argument list from wrapping below zero and leaves
  // room for the value after the option.
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--mount-point") root = args[i + 1];
  }
  return std::make_unique<FakeProcess>(*this, root);
}

std::unique_ptr<platform::CopyTask> FlakyFiles::CopyTree(const std::string& src,
                                                         const std::vector<std::string>& dstDirs) {
  bool fails = false;
  for (const std::string& dstDir : dstDirs) {
    treeCopies.push_back(src + " -> " + dstDir);
    // A plain prefix test, so "/a/b" also matches "/a/bc". One matching target fails the copy for
    // all its targets.
    fails = fails || (!failUnder.empty() && dstDir.rfind(failUnder, 0) == 0);
  }
  // The count is shared with CopyFile and drops once for each failed copy, not for each target.
  if (fails && failuresLeft > 0) {
    --failuresLeft;
    return failError.empty() ? std::make_unique<FailedTask>()
                             : std::make_unique<FailedTask>(failError);
  }
  return std::make_unique<SlowTask>(PosixFileOps::CopyTree(src, dstDirs), slowPolls);
}

std::unique_ptr<platform::CopyTask> FlakyFiles::CopyFile(const std::string& src,
                                                         const std::string& dst) {
  // A failing source leaves failuresLeft alone, so retries never get past it.
  if (!failSource.empty() && src == failSource) return std::make_unique<FailedTask>();
  if (!failUnder.empty() && dst.rfind(failUnder, 0) == 0 && failuresLeft > 0) {
    --failuresLeft;
    return std::make_unique<FailedTask>();
  }
  return PosixFileOps::CopyFile(src, dst);
}

bool FlakyFiles::WriteFile(const std::string& path, const std::string& bytes, std::string& error) {
  if (failWrites) {
    error = "cannot write " + path + ": No space left on device";
    return false;
  }
  return PosixFileOps::WriteFile(path, bytes, error);
}

SummaryResult FakeSummarizer::Summarize(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.push_back(path);
  }
  SummaryResult result;
  // The length test comes first because size() - 4 would wrap on a shorter path. The match is
  // case-sensitive: ".BIN" gets the default result.
  if (path.size() < 4 || path.compare(path.size() - 4, 4, ".bin") != 0) return result;
  fs::path file(path);
  std::optional<std::time_t> day = DateOfDayName(file.parent_path().filename().string());
  result.Status = SummaryStatus::Ok;
  result.Summary.FirstSample = static_cast<double>(day.value_or(0));
  // At 100 samples a second the last one lies 0.01 s before the hour ends.
  result.Summary.LastSample = result.Summary.FirstSample + 3600 - 0.01;
  result.Summary.SampleRate = 100;
  result.Summary.GpsTimedShare = 1;
  return result;
}

std::vector<std::string> FakeSummarizer::Paths() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> paths = paths_;
  // Sorted so that checks don't depend on the order in which threads asked.
  std::sort(paths.begin(), paths.end());
  return paths;
}

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so it needs a writable string.
  std::string pattern = (fs::temp_directory_path() / "kuvo-copier-XXXXXX").string();
  path_ = ::mkdtemp(pattern.data());
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ignored);
}

int Xxhsum(const std::string& dir, const std::string& manifest, std::string& output) {
  // The paths travel as $1 and $2, with "sh" filling $0, so spaces and quotes in them need no
  // escaping. A failed cd stops before the check runs.
  return platform::RunToEnd(
      "/bin/sh", {"-c", "cd \"$1\" && exec xxhsum -c \"$2\"", "sh", dir, manifest}, &output);
}

void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that can't be opened yields an empty string, not an error.
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Tree(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(entry.path(), dir).string();
    names.push_back(entry.is_directory() ? rel + "/" : rel);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kuvo::copier::testing
