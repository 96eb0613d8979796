// The event loop of a program without a window (the headless recorder): file descriptors to
// read, timers (as a Scheduler) and the termination and hang-up signals, each delivered as a
// callback on the one thread that runs the loop. Nothing polls: the loop sleeps in poll(2)
// until a descriptor is ready, a timer is due or a signal arrives.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/clock/scheduler.h"

namespace kuvo::platform {

class PollLoop : public Scheduler {
 public:
  using WatchId = uint64_t;

  PollLoop();
  // Gives the signals it took back to their former handlers.
  ~PollLoop() override;
  PollLoop(const PollLoop&) = delete;
  PollLoop& operator=(const PollLoop&) = delete;

  // Calls `ready` whenever fd has bytes to read, has hung up or failed, until Unwatch. The
  // callback must read or close, or it is called again at once. A descriptor closed while
  // watched is dropped from the watch.
  WatchId WatchRead(int fd, std::function<void()> ready);
  // Calls `ready` whenever fd can take bytes to write (or has failed), until Unwatch: a socket
  // whose peer reads slowly is written to as it takes them.
  WatchId WatchWrite(int fd, std::function<void()> ready);
  // Safe from inside any callback, also for the watch being served.
  void Unwatch(WatchId id);

  // Runs the task on the loop once the delay has passed; tasks due at the same time run in the
  // order they were given.
  void After(int milliseconds, std::function<void()> task) override;

  // Delivers the signal (SIGTERM, SIGINT, SIGHUP, ...) to the handler on the loop instead of
  // its default action. The handler runs once for each time the signal arrived (signals that
  // arrive together before the loop gets to them may run it once). One loop at a time takes
  // signals.
  void OnSignal(int signal, std::function<void()> handler);

  // Runs until Quit; returns the status given to Quit.
  int Run();
  // Waits at most `timeout` for something to happen and serves it; false when nothing did.
  bool RunOnce(std::chrono::milliseconds timeout);
  // Ends Run once the callback in progress returns.
  void Quit(int status = 0);
  bool Quitting() const { return quit_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Watch {
    WatchId Id;
    int Fd;
    short Events;
    std::function<void()> Ready;
  };
  struct TimerKey {
    Clock::time_point Due;
    uint64_t Order;
    bool operator<(const TimerKey& o) const { return Due != o.Due ? Due < o.Due : Order < o.Order; }
  };

  bool RunDueTimers();
  void ServeSignals();

  std::vector<Watch> watches_;
  WatchId nextWatch_ = 1;
  std::map<TimerKey, std::function<void()>> timers_;
  uint64_t nextOrder_ = 0;
  std::map<int, std::function<void()>> signals_;
  std::map<int, struct sigaction> previous_;
  int signalPipe_[2] = {-1, -1};
  bool quit_ = false;
  int status_ = 0;
};

}  // namespace kuvo::platform
