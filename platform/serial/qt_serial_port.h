// The serial port on Qt SerialPort: read-only, event-driven (received bytes and a failing port
// are passed to callbacks on the GUI thread), held by its lock file as the serial programs hold
// ports (a port that another program holds is not opened at all), and the scan for ports that
// can be opened exclusively.
#pragma once

#include <QObject>
#include <QSerialPort>
#include <functional>
#include <span>

#include "platform/serial/serial_port.h"

namespace kuvo::platform {

class QtSerialPort : public QObject, public SerialPort {
 public:
  QtSerialPort();
  ~QtSerialPort() override;

  std::optional<std::string> Open(const std::string& name) override;
  void Close() override;
  bool Busy() const override { return busy_; }

  std::function<void(std::span<const uint8_t>)> OnData;
  std::function<void(const std::string&)> OnFailure;

 private:
  void ReadAvailable();
  void Failed(QSerialPort::SerialPortError error);

  QSerialPort port_;
  bool busy_ = false;
};

class QtPortScanner : public PortScanner {
 public:
  std::vector<std::string> AvailablePorts() override;
};

}  // namespace kuvo::platform
