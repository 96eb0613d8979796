// The serial port on POSIX termios.
#include "platform/serial/posix_serial_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
constexpr const char* kInUse = "the port is in use by another program";

// "the port is in use by another program", with the program's name and id where this user may
// see them: a port held by minicom is then closed in a moment, not searched for.
std::string InUse(const std::string& name) {
  const std::optional<std::string> holder = PortHolder(PortPath(name));
  return std::string(kInUse) + (holder ? " (" + *holder + ")" : "");
}

// Opens a serial device for reading without waiting and takes its lock; -1 and why not.
int OpenDevice(const std::string& name, std::string& why) {
  const int fd = ::open(PortPath(name).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Busy: another program holds it in exclusive mode.
    why = name + ": " + (errno == EBUSY ? InUse(name) : std::string(std::strerror(errno)));
    return -1;
  }
  if (!::isatty(fd)) {
    why = name + ": not a serial port";
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // The lock keeps a second recorder off the port; the exclusive mode below does the same for
    // other programs, though not for one running as root.
    why = name + ": " + (errno == EWOULDBLOCK ? InUse(name) : std::string(std::strerror(errno)));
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
  std::string why;
  const int fd = OpenDevice(name, why);
  if (fd < 0) return why;
  if (::ioctl(fd, TIOCEXCL) != 0 || !SetLine(fd)) {
    why = name + ": " + std::strerror(errno);
    ::close(fd);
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

namespace {

// "NAME, process PID" of a process in proc.
std::string ProcessText(const fs::path& proc, const std::string& pid) {
  std::string comm;
  if (std::FILE* f = std::fopen((proc / pid / "comm").c_str(), "r")) {
    char line[64] = {};
    if (std::fgets(line, sizeof line, f)) comm = line;
    std::fclose(f);
  }
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r')) comm.pop_back();
  return (comm.empty() ? std::string("a program") : comm) + ", process " + pid;
}

// The process that holds the file's lock, from proc's table of locks ("1: FLOCK ADVISORY WRITE
// PID MAJOR:MINOR:INODE 0 EOF").
std::optional<std::string> LockHolder(const fs::path& proc, const struct stat& st) {
  std::FILE* f = std::fopen((proc / "locks").c_str(), "r");
  if (!f) return std::nullopt;
  char line[256];
  std::optional<std::string> found;
  while (!found && std::fgets(line, sizeof line, f)) {
    char kind[16] = {}, advice[16] = {}, mode[16] = {};
    long pid = 0;
    unsigned devMajor = 0, devMinor = 0;
    unsigned long inode = 0;
    if (std::sscanf(line, "%*[^:]: %15s %15s %15s %ld %x:%x:%lu", kind, advice, mode, &pid,
                    &devMajor, &devMinor, &inode) == 7 &&
        inode == st.st_ino && devMajor == major(st.st_dev) && devMinor == minor(st.st_dev) &&
        pid != ::getpid()) {
      found = ProcessText(proc, std::to_string(pid));
    }
  }
  std::fclose(f);
  return found;
}

}  // namespace

std::optional<std::string> PortHolder(const fs::path& device, const fs::path& proc) {
  std::error_code ec;
  const fs::path target = fs::canonical(device, ec);
  struct stat st {};
  if (ec || ::stat(target.c_str(), &st) != 0) return std::nullopt;
  // The lock names the program that keeps recorders off the port; others may only read it.
  if (auto holder = LockHolder(proc, st)) return holder;
  const int self = ::getpid();
  for (const fs::directory_entry& process : fs::directory_iterator(proc, ec)) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || std::stoi(pid) == self) {
      continue;
    }
    std::error_code fdError;
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
      std::error_code linkError;
      if (fs::read_symlink(fd.path(), linkError) == target) return ProcessText(proc, pid);
    }
  }
  return std::nullopt;
}

std::optional<std::string> PortProblem(const std::string& name) {
  std::string why;
  const int fd = OpenDevice(name, why);
  if (fd < 0) return why;
  ::close(fd);
  return std::nullopt;
}

}  // namespace kuvo::platform
