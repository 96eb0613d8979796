// Computes the live spectrum on a thread of its own, so that the window that asks for it never
// waits for the transforms: only the newest snapshot matters, so one that has not been begun
// gives way to the next.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "monitor/spectrum_model.h"

namespace kuvo::monitor {

class SpectrumWorker {
 public:
  // Called on the worker's thread with each spectrum computed.
  using Done = std::function<void(SpectrumCurves)>;

  SpectrumWorker(response::SensorResponse sensor, Done done);
  ~SpectrumWorker();
  SpectrumWorker(const SpectrumWorker&) = delete;
  SpectrumWorker& operator=(const SpectrumWorker&) = delete;

  // Queues a snapshot, replacing one still waiting.
  void Submit(SpectrumInput input);
  // Nothing waits and nothing is being computed.
  bool Idle() const;

 private:
  void Run();

  SpectrumCalculator calculator_;  // used by the worker's thread only
  Done done_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<SpectrumInput> waiting_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kuvo::monitor
