// Serial devices found by their stable names.
#include "acquisition/device_watch.h"

#include "platform/serial/posix_serial_port.h"

namespace kuvo::acquisition {

std::string DeviceWatch::StableName(const std::string& port) {
  return platform::StableName(port).value_or(port);
}

bool DeviceWatch::Present(const std::string& name) {
  return !platform::PortProblem(name);
}

}  // namespace kuvo::acquisition
