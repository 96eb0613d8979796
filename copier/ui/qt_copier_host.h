// The copier model's host inside the Qt program: waits that keep the window live, modal
// messages, ending the program, and rendering after every change.
#pragma once

#include <QWidget>
#include <functional>

#include "copier/copier_host.h"

namespace kuvo::copier {

class QtCopierHost : public CopierHost {
 public:
  std::string WorkingDirectory() override;
  void WaitSlice(int ms) override;
  void ShowMessage(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  void EndProgram(int status) override;
  // The window stays, the failure in view; closing it ends the program with the status.
  void EndAfterFailure(int status) override;
  void StateChanged() override;
  void Log(const std::string& text) override;

  void SetWindow(QWidget* window, std::function<void()> render) {
    window_ = window;
    render_ = std::move(render);
  }
  bool Ended() const { return ended_; }
  int ExitStatus() const { return status_; }

 private:
  QWidget* window_ = nullptr;
  std::function<void()> render_;
  bool ended_ = false;
  int status_ = 0;
};

}  // namespace kuvo::copier
