// Deferred work on Qt's event loop.
#pragma once

#include <QObject>
#include <QTimer>

#include "platform/clock/scheduler.h"

namespace kuvo::platform {

class QtScheduler : public Scheduler {
 public:
  void After(int milliseconds, std::function<void()> task) override {
    QTimer::singleShot(milliseconds, &context_, std::move(task));
  }

 private:
  QObject context_;  // pending tasks die with the scheduler
};

}  // namespace kuvo::platform
