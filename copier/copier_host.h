// What the copier model asks of the program it runs in (the window or the kuvo command).
#pragma once

#include <ctime>
#include <string>

namespace kuvo::copier {

class CopierHost {
 public:
  virtual ~CopierHost() = default;
  // The program's working directory at start.
  virtual std::string WorkingDirectory() = 0;
  // Waits up to ms while handling pending events (clicks, device notices), so that long work
  // keeps the window live. Handlers may run inside it.
  virtual void WaitSlice(int ms) = 0;
  // A modal message with one OK button; returns when it is closed.
  virtual void ShowMessage(const std::string& text) = 0;
  // A modal question with Yes and No; true for Yes. Without a user to ask, the answer is No.
  virtual bool Confirm(const std::string&) { return false; }
  // The PC clock (names and times of offloads).
  virtual std::time_t Now() { return std::time(nullptr); }
  // The program is to end with this exit status as soon as the model's handler returns.
  virtual void EndProgram(int status) = 0;
  // After a failure that puts the copies in doubt (its message shown and closed): a program
  // with a window keeps it open with the failure in view and ends with this status when the
  // user closes it; one without a window ends now.
  virtual void EndAfterFailure(int status) { EndProgram(status); }
  // The window state changed and wants rendering.
  virtual void StateChanged() = 0;
  // Details of a failure (which file, which error), for a log or the terminal.
  virtual void Log(const std::string&) {}
};

}  // namespace kuvo::copier
