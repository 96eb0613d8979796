// The POSIX serial port on a pseudo-terminal: the recorder's line settings, bytes in order,
// exclusive use, the far end closing; the stable name of a device and the check before a
// reconnect.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/serial/posix_serial_port.h"
#include "sim/pseudo_terminal.h"

namespace kuvo::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Runs the loop until the condition holds (or a few seconds pass).
template <typename Condition>
bool RunUntil(PollLoop& loop, Condition done) {
  for (int i = 0; i < 300 && !done(); ++i) loop.RunOnce(milliseconds(10));
  return done();
}

TEST(PosixSerialPortTest, ReadsTheLineRawAtTheRecordersSettings) {
  sim::PseudoTerminal line;
  PollLoop loop;
  PosixSerialPort port(loop);
  std::vector<uint8_t> got;
  port.OnData = [&](std::span<const uint8_t> bytes) {
    got.insert(got.end(), bytes.begin(), bytes.end());
  };
  ASSERT_EQ(port.Open(line.Path()), std::nullopt);

  termios mode{};
  const int probe = ::open(line.Path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(probe, 0);
  ASSERT_EQ(::tcgetattr(probe, &mode), 0);
  ::close(probe);
  EXPECT_EQ(cfgetispeed(&mode), B115200);
  EXPECT_EQ(mode.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(mode.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);

  // Every byte value comes through unchanged, in order, whatever the pieces.
  std::vector<uint8_t> sent;
  for (int i = 0; i < 3000; ++i) sent.push_back(static_cast<uint8_t>(i * 7 + i / 256));
  for (size_t at = 0; at < sent.size(); at += 700) {
    const size_t n = std::min<size_t>(700, sent.size() - at);
    ASSERT_EQ(line.Write(std::span(sent).subspan(at, n)), n);
    loop.RunOnce(milliseconds(0));
  }
  EXPECT_TRUE(RunUntil(loop, [&] { return got.size() >= sent.size(); }));
  EXPECT_EQ(got, sent);
}

TEST(PosixSerialPortTest, IsHeldExclusivelyUntilClosed) {
  sim::PseudoTerminal line;
  PollLoop loop;
  PosixSerialPort first(loop), second(loop);
  EXPECT_EQ(PortProblem(line.Path()), std::nullopt);
  ASSERT_EQ(first.Open(line.Path()), std::nullopt);
  const std::string inUse = line.Path() + ": the port is in use by another program";
  EXPECT_EQ(second.Open(line.Path()), inUse);
  EXPECT_EQ(PortProblem(line.Path()), inUse);
  first.Close();
  EXPECT_EQ(PortProblem(line.Path()), std::nullopt);
  EXPECT_EQ(second.Open(line.Path()), std::nullopt);
}

TEST(PosixSerialPortTest, TheFarEndClosingFailsThePortAfterItsBytes) {
  auto line = std::make_unique<sim::PseudoTerminal>();
  PollLoop loop;
  PosixSerialPort port(loop);
  std::string got, failure;
  port.OnData = [&](std::span<const uint8_t> b) { got.append(b.begin(), b.end()); };
  port.OnFailure = [&](const std::string& why) { failure = why; };
  ASSERT_EQ(port.Open(line->Path()), std::nullopt);
  const std::string text = "\x90last bytes";
  line->Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  ASSERT_TRUE(RunUntil(loop, [&] { return got.size() == text.size(); }));
  line.reset();  // the recorder's end is gone: a pulled adapter looks the same
  ASSERT_TRUE(RunUntil(loop, [&] { return !failure.empty(); }));
  EXPECT_EQ(failure, "the port was disconnected");
  EXPECT_EQ(got, text);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(loop.RunOnce(milliseconds(20)));  // nothing left to serve
}

TEST(PosixSerialPortTest, NamesThatCannotBeOpened) {
  const fs::path dir = fs::path(::testing::TempDir()) / "serial.names";
  fs::create_directories(dir);
  std::ofstream(dir / "notes.txt") << "not a port";
  PollLoop loop;
  PosixSerialPort port(loop);
  const std::string missing = (dir / "ttyUSB9").string();
  EXPECT_EQ(port.Open(missing), missing + ": No such file or directory");
  EXPECT_EQ(PortProblem(missing), missing + ": No such file or directory");
  const std::string file = (dir / "notes.txt").string();
  EXPECT_EQ(port.Open(file), file + ": not a serial port");
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(PortPath("ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(PortPath("/dev/serial/by-id/x"), "/dev/serial/by-id/x");
}

TEST(PosixSerialPortTest, TheStableNameIsTheLinkThatPointsAtTheDevice) {
  const fs::path byId = fs::path(::testing::TempDir()) / "serial.by-id";
  fs::remove_all(byId);
  fs::create_directories(byId);
  sim::PseudoTerminal recorder, other;
  // As udev names them: two interfaces of one adapter point at the same device.
  const fs::path port1 = byId / "usb-Serial_Adapter_A601X1-if01-port0";
  const fs::path port0 = byId / "usb-Serial_Adapter_A601X1-if00-port0";
  fs::create_symlink(recorder.Path(), port1);
  fs::create_symlink(recorder.Path(), port0);
  fs::create_symlink(other.Path(), byId / "usb-Prolific_PL2303-if00-port0");
  fs::create_symlink("/dev/ttyUSB77", byId / "usb-gone-if00-port0");  // a device no longer there

  EXPECT_EQ(StableName(recorder.Path(), byId), port0.string());
  EXPECT_EQ(StableName(port1.string(), byId), port1.string());  // already a stable name
  sim::PseudoTerminal unnamed;
  EXPECT_EQ(StableName(unnamed.Path(), byId), std::nullopt);
  EXPECT_EQ(StableName("/dev/ttyUSB77", byId), std::nullopt);
  EXPECT_EQ(StableName(recorder.Path(), byId / "missing"), std::nullopt);
}

}  // namespace
}  // namespace kuvo::platform
