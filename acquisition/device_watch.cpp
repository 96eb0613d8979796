// Serial devices found by their stable names.
#include "acquisition/device_watch.h"

#include <filesystem>

#include "platform/serial/posix_serial_port.h"

namespace kuvo::acquisition {

// Answers port questions through the platform's serial helpers; a port without a stable name keeps
// its own.
std::string DeviceWatch::StableName(const std::string& port) {
  return platform::StableName(port).value_or(port);
}

bool DeviceWatch::Present(const std::string& name) {
  return !platform::PortProblem(name);
}

bool DeviceWatch::Exists(const std::string& name) {
  std::error_code ec;
  // With an error code, a failed lookup yields false instead of throwing.
  return std::filesystem::exists(platform::PortPath(name), ec);
}

}  // namespace kuvo::acquisition
