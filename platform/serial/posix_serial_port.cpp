// The serial port on POSIX termios.
#include "platform/serial/posix_serial_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kuvo::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDisconnected = "the port was disconnected";

// Opens a serial device for reading without waiting and takes its flock; -1 and why not, and
// whether another program holds it (in exclusive mode, or by the flock).
int OpenDevice(const std::string& name, std::string& why, bool& busy) {
  busy = false;
  const int fd = ::open(PortPath(name).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    busy = errno == EBUSY;
    why = busy ? InUseText(name, OpenedBy(PortPath(name))) : name + ": " + std::strerror(errno);
    return -1;
  }
  if (!::isatty(fd)) {
    why = name + ": not a serial port";
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // The flock keeps off a recorder that found no lock file; the exclusive mode below keeps off
    // other programs, though not one running as root.
    busy = errno == EWOULDBLOCK;
    why = busy ? InUseText(name, FlockedBy(PortPath(name))) : name + ": " + std::strerror(errno);
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

// The recorder's line: 115200 baud, 8 data bits, no parity, 1 stop bit, raw, no flow control.
bool SetLine(int fd) {
  termios mode{};
  if (::tcgetattr(fd, &mode) != 0) return false;
  ::cfmakeraw(&mode);
  ::cfsetispeed(&mode, B115200);
  ::cfsetospeed(&mode, B115200);
  mode.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
  mode.c_cflag |= CS8 | CLOCAL | CREAD;
  mode.c_iflag &= ~(IXON | IXOFF | IXANY);
  // One byte at least per read: a read of nothing then means the line hung up, and an empty
  // line answers EAGAIN.
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return ::tcsetattr(fd, TCSANOW, &mode) == 0;
}

}  // namespace

std::string PortPath(const std::string& name) {
  return name.find('/') == std::string::npos ? "/dev/" + name : name;
}

std::optional<std::string> PosixSerialPort::Open(const std::string& name) {
  Close();
  busy_ = false;
  // A port another program holds is left alone: not even opened, as its holder's reads could
  // suffer from it.
  std::optional<PortHolding> holder = HeldBy(name, lock_.Places());
  if (!holder) holder = lock_.Take(name, holder_);
  if (holder) {
    busy_ = true;
    return InUseText(name, holder);
  }
  std::string why;
  const int fd = OpenDevice(name, why, busy_);
  if (fd < 0) {
    lock_.Release();
    return why;
  }
  if (::ioctl(fd, TIOCEXCL) != 0 || !SetLine(fd)) {
    why = name + ": " + std::strerror(errno);
    ::close(fd);
    lock_.Release();
    return why;
  }
  // The recorder only talks; its handshake lines stay off. A line without modem lines (a
  // pseudo-terminal) refuses this, which does no harm.
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)::ioctl(fd, TIOCMBIC, &lines);
  fd_ = fd;
  watch_ = loop_.WatchRead(fd_, [this] { ReadAvailable(); });
  return std::nullopt;
}

void PosixSerialPort::Close() {
  if (fd_ < 0) return;
  loop_.Unwatch(watch_);
  (void)::ioctl(fd_, TIOCNXCL);  // the mode outlives this descriptor while others hold the line
  ::close(fd_);
  fd_ = -1;
  lock_.Release();
}

void PosixSerialPort::ReadAvailable() {
  uint8_t buffer[16384];
  while (fd_ >= 0) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      if (OnData) OnData(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
    } else if (n == 0) {
      return Fail(kDisconnected);  // hung up
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN) {
      return;
    } else {
      // A pulled adapter or a closed far end reads as an I/O error.
      const bool gone = errno == EIO || errno == ENXIO || errno == ENODEV;
      return Fail(gone ? std::string(kDisconnected) : std::string(std::strerror(errno)));
    }
  }
}

void PosixSerialPort::Fail(const std::string& reason) {
  Close();
  if (OnFailure) OnFailure(reason);
}

std::optional<std::string> StableName(const std::string& name, const fs::path& byIdDir) {
  const fs::path path = PortPath(name);
  std::error_code ec;
  if (path.parent_path() == byIdDir && fs::is_symlink(path, ec)) return path.string();
  const fs::path device = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> links;
  for (const fs::directory_entry& entry : fs::directory_iterator(byIdDir, ec)) {
    std::error_code broken;
    if (fs::canonical(entry.path(), broken) == device && !broken) {
      links.push_back(entry.path().string());
    }
  }
  if (links.empty()) return std::nullopt;
  // A device with several interfaces has a link for each: always take the same one.
  return *std::min_element(links.begin(), links.end());
}

std::optional<std::string> PortProblem(const std::string& name, const LockPlaces& places) {
  if (const auto holder = HeldBy(name, places)) return InUseText(name, holder);
  std::string why;
  bool busy = false;
  const int fd = OpenDevice(name, why, busy);
  if (fd < 0) return why;
  ::close(fd);
  return std::nullopt;
}

}  // namespace kuvo::platform
