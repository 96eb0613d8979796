// The signals that ask a program to end (SIGTERM, SIGINT, SIGHUP), delivered on Qt's event
// loop: a handler can do anything there, such as ending a run as STOP does.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace kuvo::monitor::ui {

class QuitSignals : public QObject {
 public:
  // Only one exists at a time; onSignal runs on the event loop with the signal's number.
  explicit QuitSignals(std::function<void(int)> onSignal);
  ~QuitSignals() override;

 private:
  std::function<void(int)> onSignal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kuvo::monitor::ui
