// Arrival and removal notices on Linux: the kernel flags every change of the mount table on the
// mount table's file descriptor; comparing the removable drives before and after tells which
// drives came and went. Nothing polls: the caller waits on Fd() for an exceptional condition.
#pragma once

#include <string>
#include <vector>

#include "platform/drives/drive_info.h"

namespace kuvo::platform {

// The two notices the copier reacts to, with the codes they carry on other systems.
enum class DeviceEventCode { Arrival = 0x8000, RemoveComplete = 0x8004 };

struct DeviceEvent {
  DeviceEventCode Code;
  std::vector<std::string> Roots;  // the drives that came or went
};

class DeviceNotifier {
 public:
  explicit DeviceNotifier(DriveSource& drives,
                          const std::string& mountInfo = "/proc/self/mountinfo");
  ~DeviceNotifier();
  DeviceNotifier(const DeviceNotifier&) = delete;
  DeviceNotifier& operator=(const DeviceNotifier&) = delete;

  // Wait for POLLPRI on it (QSocketNotifier::Exception); -1 when the table can't be watched.
  int Fd() const { return fd_; }
  // After the descriptor fired: the removals, then the arrivals, since the last check.
  std::vector<DeviceEvent> Check();
  // Waits up to timeoutMs for a change (for callers without an event loop).
  bool WaitForChange(int timeoutMs);

 private:
  std::vector<std::string> RemovableRoots();

  DriveSource& drives_;
  int fd_ = -1;
  std::vector<std::string> last_;
};

}  // namespace kuvo::platform
