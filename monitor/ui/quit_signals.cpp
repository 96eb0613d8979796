// A signal handler may only write to a pipe; the event loop reads the pipe and calls back.
#include "monitor/ui/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace kuvo::monitor::ui {
namespace {

// Turns three signals into calls on the event loop: Forward writes the signal's number as one byte
// to a pipe, and the notifier's slot reads it and calls onSignal_. The pipe is global because a
// handler receives no object pointer.
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int pipeEnds[2] = {-1, -1};

void Forward(int signal) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t written = ::write(pipeEnds[1], &number, 1);
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
  // Non-blocking at both ends: a full pipe cannot stall the handler, and the read loop ends once
  // the pipe is empty.
  if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
    unsigned char number = 0;
    while (::read(pipeEnds[0], &number, 1) == 1) {
      if (onSignal_) onSignal_(number);
    }
  });
  struct sigaction action {};
  action.sa_handler = Forward;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

QuitSignals::~QuitSignals() {
  // Handlers go first, so that Forward no longer runs when the pipe closes.
  for (int s : kSignals) ::signal(s, SIG_DFL);
  notifier_.reset();
  for (int& end : pipeEnds) {
    if (end >= 0) ::close(end);
    end = -1;
  }
}

}  // namespace kuvo::monitor::ui
