// One worker thread over a queue of files.
#include "copier/summary_worker.h"

namespace kuvo::copier {

SummaryWorker::SummaryWorker(RecordingSummarizer* summarizer) : summarizer_(summarizer) {
  if (summarizer_) thread_ = std::thread([this]() { Run(); });
}

SummaryWorker::~SummaryWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    queue_.clear();  // a program that ends does not wait for the report
  }
  ready_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SummaryWorker::Add(const std::string& key, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!summarizer_) {
    results_[key] = SummaryResult();
    return;
  }
  queue_.emplace_back(key, path);
  ready_.notify_one();
}

bool SummaryWorker::Idle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.empty() && busy_ == 0;
}

size_t SummaryWorker::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size() + busy_;
}

std::map<std::string, SummaryResult> SummaryWorker::Results() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return results_;
}

void SummaryWorker::Run() {
  for (;;) {
    std::pair<std::string, std::string> item;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this]() { return stop_ || !queue_.empty(); });
      if (stop_) return;
      item = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
    }
    SummaryResult result;
    try {
      result = summarizer_->Summarize(item.second);
    } catch (const std::exception& e) {
      // A reader that fails on odd bytes must not take the copy down with it.
      result.Status = SummaryStatus::Unreadable;
      result.Error = e.what();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    results_[item.first] = std::move(result);
    --busy_;
  }
}

}  // namespace kuvo::copier
