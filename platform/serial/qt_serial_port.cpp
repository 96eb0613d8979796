// Serial port access through Qt SerialPort.
#include "platform/serial/qt_serial_port.h"

#include <QSerialPortInfo>
#include <algorithm>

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
  port_.setPortName(QString::fromStdString(name));
  if (!port_.open(QIODevice::ReadOnly)) {
    std::string reason = name + ": " + port_.errorString().toStdString();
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
    // Offered only when no other program holds it: an exclusive open must succeed.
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
