// Serial port access through Qt SerialPort.
#include "platform/serial/qt_serial_port.h"

#include <QSerialPortInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/serial/port_owner.h"
#include "platform/serial/posix_serial_port.h"

namespace kuvo::platform {
namespace {

// The recorder's line: 115200 baud, 8N1, no flow control.
bool ApplyLineSettings(QSerialPort& port) {
  return port.setBaudRate(QSerialPort::Baud115200) && port.setDataBits(QSerialPort::Data8) &&
         port.setParity(QSerialPort::NoParity) && port.setStopBits(QSerialPort::OneStop) &&
         port.setFlowControl(QSerialPort::NoFlowControl);
}

}  // namespace

QtSerialPort::QtSerialPort() {
  port_.setReadBufferSize(0);  // whatever arrives is kept until it is read
  QObject::connect(&port_, &QSerialPort::readyRead, this, [this] { ReadAvailable(); });
  QObject::connect(&port_, &QSerialPort::errorOccurred, this,
                   [this](QSerialPort::SerialPortError e) { Failed(e); });
}

QtSerialPort::~QtSerialPort() { Close(); }

std::optional<std::string> QtSerialPort::Open(const std::string& name) {
  Close();
  busy_ = false;
  // Held by another program (kuvo record, another viewer, a terminal program): refused
  // without opening it, as opening it would change the line under its holder.
  if (const auto holder = HeldBy(name)) {
    busy_ = true;
    return InUseText(name, holder);
  }
  // Qt locks the port under the name it is given: the device's own name, so that a link and
  // the device are one port to every program.
  std::error_code ec;
  const std::filesystem::path device = std::filesystem::canonical(PortPath(name), ec);
  port_.setPortName(QString::fromStdString(ec ? name : device.string()));
  if (!port_.open(QIODevice::ReadOnly)) {
    // Qt calls a lock it could not take and a port in exclusive use a "Permission error": both
    // are a port in use, by the lock's holder or by whoever has it open.
    std::optional<std::string> reason;
    if (port_.error() == QSerialPort::PermissionError) {
      if (auto holder = HeldBy(name)) {
        reason = InUseText(name, holder);
      } else if (port_.errorString().contains(QStringLiteral("locking"))) {
        reason = InUseText(name, std::nullopt);
      } else if (port_.errorString().toStdString() == std::strerror(EBUSY)) {
        reason = InUseText(name, OpenedBy(PortPath(name)));
      }
    }
    busy_ = reason.has_value();
    if (!reason) reason = name + ": " + port_.errorString().toStdString();
    port_.clearError();
    return reason;
  }
  if (!ApplyLineSettings(port_)) {
    std::string reason = name + ": " + port_.errorString().toStdString();
    Close();
    return reason;
  }
  // The recorder only talks; its handshake lines stay off.
  port_.setDataTerminalReady(false);
  port_.setRequestToSend(false);
  port_.clearError();
  return std::nullopt;
}

void QtSerialPort::Close() {
  if (port_.isOpen()) port_.close();
}

void QtSerialPort::ReadAvailable() {
  const QByteArray bytes = port_.readAll();
  if (!bytes.isEmpty() && OnData) {
    OnData(std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())));
  }
}

void QtSerialPort::Failed(QSerialPort::SerialPortError error) {
  if (error == QSerialPort::NoError || !port_.isOpen()) return;
  if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
      error == QSerialPort::PermissionError || error == QSerialPort::DeviceNotFoundError) {
    ReadAvailable();  // nothing received is left behind
    // A vanished device (a pulled adapter, a closed line) reports some unrelated last error.
    const std::string reason = error == QSerialPort::ResourceError
                                   ? std::string("the port was disconnected")
                                   : port_.errorString().toStdString();
    port_.clearError();
    Close();
    if (OnFailure) OnFailure(reason);
  }
}

std::vector<std::string> QtPortScanner::AvailablePorts() {
  std::vector<std::string> names;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    // Offered only when no other program holds it: one held by a lock is not even opened to
    // find out, others must take an exclusive open.
    if (HeldBy(info.systemLocation().toStdString())) continue;
    QSerialPort probe(info);
    if (!probe.open(QIODevice::ReadWrite)) continue;
    probe.close();
    names.push_back(info.portName().toStdString());
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return names;
}

}  // namespace kuvo::platform
