// The headless event loop on poll(2), with signals brought onto it through a pipe.
#include "platform/loop/poll_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kuvo::platform {
namespace {

// The write end of the pipe of the loop that takes signals: the handler may do little more
// than write a byte to it.
volatile sig_atomic_t gSignalWrite = -1;

extern "C" void NoteSignal(int signal) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal);
  if (gSignalWrite >= 0) (void)!::write(gSignalWrite, &byte, 1);
  errno = saved;
}

}  // namespace

PollLoop::PollLoop() {
  if (::pipe2(signalPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(std::string("cannot make the loop's signal pipe: ") +
                             std::strerror(errno));
  }
}

PollLoop::~PollLoop() {
  for (auto& [signal, action] : previous_) sigaction(signal, &action, nullptr);
  if (!previous_.empty()) gSignalWrite = -1;
  ::close(signalPipe_[0]);
  ::close(signalPipe_[1]);
}

PollLoop::WatchId PollLoop::WatchRead(int fd, std::function<void()> ready) {
  const WatchId id = nextWatch_++;
  watches_.push_back({id, fd, POLLIN, std::move(ready)});
  return id;
}

PollLoop::WatchId PollLoop::WatchWrite(int fd, std::function<void()> ready) {
  const WatchId id = nextWatch_++;
  watches_.push_back({id, fd, POLLOUT, std::move(ready)});
  return id;
}

void PollLoop::Unwatch(WatchId id) {
  // Marked here and removed between rounds, so that a round in progress stays valid.
  for (Watch& w : watches_) {
    if (w.Id == id) w.Fd = -1;
  }
}

void PollLoop::After(int milliseconds, std::function<void()> task) {
  const auto due = Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
  timers_.emplace(TimerKey{due, nextOrder_++}, std::move(task));
}

void PollLoop::OnSignal(int signal, std::function<void()> handler) {
  signals_[signal] = std::move(handler);
  if (previous_.count(signal)) return;
  gSignalWrite = signalPipe_[1];
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  struct sigaction old {};
  if (sigaction(signal, &action, &old) == 0) previous_[signal] = old;
}

int PollLoop::Run() {
  while (!quit_) RunOnce(std::chrono::hours(1));
  quit_ = false;
  return status_;
}

void PollLoop::Quit(int status) {
  quit_ = true;
  status_ = status;
}

bool PollLoop::RunOnce(std::chrono::milliseconds timeout) {
  std::erase_if(watches_, [](const Watch& w) { return w.Fd < 0; });
  if (!timers_.empty()) {
    const auto untilDue =
        std::chrono::ceil<std::chrono::milliseconds>(timers_.begin()->first.Due - Clock::now());
    timeout = std::clamp(untilDue, std::chrono::milliseconds(0), timeout);
  }
  std::vector<pollfd> fds;
  fds.push_back({signalPipe_[0], POLLIN, 0});
  for (const Watch& w : watches_) fds.push_back({w.Fd, w.Events, 0});
  const int timeoutMs = static_cast<int>(std::min<int64_t>(timeout.count(), INT32_MAX));
  const int n = ::poll(fds.data(), fds.size(), timeoutMs);
  if (n < 0 && errno != EINTR) {
    throw std::runtime_error(std::string("poll failed: ") + std::strerror(errno));
  }

  bool served = false;
  if (n > 0 && fds[0].revents != 0) {
    ServeSignals();
    served = true;
  }
  // The watches as they were when poll was called; callbacks may change the list.
  const size_t count = fds.size() - 1;
  std::vector<WatchId> ready;
  for (size_t i = 0; n > 0 && i < count; ++i) {
    if (fds[i + 1].revents == 0) continue;
    if (fds[i + 1].revents & POLLNVAL) {
      Unwatch(watches_[i].Id);
    } else {
      ready.push_back(watches_[i].Id);
    }
  }
  for (WatchId id : ready) {
    if (quit_) break;
    auto w = std::find_if(watches_.begin(), watches_.end(),
                          [id](const Watch& x) { return x.Id == id && x.Fd >= 0; });
    if (w == watches_.end()) continue;
    // A copy: the callback may watch more descriptors and so move the list.
    const std::function<void()> callback = w->Ready;
    callback();
    served = true;
  }
  if (!quit_ && RunDueTimers()) served = true;
  return served;
}

bool PollLoop::RunDueTimers() {
  // Only the tasks due now and given before now: a task that schedules itself again without
  // delay runs in the next round, after the descriptors have been looked at.
  const auto now = Clock::now();
  const uint64_t before = nextOrder_;
  std::vector<std::function<void()>> due;
  for (auto it = timers_.begin(); it != timers_.end() && it->first.Due <= now;) {
    if (it->first.Order < before) {
      due.push_back(std::move(it->second));
      it = timers_.erase(it);
    } else {
      ++it;
    }
  }
  for (size_t i = 0; i < due.size(); ++i) {
    if (quit_) {
      // Left for a later run of the loop, in their order.
      for (size_t k = i; k < due.size(); ++k)
        timers_.emplace(TimerKey{now, nextOrder_++}, std::move(due[k]));
      break;
    }
    due[i]();
  }
  return !due.empty();
}

void PollLoop::ServeSignals() {
  unsigned char bytes[64];
  ssize_t n;
  std::vector<int> arrived;
  while ((n = ::read(signalPipe_[0], bytes, sizeof bytes)) > 0) {
    arrived.insert(arrived.end(), bytes, bytes + n);
  }
  for (int signal : arrived) {
    auto handler = signals_.find(signal);
    if (handler != signals_.end() && handler->second) {
      const std::function<void()> callback = handler->second;
      callback();
    }
  }
}

}  // namespace kuvo::platform
