// Drawing and clearing the progress line.
#include "cli/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace kuvo::cli {
namespace {

constexpr auto kRedraw = std::chrono::milliseconds(200);

}  // namespace

ProgressLine::ProgressLine(std::FILE* stream) : stream_(stream), tty_(::isatty(fileno(stream))) {}

void ProgressLine::Show(const std::string& step, const std::string& detail) {
  if (!tty_) {
    if (step != lastStep_) std::fprintf(stream_, "  %s\n", step.c_str());
    lastStep_ = step;
    return;
  }
  auto now = std::chrono::steady_clock::now();
  if (shown_ && step == lastStep_ && now - lastDraw_ < kRedraw) return;
  lastStep_ = step;
  lastDraw_ = now;
  // One line of the terminal, or the carriage return no longer reaches its start: a long step
  // (a path) loses its beginning.
  struct winsize size {};
  const size_t columns =
      ::ioctl(fileno(stream_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
  std::string shown = step;
  const size_t room = columns > detail.size() + 8 ? columns - detail.size() - 8 : 0;
  if (shown.size() > room) {
    const size_t keep = room > 3 ? room - 3 : 0;
    shown = "..." + shown.substr(shown.size() - keep);
  }
  // Back to the start of the line, the text, and the rest of the old line erased.
  std::fprintf(stream_, "\r  %s  %s\033[K", shown.c_str(), detail.c_str());
  std::fflush(stream_);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  std::fprintf(stream_, "\r\033[K");
  std::fflush(stream_);
  shown_ = false;
}

}  // namespace kuvo::cli
