// The recorder's serial port as the live viewers need it: opened read-only with the recorder's
// line settings (115200 baud, 8 data bits, no parity, 1 stop bit, no flow control, DTR and RTS
// held off) and held by one program at a time, and a scan for the ports that can be opened
// exclusively. Received bytes and a failing port are reported by the implementation to whoever
// owns it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kuvo::platform {

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Opens the named port (a system name such as ttyUSB0, or a device path); the reason when it
  // cannot be opened.
  virtual std::optional<std::string> Open(const std::string& name) = 0;
  virtual void Close() = 0;
  // The last Open failed because another program holds the port (its reason names it).
  virtual bool Busy() const { return false; }
};

class PortScanner {
 public:
  virtual ~PortScanner() = default;
  // The ports that exist and can be opened exclusively right now, in the system's order.
  virtual std::vector<std::string> AvailablePorts() = 0;
};

}  // namespace kuvo::platform
