// Finding a serial device again after it went away: the name it can be found under whatever
// name the system gives it when it comes back, and whether it is there.
#pragma once

#include <string>

namespace kuvo::acquisition {

class PortWatch {
 public:
  virtual ~PortWatch() = default;
  // The name to look for the device of this port under (its stable by-id name when it has
  // one), or the name itself.
  virtual std::string StableName(const std::string& port) = 0;
  // The device of this name is there.
  virtual bool Present(const std::string& name) = 0;
  // A file of this name is there, whether or not it can be opened.
  virtual bool Exists(const std::string& /*name*/) { return false; }
};

}  // namespace kuvo::acquisition
