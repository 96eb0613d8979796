// kuvo record end to end, on the simulated recorder over a pseudo-terminal: a recorder that
// goes away and comes back on the same name, and a recorder program killed in the middle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "../archive/recording_fixture.h"
#include "process.h"

namespace kuvo::station {
namespace {

using testing::Process;
using testing::ReadFile;
using testing::WaitFor;
namespace fs = std::filesystem;

constexpr size_t kHeaderBlock = 1 + 257;  // the default header with the screen's settings
constexpr size_t kEndBlocks = 1 + 55 + 1;

class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::path(::testing::TempDir()) / "record" /
          (std::string(test->name()) + "." + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir);
  }
  // The simulated recorder on the pseudo-terminal that the link "tty" names, sending when told.
  std::unique_ptr<Process> Recorder(const std::string& name, std::vector<std::string> options) {
    std::vector<std::string> args{"sim",       "--pty",      "--link", "tty", "--start-on-input",
                                  "--capture", name + ".bin"};
    args.insert(args.end(), options.begin(), options.end());
    auto sim = std::make_unique<Process>(dir, name, args);
    EXPECT_TRUE(WaitFor([&] { return fs::is_symlink(dir / "tty") && !sim->Out().empty(); }, 5000))
        << sim->Err();
    return sim;
  }
  size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // Lets the simulator send everything and waits until the recording on disk holds it.
  void SendAll(Process& sim, const std::string& name) {
    sim.Send("go");
    ASSERT_TRUE(WaitFor([&] { return sim.Out().find("sent") != std::string::npos; }, 30000));
    const uintmax_t sent = fs::file_size(dir / (name + ".bin"));
    ASSERT_TRUE(WaitFor(
        [&] {
          std::error_code ec;
          return fs::file_size(dir / "data" / "streamdat.bin", ec) >= kHeaderBlock + sent;
        },
        10000));
  }
  fs::path dir;
};

TEST_F(RecordTest, ARecorderThatComesBackOnTheSameNameIsRecordedOnBothSidesOfTheGap) {
  auto first = Recorder("sent1", {"--seconds", "8", "--speed", "4", "--hold"});
  Process record(dir, "record",
                 {"record", "--port", (dir / "tty").string(), "--data", "data", "--sds", "sds",
                  "--latency", "2", "--save-lists", "--no-ext-header", "--station", "TEST"});
  ASSERT_TRUE(
      WaitFor([&] { return record.Err().find("waiting for KUVO") != std::string::npos; }, 5000))
      << record.Err();
  SendAll(*first, "sent1");

  // Pulled: the run ends as STOP ends it, and the same name is awaited.
  first->Signal(SIGKILL);
  first->Wait();
  // Its link goes with it, as a by-id link goes with its device: a stale link would name the
  // next pseudo-terminal of that number, which may belong to another test running beside this.
  fs::remove(dir / "tty");
  ASSERT_TRUE(WaitFor(
      [&] { return record.Err().find("waiting for the port to come back") != std::string::npos; },
      5000))
      << record.Err();
  EXPECT_NE(record.Err().find("Recorded as 12151200.000"), std::string::npos) << record.Err();

  // Twelve seconds of stream later, it is back on the same name: a new run by itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  auto second = Recorder(
      "sent2", {"--seconds", "8", "--speed", "4", "--hold", "--start", "2026-12-15T12:00:20"});
  ASSERT_TRUE(WaitFor([&] { return Count(record.Err(), "waiting for KUVO") == 2; }, 5000))
      << record.Err();
  SendAll(*second, "sent2");
  record.Signal(SIGTERM);
  ASSERT_TRUE(record.Ended(15000));
  EXPECT_EQ(record.Wait(), 0) << record.Err();
  EXPECT_NE(record.Err().find("Recorded as 12151200-1.000"), std::string::npos) << record.Err();

  // Both files complete, each with every byte of its side and nothing else.
  struct Side {
    const char* file;
    const char* sent;
    const char* start;
    const char* end;
  } sides[] = {{"12151200.000", "sent1.bin", "S_TIME=12:00:00;", "E_TIME=12:00:07;"},
               {"12151200-1.000", "sent2.bin", "S_TIME=12:00:20;", "E_TIME=12:00:27;"}};
  for (const Side& side : sides) {
    const std::string file = ReadFile(dir / "data" / side.file), sent = ReadFile(dir / side.sent);
    ASSERT_EQ(file.size(), kHeaderBlock + sent.size() + kEndBlocks) << side.file;
    EXPECT_EQ(file.substr(kHeaderBlock, sent.size()), sent) << side.file;
    EXPECT_NE(file.find(side.start), std::string::npos) << side.file;
    EXPECT_NE(file.find(side.end), std::string::npos) << side.file;
    EXPECT_EQ(file.back(), '\xEF');
  }
  EXPECT_FALSE(fs::exists(dir / "data" / "streamdat.bin"));
  // The gap in the error list: the last GPS time before it, and the seconds it lasted.
  const std::string errors = ReadFile(dir / "data" / "error.csv");
  EXPECT_NE(errors.find("12:00:07 ; "), std::string::npos) << errors;
  EXPECT_NE(errors.find("; gap\r\n"), std::string::npos) << errors;

  // The live archive read back: the samples of both sides with the gap between them, as the
  // data files say when they are converted afterwards.
  const fs::path day = fs::path("2026/XX/TEST/EHZ.D/XX.TEST..EHZ.D.2026.349");
  ASSERT_TRUE(fs::exists(dir / "sds" / day));
  const auto converted = archive::testing::Kuvo(
      dir, "mseed data/12151200.000 data/12151200-1.000 --sds converted --station TEST");
  ASSERT_EQ(converted.Status, 0) << converted.Err;
  std::string log;
  const auto live = archive::testing::Mseed2Sac(dir / "sds" / day, dir / "sac_live", log);
  const auto after =
      archive::testing::Mseed2Sac(dir / "converted" / day, dir / "sac_converted", log);
  ASSERT_EQ(live.size(), 2u) << log;
  ASSERT_EQ(after.size(), 2u);
  const archive::Micros noon = *archive::FromCalendar({2026, 12, 15, 12, 0, 0, 0});
  EXPECT_EQ(live[0].Start, noon);
  EXPECT_EQ(live[1].Start, noon + 20 * archive::kMicrosPerSecond);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(live[i].Start, after[i].Start) << i;
    // The last block of a side is complete in the data file only (its end block ends it).
    EXPECT_GE(live[i].Samples, 799) << i;
    EXPECT_LE(after[i].Samples - live[i].Samples, 1) << i;
  }
}

TEST_F(RecordTest, AKilledRecorderLosesAtMostTwoSecondsAndItsFileIsCompletedAtTheNextStart) {
  auto sim = Recorder("sent", {"--seconds", "30"});
  std::unique_ptr<Process> record =
      std::make_unique<Process>(dir, "record",
                                std::vector<std::string>{"record", "--port", (dir / "tty").string(),
                                                         "--data", "data", "--no-ext-header"});
  ASSERT_TRUE(
      WaitFor([&] { return record->Err().find("waiting for KUVO") != std::string::npos; }, 30000));
  const int64_t before = record->ReadBytes();
  sim->Send("go");
  // Two seconds of this stream: 100 blocks of 13 bytes, a GPS and a shift block, twice.
  const int64_t twoSeconds = 2 * (100 * 13 + 77 + 3);
  // Eight seconds received, then what was received reaches the disk (synced once a second):
  // waited for, not timed, so that a loaded machine that runs the recorder late passes too.
  ASSERT_TRUE(WaitFor([&] { return record->ReadBytes() - before >= 4 * twoSeconds; }, 60000));
  const int64_t received = record->ReadBytes() - before;
  std::error_code ec;
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto onDisk = fs::file_size(dir / "data" / "streamdat.bin", ec);
        return !ec && static_cast<int64_t>(onDisk) >=
                          static_cast<int64_t>(kHeaderBlock) + received - twoSeconds;
      },
      60000));
  record->Signal(SIGKILL);
  EXPECT_EQ(record->Wait(), -SIGKILL);
  sim->Signal(SIGTERM);
  sim->Wait();
  ASSERT_TRUE(fs::exists(dir / "data" / "streamdat.bin"));

  Process again(dir, "again",
                {"record", "--port", (dir / "tty").string(), "--data", "data", "--no-ext-header"});
  ASSERT_TRUE(WaitFor(
      [&] { return again.Err().find("Unfinished recording completed as") != std::string::npos; },
      30000))
      << again.Err();
  again.Signal(SIGTERM);
  ASSERT_TRUE(again.Ended(10000));
  EXPECT_EQ(again.Wait(), 0) << again.Err();
  EXPECT_NE(again.Err().find("Unfinished recording completed as 12151200.000"), std::string::npos)
      << again.Err();

  const std::string file = ReadFile(dir / "data" / "12151200.000"),
                    sent = ReadFile(dir / "sent.bin");
  ASSERT_GT(file.size(), kHeaderBlock + kEndBlocks);
  const std::string stream = file.substr(kHeaderBlock, file.size() - kHeaderBlock - kEndBlocks);
  EXPECT_EQ(file.back(), '\xEF');
  EXPECT_EQ(sent.substr(0, stream.size()), stream);  // what it holds is what was sent, in order
  EXPECT_GE(static_cast<int64_t>(stream.size()), received - twoSeconds)
      << "received " << received << ", recovered " << stream.size();
  EXPECT_GT(stream.size(), 4u * (100 * 13 + 80));
}

TEST_F(RecordTest, AnArchiveWithoutAStationCodeIsRefusedAtTheStartWithTheReason) {
  // A recorder that is streaming already sends no header: no number to name the station by.
  for (const char* archive : {"--sds sds", "--seedlink 127.0.0.1:0"}) {
    const auto refused = archive::testing::Kuvo(
        dir, "record --port " + (dir / "ttyNONE").string() + " --data data " + archive);
    EXPECT_EQ(refused.Status, 2) << archive << ": " << refused.Err;
    EXPECT_NE(refused.Err.find(std::string(archive).substr(0, std::string(archive).find(' ')) +
                               " needs --station CODE: the recorder's number is known only from "
                               "the header it sends when it boots"),
              std::string::npos)
        << refused.Err;
    EXPECT_FALSE(fs::exists(dir / "sds"));
  }
}

TEST_F(RecordTest, APortThatIsNoTerminalIsRefusedAtOnceAndAHeldOneIsNamed) {
  const auto refused = archive::testing::Kuvo(dir, "record --port /etc/passwd --data data");
  EXPECT_EQ(refused.Status, 2) << refused.Err;
  EXPECT_NE(refused.Err.find("--port /etc/passwd is not a serial port"), std::string::npos)
      << refused.Err;

  // The line held by another program, as a terminal program would hold it: this test.
  auto sim = Recorder("held", {"--seconds", "5"});
  const int fd = ::open((dir / "tty").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  Process record(dir, "record",
                 {"record", "--port", (dir / "tty").string(), "--data", "data", "--no-ext-header"});
  ASSERT_TRUE(
      WaitFor([&] { return record.Err().find("Port not usable: ") != std::string::npos; }, 5000))
      << record.Err();
  ::close(fd);
  record.Signal(SIGTERM);
  ASSERT_TRUE(record.Ended(10000));
  EXPECT_EQ(record.Wait(), 0);
  // A flock without a lock file names its holder too.
  EXPECT_NE(record.Err().find("Port not usable: " + (dir / "tty").string() + " is in use by " +
                              ::program_invocation_short_name + " (process " +
                              std::to_string(::getpid()) + ") - waiting for the port to be free"),
            std::string::npos)
      << record.Err();
  // Not written to the journal: every line carries its UTC time.
  std::istringstream lines(record.Err());
  const std::regex dated(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ kuvo record: .+)");
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_match(line, dated)) << line;
  }
}

}  // namespace
}  // namespace kuvo::station
