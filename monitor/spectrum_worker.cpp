// One worker thread over a slot for the newest snapshot.
#include "monitor/spectrum_worker.h"

namespace kuvo::monitor {

// Hands snapshots to one thread through a single slot guarded by mutex_, where a newer snapshot
// overwrites one not yet begun, and starts that thread only in the constructor's body, when all
// members it uses exist.
SpectrumWorker::SpectrumWorker(response::SensorResponse sensor, Done done)
    : calculator_(std::move(sensor)), done_(std::move(done)) {
  thread_ = std::thread([this] { Run(); });
}

// A waiting snapshot is dropped, but one being computed is finished, so done_ may still be called
// until join returns.
SpectrumWorker::~SpectrumWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  ready_.notify_all();
  thread_.join();
}

void SpectrumWorker::Submit(SpectrumInput input) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_ = std::move(input);
  }
  ready_.notify_one();
}

bool SpectrumWorker::Idle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !waiting_ && !busy_;
}

void SpectrumWorker::Run() {
  for (;;) {
    SpectrumInput input;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return stop_ || waiting_; });
      if (stop_) return;
      input = std::move(*waiting_);
      waiting_.reset();
      busy_ = true;
    }
    // Computes and reports without the lock, so Submit and Idle do not wait for the transforms.
    SpectrumCurves curves = calculator_.Compute(input);
    done_(std::move(curves));
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared only after done_ has returned, so Idle means the last result has been delivered.
    busy_ = false;
  }
}

}  // namespace kuvo::monitor
