// The POSIX serial port on a pseudo-terminal: the recorder's line settings, bytes in order,
// exclusive use and the locks of the serial programs, the far end closing; the stable name of a
// device and the check before a reconnect.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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

// Lock folders of a test's own, so that nothing in the system's folder is touched.
struct Locks {
  explicit Locks(const std::string& name)
      : dir(fs::path(::testing::TempDir()) /
            ("serial.locks." + name + "." + std::to_string(::getpid()))) {
    fs::remove_all(dir);
    for (const char* sub : {"var-lock", "run-lock", "by-id"}) fs::create_directories(dir / sub);
    places.Dirs = {dir / "var-lock", dir / "run-lock"};
    places.LinkDirs = {dir / "by-id"};
  }
  ~Locks() { fs::remove_all(dir); }
  fs::path Lock(const std::string& device, const char* folder = "var-lock") const {
    return dir / folder / LockFileName(device);
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir;
  LockPlaces places;
};

}  // namespace

void PrintTo(const PortHolding& h, std::ostream* out) {
  *out << h.Name << " (process " << h.Pid << ")";
}

namespace {

// The process id of a program that has ended.
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(PosixSerialPortTest, IsHeldExclusivelyUntilClosedAndTheHolderIsNamed) {
  sim::PseudoTerminal line;
  Locks locks("exclusive");
  PollLoop loop;
  PosixSerialPort first(loop, "kuvo record", locks.places), second(loop, "other", locks.places);
  EXPECT_EQ(PortProblem(line.Path(), locks.places), std::nullopt);
  ASSERT_EQ(first.Open(line.Path()), std::nullopt);
  // The lock as the serial programs read it (the process id first), Qt's lines after it.
  const fs::path lock = locks.Lock(line.Path());
  EXPECT_EQ(LockFileName("/dev/pts/7"), "LCK..pts_7");
  EXPECT_EQ(LockFileName("/dev/ttyUSB0"), "LCK..ttyUSB0");
  std::istringstream lines(Locks::Read(lock));
  std::string pid, exe, host, machine, boot, name;
  for (std::string* l : {&pid, &exe, &host, &machine, &boot, &name}) std::getline(lines, *l);
  EXPECT_EQ(pid, std::to_string(::getpid()));
  EXPECT_EQ(exe, ProgramName());
  EXPECT_EQ(boot.size(), 36u);
  EXPECT_EQ(name, "kuvo record");
  EXPECT_EQ(fs::status(lock).permissions() & fs::perms::others_read, fs::perms::others_read);

  const std::string inUse =
      line.Path() + " is in use by kuvo record (process " + std::to_string(::getpid()) + ")";
  EXPECT_EQ(second.Open(line.Path()), inUse);
  EXPECT_TRUE(second.Busy());
  EXPECT_EQ(PortProblem(line.Path(), locks.places), inUse);
  first.Close();
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_EQ(PortProblem(line.Path(), locks.places), std::nullopt);
  EXPECT_EQ(second.Open(line.Path()), std::nullopt);
  EXPECT_FALSE(second.Busy());
}

TEST(PortLockTest, TheLocksOfOtherProgramsAreFoundWhateverTheirFormAndFolder) {
  sim::PseudoTerminal line;
  Locks locks("others");
  const std::string self = std::to_string(::getpid());
  // Without a name in the lock, the holder is named by its process.
  const std::string comm = ProgramName();
  fs::create_symlink(line.Path(), locks.dir / "by-id" / "usb-Serial_Adapter_A1B2C3-if00-port0");
  struct Case {
    const char* what;
    std::string lockOf;  // the name the lock is under
    const char* folder;
    std::string text;
    std::optional<PortHolding> holder;
  } cases[] = {
      // Qt's serial port: process id, executable, host, machine id, boot id.
      {"Qt's", line.Path(), "var-lock", self + "\n" + ProgramName() + "\nvm\n\n\n",
       PortHolding{::getpid(), ProgramName()}},
      // The oldest form, the id padded to ten places, in the last folder.
      {"a padded id", line.Path(), "run-lock", "     " + self + "\n",
       PortHolding{::getpid(), comm}},
      // Taken under the device's stable name.
      {"by its stable name", (locks.dir / "by-id/usb-Serial_Adapter_A1B2C3-if00-port0").string(),
       "var-lock", self + "\n", PortHolding{::getpid(), comm}},
      {"of an ended program", line.Path(), "var-lock",
       std::to_string(EndedProcess()) + "\nQuorMonitor\n", std::nullopt},
      {"of another boot", line.Path(), "var-lock",
       self + "\n" + ProgramName() + "\nvm\n\n00000000-0000-0000-0000-000000000000\n",
       std::nullopt},
      {"whose id runs another program", line.Path(), "var-lock", self + "\nminicom\n",
       std::nullopt},
  };
  for (const Case& c : cases) {
    const fs::path path = locks.dir / c.folder / LockFileName(c.lockOf);
    std::ofstream(path) << c.text;
    EXPECT_EQ(HeldBy(line.Path(), locks.places), c.holder) << c.what;
    PollLoop loop;
    PosixSerialPort port(loop, "kuvo record", locks.places);
    const auto opened = port.Open(line.Path());
    EXPECT_EQ(opened.has_value(), c.holder.has_value()) << c.what;
    if (c.holder) {
      EXPECT_EQ(*opened, InUseText(line.Path(), c.holder)) << c.what;
      EXPECT_EQ(Locks::Read(path), c.text) << c.what;  // another program's lock stays
    } else {
      // An abandoned lock gives way to this program's.
      EXPECT_TRUE(port.Lock().Held()) << c.what;
      EXPECT_EQ(port.Lock().Path(), path) << c.what;
      EXPECT_TRUE(Locks::Read(path).ends_with("\nkuvo record\n")) << c.what;
    }
    port.Close();
    fs::remove(path);
  }
  // The lock folders are every user's: a lock that is a link is not followed, so that no other
  // file is read into a status bar or the log, and it is not removed.
  const fs::path secret = locks.dir / "secret";
  std::ofstream(secret) << self + "\nroot:secret\n";
  const fs::path link = locks.Lock(line.Path());
  fs::create_symlink(secret, link);
  EXPECT_EQ(HeldBy(line.Path(), locks.places), PortHolding{});
  PollLoop loop;
  PosixSerialPort port(loop, "kuvo record", locks.places);
  EXPECT_EQ(port.Open(line.Path()), line.Path() + " is in use by another program");
  EXPECT_TRUE(fs::is_symlink(link));
  fs::remove(link);

  EXPECT_EQ(InUseText("ttyUSB0", PortHolding{4711, "kuvo record"}),
            "/dev/ttyUSB0 is in use by kuvo record (process 4711)");
  EXPECT_EQ(InUseText("ttyUSB0", std::nullopt), "/dev/ttyUSB0 is in use by another program");
}

TEST(PortLockTest, AFlockOnTheDeviceNamesItsHolderAndAFolderThatCannotBeWrittenIsPassedBy) {
  sim::PseudoTerminal line;
  Locks locks("flock");
  {
    // A terminal program that takes a flock only.
    const int fd = ::open(line.Path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const auto holder = HeldBy(line.Path(), locks.places);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->Pid, ::getpid());
    ::close(fd);
    EXPECT_EQ(HeldBy(line.Path(), locks.places), std::nullopt);
  }
  // Qt's rule: the first folder that can be read and written, or that holds the lock already.
  locks.places.Dirs.insert(locks.places.Dirs.begin(), locks.dir / "missing");
  PortLock lock(locks.places);
  EXPECT_EQ(lock.Take(line.Path(), "kuvo record"), std::nullopt);
  EXPECT_EQ(lock.Path(), locks.Lock(line.Path()));
  lock.Release();
  EXPECT_FALSE(fs::exists(locks.Lock(line.Path())));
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
