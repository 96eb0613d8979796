// Serial port locks: the lock file of the field's serial programs and the device's flock.
#include "platform/serial/port_owner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/serial/posix_serial_port.h"

namespace kuvo::platform {
namespace {

namespace fs = std::filesystem;

// A lock whose holder cannot be read is taken for abandoned once it is this old and nobody
// holds it, as Qt's lock files are.
constexpr auto kUnreadableStale = std::chrono::seconds(30);

// The first line of a file, without its line end; empty when it cannot be read.
std::string FirstLine(const fs::path& path) {
  std::string line;
  if (std::FILE* f = std::fopen(path.c_str(), "r")) {
    char text[256] = {};
    if (std::fgets(text, sizeof text, f)) line = text;
    std::fclose(f);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line;
}

// The file name of a process's executable ("kuvo", "QuorMonitor"); empty when it cannot be
// read (the process is another user's, or gone).
std::string ExecutableOf(const fs::path& proc, const std::string& pid) {
  std::error_code ec;
  std::string target = fs::read_symlink(proc / pid / "exe", ec).string();
  if (ec) return "";
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return fs::path(target).filename().string();
}

std::string BootId(const fs::path& proc) {
  return FirstLine(proc / "sys/kernel/random/boot_id");
}

std::string MachineId() {
  std::string id = FirstLine("/etc/machine-id");
  return id.empty() ? FirstLine("/var/lib/dbus/machine-id") : id;
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// A lock file as the serial programs write it: the holder's process id on the first line
// (padded with blanks in the oldest form), then as Qt writes them its executable's name, the
// host name, the machine's and the boot's ids, and as this suite writes it, how it calls itself.
struct LockFile {
  bool Readable = false;  // it has a process id
  long Pid = 0;
  std::string Lines[6];
};

// Reads a lock file. The lock folders can be written by every user: a link there is not
// followed (it could make this program read another file), and only a short plain file is read.
LockFile ReadLockFile(const fs::path& path) {
  LockFile lock;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return lock;
  struct stat st {};
  char text[1024];
  ssize_t n = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = ::read(fd, text, sizeof text);
  ::close(fd);
  size_t at = 0;
  for (std::string& line : lock.Lines) {
    while (at < static_cast<size_t>(std::max<ssize_t>(n, 0)) && text[at] != '\n') {
      // Shown in a status bar and a log: printable characters only, and not many of them.
      const char c = text[at++];
      if (c >= ' ' && c <= '~' && line.size() < 64) line += c;
    }
    ++at;
  }
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(lock.Lines[0].c_str(), &end, 10);
  lock.Readable = errno == 0 && pid > 0 && end != lock.Lines[0].c_str();
  lock.Pid = lock.Readable ? pid : 0;
  return lock;
}

// How a process calls itself: its command name, which the system cuts to 15 characters, in
// full from its executable where that is the one cut.
std::string CommandName(const fs::path& proc, long pid) {
  const std::string comm = FirstLine(proc / std::to_string(pid) / "comm");
  if (comm.size() < 15) return comm;
  const std::string exe = ExecutableOf(proc, std::to_string(pid));
  return exe.starts_with(comm) ? exe : comm;
}

// Whether the program that wrote the lock still runs: its process is there, on this boot, and
// (where the lock names its executable) runs that executable, not another one that got its id.
bool HolderRuns(const LockFile& lock, const fs::path& path, const LockPlaces& places) {
  if (!lock.Readable) {
    // A link, or a lock whose holder cannot be read: abandoned only once it is old.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime) <
           kUnreadableStale;
  }
  if (::kill(static_cast<pid_t>(lock.Pid), 0) != 0 && errno == ESRCH) return false;
  const std::string& boot = lock.Lines[4];
  if (!boot.empty() && !BootId(places.Proc).empty() && boot != BootId(places.Proc)) return false;
  const std::string& app = lock.Lines[1];
  if (!app.empty()) {
    const std::string running = ExecutableOf(places.Proc, std::to_string(lock.Pid));
    if (!running.empty() && running != fs::path(app).filename().string()) return false;
  }
  return true;
}

PortHolding HolderOf(const LockFile& lock, const LockPlaces& places) {
  PortHolding h;
  h.Pid = lock.Pid;
  if (!lock.Lines[5].empty()) {
    h.Name = lock.Lines[5];
  } else if (!lock.Lines[1].empty()) {
    h.Name = fs::path(lock.Lines[1]).filename().string();
  } else if (lock.Pid > 0) {
    h.Name = CommandName(places.Proc, lock.Pid);
  }
  return h;
}

// The device a port name stands for (a link resolved), or nothing when it is not there.
std::optional<fs::path> DeviceOf(const std::string& port) {
  std::error_code ec;
  const fs::path device = fs::canonical(PortPath(port), ec);
  if (ec) return std::nullopt;
  return device;
}

// The names a lock of this port may be under: the device's, the name given, its stable names.
std::vector<std::string> LockNames(const std::string& port, const fs::path& device,
                                   const LockPlaces& places) {
  std::vector<std::string> names{LockFileName(device)};
  auto add = [&](const fs::path& name) {
    const std::string lock = LockFileName(name);
    for (const std::string& n : names) {
      if (n == lock) return;
    }
    names.push_back(lock);
  };
  add(PortPath(port));
  for (const fs::path& dir : places.LinkDirs) {
    std::error_code ec;
    for (const fs::directory_entry& link : fs::directory_iterator(dir, ec)) {
      std::error_code broken;
      if (fs::canonical(link.path(), broken) == device && !broken) add(link.path());
    }
  }
  return names;
}

// The process that holds a flock (or another lock) on the file, from proc's table of locks
// ("1: FLOCK  ADVISORY  WRITE 4711 08:01:1234 0 EOF").
std::optional<PortHolding> LockedFile(const fs::path& proc, const struct stat& st) {
  std::FILE* f = std::fopen((proc / "locks").c_str(), "r");
  if (!f) return std::nullopt;
  char line[256];
  std::optional<PortHolding> found;
  while (!found && std::fgets(line, sizeof line, f)) {
    char kind[16] = {}, advice[16] = {}, mode[16] = {};
    long pid = 0;
    unsigned devMajor = 0, devMinor = 0;
    unsigned long inode = 0;
    if (std::sscanf(line, "%*[^:]: %15s %15s %15s %ld %x:%x:%lu", kind, advice, mode, &pid,
                    &devMajor, &devMinor, &inode) == 7 &&
        inode == st.st_ino && devMajor == major(st.st_dev) && devMinor == minor(st.st_dev)) {
      found = PortHolding{pid, CommandName(proc, pid)};
    }
  }
  std::fclose(f);
  return found;
}

// Removes a lock whose holder has ended, unless someone holds it after all (its flock), or it
// was replaced meanwhile. False when it stays.
bool RemoveAbandoned(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT;
  bool removed = false;
  struct stat opened = {}, named = {};
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
      ::lstat(path.c_str(), &named) == 0 && opened.st_ino == named.st_ino &&
      opened.st_dev == named.st_dev) {
    removed = ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

// The running holder of one of the port's lock files; with `clean`, locks of programs that have
// ended are removed on the way.
std::optional<PortHolding> LockHolder(const std::vector<std::string>& names,
                                      const LockPlaces& places, bool clean) {
  for (const fs::path& dir : places.Dirs) {
    for (const std::string& name : names) {
      const fs::path path = dir / name;
      std::error_code ec;
      if (!fs::exists(fs::symlink_status(path, ec))) continue;
      const LockFile lock = ReadLockFile(path);
      if (HolderRuns(lock, path, places)) return HolderOf(lock, places);
      if (clean && !RemoveAbandoned(path)) return HolderOf(lock, places);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string LockFileName(const fs::path& device) {
  std::string name = device.string();
  if (name.starts_with("/dev/")) name.erase(0, 5);
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return "LCK.." + name;
}

std::optional<PortHolding> HeldBy(const std::string& port, const LockPlaces& places) {
  const std::optional<fs::path> device = DeviceOf(port);
  if (!device) return std::nullopt;
  if (auto holder = LockHolder(LockNames(port, *device, places), places, false)) return holder;
  return FlockedBy(*device, places.Proc);
}

std::optional<PortHolding> FlockedBy(const fs::path& device, const fs::path& proc) {
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) return std::nullopt;
  return LockedFile(proc, st);
}

std::optional<PortHolding> OpenedBy(const fs::path& device, const fs::path& proc) {
  std::error_code ec;
  const fs::path target = fs::canonical(device, ec);
  if (ec) return std::nullopt;
  const long self = ::getpid();
  for (const fs::directory_entry& process : fs::directory_iterator(proc, ec)) {
    const std::string pid = process.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos ||
        std::stol(pid) == self) {
      continue;
    }
    std::error_code fdError;
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
      std::error_code linkError;
      if (fs::read_symlink(fd.path(), linkError) == target) {
        return PortHolding{std::stol(pid), CommandName(proc, std::stol(pid))};
      }
    }
  }
  return std::nullopt;
}

std::string InUseText(const std::string& port, const std::optional<PortHolding>& holder) {
  std::string text = PortPath(port) + " is in use by ";
  if (!holder || (holder->Name.empty() && holder->Pid <= 0)) return text + "another program";
  text += holder->Name.empty() ? std::string("a program") : holder->Name;
  if (holder->Pid > 0) text += " (process " + std::to_string(holder->Pid) + ")";
  return text;
}

std::optional<PortHolding> PortLock::Take(const std::string& port, const std::string& name) {
  Release();
  const std::optional<fs::path> device = DeviceOf(port);
  if (!device) return std::nullopt;
  const std::vector<std::string> names = LockNames(port, *device, places_);
  // A few rounds: a lock found abandoned is removed, and another program may be quicker.
  for (int round = 0; round < 4; ++round) {
    if (auto holder = LockHolder(names, places_, true)) return holder;
    fs::path path;
    for (const fs::path& dir : places_.Dirs) {
      std::error_code ec;
      if (::access(dir.c_str(), R_OK) != 0) continue;
      if (fs::exists(fs::symlink_status(dir / names.front(), ec)) ||
          ::access(dir.c_str(), W_OK) == 0) {
        path = dir / names.front();
        break;
      }
    }
    if (path.empty()) return std::nullopt;  // no lock folder: the port goes without
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    // The flock keeps the lock from being taken for abandoned while this program lives; the
    // file stays readable to every user, whatever this program's umask.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    (void)::fchmod(fd, 0644);
    const std::string text = std::to_string(::getpid()) + "\n" + ProgramName() + "\n" + HostName() +
                             "\n" + MachineId() + "\n" + BootId(places_.Proc) + "\n" + name + "\n";
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      ::unlink(path.c_str());
      ::close(fd);
      return std::nullopt;
    }
    fd_ = fd;
    path_ = path;
    return std::nullopt;
  }
  return PortHolding{};
}

void PortLock::Release() {
  if (fd_ < 0) return;
  // Removed only while it is still this lock (nobody took it for abandoned and replaced it).
  struct stat opened = {}, named = {};
  if (::fstat(fd_, &opened) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
      opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
    ::unlink(path_.c_str());
  }
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}

std::string ProgramName() {
  const std::string name = ExecutableOf("/proc", "self");
  return name.empty() ? std::string(program_invocation_short_name) : name;
}

}  // namespace kuvo::platform
