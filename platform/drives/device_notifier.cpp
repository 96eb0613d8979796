// Mount table watching: poll() reports POLLPRI once per change of the table.
#include "platform/drives/device_notifier.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace kuvo::platform {

// Turns changes of the mount table into lists of removable drives that came or went. The
// descriptor only signals that something changed; Check then lists the drives again, compares them
// with last_ and keeps the new list for the next comparison.
DeviceNotifier::DeviceNotifier(DriveSource& drives, const std::string& mountInfo)
    : drives_(drives) {
  fd_ = ::open(mountInfo.c_str(), O_RDONLY | O_CLOEXEC);
  // Taken after the open, so a mount falling between the two steps is in the snapshot or still
  // signalled.
  last_ = RemovableRoots();
}

DeviceNotifier::~DeviceNotifier() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> DeviceNotifier::RemovableRoots() {
  std::vector<std::string> roots;
  if (auto list = drives_.ListDrives()) {
    for (const DriveInfo& drive : *list) {
      if (drive.Kind == DriveKind::Removable) roots.push_back(drive.Root);
    }
  }
  // std::set_difference in Check needs both lists sorted.
  std::sort(roots.begin(), roots.end());
  return roots;
}

std::vector<DeviceEvent> DeviceNotifier::Check() {
  std::vector<std::string> now = RemovableRoots();
  DeviceEvent removed{DeviceEventCode::RemoveComplete, {}};
  DeviceEvent arrived{DeviceEventCode::Arrival, {}};
  std::set_difference(last_.begin(), last_.end(), now.begin(), now.end(),
                      std::back_inserter(removed.Roots));
  std::set_difference(now.begin(), now.end(), last_.begin(), last_.end(),
                      std::back_inserter(arrived.Roots));
  last_ = now;
  std::vector<DeviceEvent> events;
  if (!removed.Roots.empty()) events.push_back(removed);
  if (!arrived.Roots.empty()) events.push_back(arrived);
  return events;
}

bool DeviceNotifier::WaitForChange(int timeoutMs) {
  // Without a descriptor the full timeout is slept, so a calling loop does not spin.
  if (fd_ < 0) {
    ::usleep(static_cast<useconds_t>(timeoutMs) * 1000);
    return false;
  }
  pollfd p{fd_, POLLPRI, 0};
  return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & (POLLPRI | POLLERR)) != 0;
}

}  // namespace kuvo::platform
