// Pseudo-terminals for the simulated recorder.
#include "sim/pseudo_terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kuvo::sim {

PseudoTerminal::PseudoTerminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
  }
  path_ = ptsname(master_);
  slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
  if (slave_ < 0) throw std::runtime_error("cannot open " + path_ + ": " + std::strerror(errno));
  // Raw line, so that no byte is changed, echoed or held back before the viewer sets its own mode.
  termios mode{};
  tcgetattr(slave_, &mode);
  cfmakeraw(&mode);
  cfsetispeed(&mode, B115200);
  cfsetospeed(&mode, B115200);
  tcsetattr(slave_, TCSANOW, &mode);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() { Close(); }

size_t PseudoTerminal::Write(std::span<const uint8_t> bytes) {
  size_t written = 0;
  while (master_ >= 0 && written < bytes.size()) {
    ssize_t n = ::write(master_, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // the line is full: the rest is lost, as on a real serial line
    }
  }
  return written;
}

void PseudoTerminal::Close() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  slave_ = master_ = -1;
}

}  // namespace kuvo::sim
