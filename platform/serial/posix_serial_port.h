// The serial port on POSIX termios, for the programs without a window: read-only, the
// recorder's line (115200 baud, 8N1, raw, no flow control, DTR and RTS held off), held
// exclusively (the serial programs' lock file, a flock and the exclusive mode; a port another
// program holds is not opened at all), and read through the PollLoop. Received bytes and a failing
// port (hung up, the adapter pulled) are passed to callbacks on the loop. Also what a reconnect
// needs to know of a device: its stable name, and whether it can be opened now.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/loop/poll_loop.h"
#include "platform/serial/port_owner.h"
#include "platform/serial/serial_port.h"

namespace kuvo::platform {

class PosixSerialPort : public SerialPort {
 public:
  // `holder`: how this program calls itself in the port's lock ("kuvo record").
  explicit PosixSerialPort(PollLoop& loop, std::string holder = ProgramName(),
                           LockPlaces places = {})
      : loop_(loop), holder_(std::move(holder)), lock_(std::move(places)) {}
  ~PosixSerialPort() override { Close(); }
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  // The name is a device path, or a name under /dev such as ttyUSB0.
  std::optional<std::string> Open(const std::string& name) override;
  void Close() override;
  bool Busy() const override { return busy_; }
  bool IsOpen() const { return fd_ >= 0; }
  const PortLock& Lock() const { return lock_; }

  std::function<void(std::span<const uint8_t>)> OnData;
  // The port has failed and is closed; what was received before it was passed to OnData.
  std::function<void(const std::string&)> OnFailure;

 private:
  void ReadAvailable();
  void Fail(const std::string& reason);

  PollLoop& loop_;
  std::string holder_;
  PortLock lock_;
  bool busy_ = false;
  int fd_ = -1;
  PollLoop::WatchId watch_ = 0;
};

// The path of a port name: a name without a slash is under /dev.
std::string PortPath(const std::string& name);

// Where the stable names of serial devices are: a link per device, named after its maker,
// model and serial number, that comes back with the device whatever ttyUSB number it gets.
inline const std::filesystem::path kSerialByIdDir = "/dev/serial/by-id";

// The stable name (a link in byIdDir) that points at the port, or nothing when there is none
// (a built-in port, a pseudo-terminal). A name that is such a link already is returned as it is.
std::optional<std::string> StableName(const std::string& name,
                                      const std::filesystem::path& byIdDir = kSerialByIdDir);

// Whether the port can be opened now as Open would: nothing when it can, else why not (it does
// not exist, is not a serial device, or another program holds it: "/dev/ttyUSB0 is in use by
// QuorMonitor (process 4711)"). A port held by a lock is not opened to find out.
std::optional<std::string> PortProblem(const std::string& name, const LockPlaces& places = {});

}  // namespace kuvo::platform
