// Progress of long work on the error stream: on a terminal one line rewritten in place (at most
// a few times a second); otherwise a plain line each time the work moves to a new step.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace kuvo::cli {

class ProgressLine {
 public:
  explicit ProgressLine(std::FILE* stream);
  ~ProgressLine() { Clear(); }
  // step: what is being done; detail: how far ("45%  1.2 of 2.6 GB  38.5 MB/s  0:36 left").
  void Show(const std::string& step, const std::string& detail);
  // Takes the line away before other output.
  void Clear();
  bool Terminal() const { return tty_; }

 private:
  std::FILE* stream_;
  bool tty_;
  bool shown_ = false;
  std::string lastStep_;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace kuvo::cli
