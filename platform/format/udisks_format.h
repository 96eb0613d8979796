// Formatting a card as an ordinary desktop user: through udisks over the system bus, which asks
// the desktop's polkit agent where the user's rights do not already allow it. The volume is
// unmounted, formatted with the same file system type and label, and mounted again; the label
// and type are read from udisks, so no access to the device itself is needed.
#pragma once

#include <string>

namespace kuvo::platform {

struct UdisksRequest {
  std::string Device;  // "/dev/sdb1"
  std::string Label;   // the label the volume must carry, and keeps
};

enum class UdisksOutcome {
  Unavailable,  // no udisks on the bus: format the other way
  Done,         // formatted and mounted again at MountPoint
  Refused,      // the volume is not the card asked for: nothing was done, nothing else may be
  Failed,       // udisks could not or would not do it (Error says why): the other way may
};

struct UdisksResult {
  UdisksOutcome Outcome = UdisksOutcome::Unavailable;
  std::string MountPoint;
  std::string Error;
};

// Through the udisks daemon on the system bus.
UdisksResult FormatThroughUdisks(const UdisksRequest& request);
// Through a udisks service on the bus at busAddress (for tests).
UdisksResult FormatThroughUdisks(const UdisksRequest& request, const std::string& busAddress);

}  // namespace kuvo::platform
