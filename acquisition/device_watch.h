// The serial devices of this computer as a run awaits them: a port's stable name is its link
// in /dev/serial/by-id, and a device is there when it can be opened as the run would open it.
#pragma once

#include "acquisition/port_watch.h"

namespace kuvo::acquisition {

class DeviceWatch : public PortWatch {
 public:
  std::string StableName(const std::string& port) override;
  bool Present(const std::string& name) override;
  bool Exists(const std::string& name) override;
};

}  // namespace kuvo::acquisition
