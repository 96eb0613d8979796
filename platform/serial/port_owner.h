// One owner per serial port, the way serial programs on Linux share ports: a lock file in the
// system's lock folder (LCK..ttyUSB0 in /var/lock, that is /run/lock) holding the owner's
// process id, which Qt's serial port writes and reads too, and a flock on the device. Who holds
// a port is found without opening it, because opening a held line at all can disturb its owner
// (another program's line settings end its reads); a program that finds a port held leaves it
// alone and says who holds it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kuvo::platform {

// A program that holds a port: its process and how it calls itself ("kuvo record",
// "QuorMonitor", "minicom"); no process when the lock does not say.
struct PortHolding {
  long Pid = 0;
  std::string Name;
  bool operator==(const PortHolding&) const = default;
};

// Where lock files and the system's tables are. The lock folders in the order that Qt's serial
// port looks at them: a lock goes into the first that can be read and either holds the port's
// lock already or can be written, so that programs on either side find each other's lock.
struct LockPlaces {
  std::vector<std::filesystem::path> Dirs = {"/var/lock",         "/etc/locks", "/var/spool/locks",
                                             "/var/spool/uucp",   "/tmp",       "/var/tmp",
                                             "/var/lock/lockdev", "/run/lock"};
  std::filesystem::path Proc = "/proc";
  // The stable names of the serial devices: a lock taken under such a name counts too.
  std::vector<std::filesystem::path> LinkDirs = {"/dev/serial/by-id", "/dev/serial/by-path"};
};

// The lock file's name for a device: "LCK.." and its name under /dev, a slash as "_"
// (/dev/ttyUSB0: LCK..ttyUSB0, /dev/pts/3: LCK..pts_3).
std::string LockFileName(const std::filesystem::path& device);

// Who holds the port by a lock: a lock file of a running program (under the device's name, the
// name given, or a stable name of the device), or a flock on the device. Nothing when it is free
// or not there. The port is not opened.
std::optional<PortHolding> HeldBy(const std::string& port, const LockPlaces& places = {});

// The program that holds a flock on the device, from the system's table of locks.
std::optional<PortHolding> FlockedBy(const std::filesystem::path& device,
                                     const std::filesystem::path& proc = "/proc");

// The program that has the device open, from the process table, when this user may see it
// (for a port in exclusive use without a lock); nothing when none is found.
std::optional<PortHolding> OpenedBy(const std::filesystem::path& device,
                                    const std::filesystem::path& proc = "/proc");

// "/dev/ttyUSB0 is in use by kuvo record (process 4711)", or "... by another program".
std::string InUseText(const std::string& port, const std::optional<PortHolding>& holder);

// This program's lock on a port, from Take to Release (or its end).
class PortLock {
 public:
  explicit PortLock(LockPlaces places = {}) : places_(std::move(places)) {}
  ~PortLock() { Release(); }
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

  // Takes the port's lock for this process, which calls itself `name`; the holder when another
  // program has it. A lock of a program that has ended is removed. Where no lock folder can be
  // written the port goes without a lock file (its flock and exclusive mode still keep others
  // off): nothing is returned then, and Held() is false.
  std::optional<PortHolding> Take(const std::string& port, const std::string& name);
  void Release();
  bool Held() const { return fd_ >= 0; }
  const std::filesystem::path& Path() const { return path_; }
  const LockPlaces& Places() const { return places_; }

 private:
  LockPlaces places_;
  int fd_ = -1;
  std::filesystem::path path_;
};

// How this program is called in a lock: the name of its executable.
std::string ProgramName();

}  // namespace kuvo::platform
