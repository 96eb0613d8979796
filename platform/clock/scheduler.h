// Deferred work on the one GUI thread: a task runs after a delay, between other events.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace kuvo::platform {

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  virtual void After(int milliseconds, std::function<void()> task) = 0;
};

// For runs without an event loop: tasks wait until RunPending, whatever their delay.
class ManualScheduler : public Scheduler {
 public:
  void After(int, std::function<void()> task) override { tasks_.push_back(std::move(task)); }
  // Runs the waiting tasks, and those they schedule, until none is left.
  void RunPending() {
    while (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.erase(tasks_.begin());
      task();
    }
  }
  // Runs the tasks waiting now; those they schedule wait for the next call, as if each call
  // were one step of time.
  void RunWaiting() {
    std::vector<std::function<void()>> due;
    due.swap(tasks_);
    for (auto& task : due) task();
  }
  bool HasPending() const { return !tasks_.empty(); }

 private:
  std::vector<std::function<void()>> tasks_;
};

}  // namespace kuvo::platform
