// Reads the recordings of a copy on a thread of its own while the next days are being copied,
// so that the offload report costs little time of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "copier/recording_summary.h"

namespace kuvo::copier {

class SummaryWorker {
 public:
  // summarizer may be null: every file is then taken as no recording.
  explicit SummaryWorker(RecordingSummarizer* summarizer);
  ~SummaryWorker();
  SummaryWorker(const SummaryWorker&) = delete;
  SummaryWorker& operator=(const SummaryWorker&) = delete;

  // Queues the file at path, to be known by key.
  void Add(const std::string& key, const std::string& path);
  // Every queued file is read.
  bool Idle() const;
  size_t Pending() const;
  // The results so far, by key (complete once Idle()).
  std::map<std::string, SummaryResult> Results() const;

 private:
  void Run();

  RecordingSummarizer* summarizer_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::pair<std::string, std::string>> queue_;
  std::map<std::string, SummaryResult> results_;
  size_t busy_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kuvo::copier
