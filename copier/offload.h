// One copy operation's record of what it copied to each target: the files with the hashes of
// the bytes read from the card, the summaries of the recordings (read from the first target's
// verified copy on a worker thread), and at the end the manifest, the report and its picture
// written beside every copy.
#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "copier/offload_report.h"
#include "copier/summary_worker.h"
#include "platform/files/file_ops.h"

namespace kuvo::copier {

class Offload {
 public:
  Offload(ReportInput head, RecordingSummarizer* summarizer);

  const std::string& BaseName() const { return head_.BaseName; }
  std::string ManifestName() const;
  void AddTarget(const std::string& dir);
  // A verified copy to target index (0 first); paths are relative to the target's directory.
  void Copied(size_t target, const std::vector<platform::CopiedFile>& files);
  void LogNotCopied(const std::string& error) { head_.LogError = error; }
  // A link or special file on the card that was not copied (its path below the card's root).
  void NotCopied(const std::string& path) { head_.Refused.push_back(path); }
  const SummaryWorker& Summaries() const { return summaries_; }

  // Builds the report (once every recording is read) and writes the manifest, the report and
  // the picture into each target; false with error at the first failure.
  bool WriteFiles(platform::FileOps& files, std::string& error);
  const OffloadReport& Report() const { return report_; }

 private:
  ReportInput head_;
  std::vector<std::string> targets_;
  std::vector<std::map<std::string, platform::CopiedFile>> copied_;  // per target, by path
  SummaryWorker summaries_;
  OffloadReport report_;
};

}  // namespace kuvo::copier
