// Collecting an operation's copies and writing the files that prove them.
#include "copier/offload.h"

#include "copier/manifest.h"
#include "copier/report_picture.h"
#include "platform/files/posix_file_ops.h"

namespace kuvo::copier {

Offload::Offload(ReportInput head, RecordingSummarizer* summarizer)
    : head_(std::move(head)), summaries_(summarizer) {
  // A null summarizer is accepted: the report is then marked as made without reading recordings,
  // and the sensor stays as the caller gave it in head.
  head_.RecordingsRead = summarizer != nullptr;
  if (summarizer && summarizer->Sensor().Known()) head_.Sensor = summarizer->Sensor().Description();
}

std::string Offload::ManifestName() const {
  return head_.BaseName + std::string(kManifestExtension);
}

void Offload::AddTarget(const std::string& dir) {
  targets_.push_back(dir);
  // Grows in step with targets_, so one index serves both vectors in Copied and WriteFiles.
  copied_.emplace_back();
}

void Offload::Copied(size_t target, const std::vector<platform::CopiedFile>& files) {
  if (target >= copied_.size()) return;
  for (const platform::CopiedFile& file : files) {
    // Keyed by path, so a file passed again replaces its earlier entry and gets one manifest line,
    // not two.
    copied_[target][file.Path] = file;
    // Day files are read for the report from the first target's verified copy.
    if (target == 0 && file.Path.find('/') != std::string::npos) {
      // "131029/a" is queued here, while a file at the top such as "Config.txt" has no slash and
      // is only recorded.
      summaries_.Add(file.Path, platform::JoinPath(targets_[0], file.Path));
    }
  }
}

bool Offload::WriteFiles(platform::FileOps& files, std::string& error) {
  // A copy, because input is moved into the report below while head_.BaseName is still needed for
  // the file names.
  ReportInput input = head_;
  input.Targets = targets_;
  const std::map<std::string, SummaryResult> summaries = summaries_.Results();
  if (!copied_.empty()) {
    for (const auto& [path, file] : copied_[0]) {
      auto summary = summaries.find(path);
      input.Files.push_back(
          {path, file.Size, summary == summaries.end() ? SummaryResult() : summary->second});
    }
  }
  // Stored before anything that can fail, so Report() holds this report even when false is
  // returned.
  report_ = BuildOffloadReport(std::move(input));
  const std::string text = ReportText(report_);
  std::string png;
  picture::Canvas picture = DrawReportPicture(report_);
  if (!picture.Finish(png, error)) return false;
  // Targets are written in order, and a failure leaves the files already written to earlier ones
  // in place.
  for (size_t i = 0; i < targets_.size(); ++i) {
    std::vector<platform::CopiedFile> list;
    for (const auto& [path, file] : copied_[i]) list.push_back(file);
    std::string manifest;
    if (!ManifestText(list, manifest, error)) return false;
    const std::string base = platform::JoinPath(targets_[i], head_.BaseName);
    if (!files.WriteFile(base + std::string(kManifestExtension), manifest, error) ||
        !files.WriteFile(base + std::string(kReportSuffix), text, error) ||
        !files.WriteFile(base + std::string(kPictureSuffix), png, error)) {
      return false;
    }
  }
  return true;
}

}  // namespace kuvo::copier
