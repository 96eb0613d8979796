// kuvo record --datalink end to end against the field's own server: the simulated recorder into
// a station that pushes to ringserver, and slinktool pulling from ringserver what it holds,
// equal to the station's archive sample for sample; ringserver stopped for 30 s and started
// again, and the station killed and started again, with every record on the server exactly
// once; a server that grants no write permission, with the station recording on and saying why.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libmseed.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "tests/common/field_tools.h"
#include "tests/station/process.h"

namespace kuvo::uplink {
namespace {

namespace fs = std::filesystem;
using station::testing::Process;
using station::testing::ReadFile;
using station::testing::WaitFor;

// Binds to port 0 on the loopback, which makes the system pick a free port, and asks the socket
// which one it got. The socket is closed before the number is returned, because ringserver has to
// bind it itself.
int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t length = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(s);
  return ntohs(a.sin_port);
}

// A program of the field's own (ringserver, slinktool) in the background; ended by its pid.
class Tool {
 public:
  // args is taken by value because argv needs writable char pointers: they point into these
  // strings, which must live until posix_spawn has returned. args[0] has to be a path, as
  // posix_spawn does not search PATH.
  Tool(const fs::path& dir, const std::string& name, std::vector<std::string> args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (dir / (name + ".log")).string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Tool() { Stop(); }
  // Waits until the program is gone, so a restart does not meet the old one still running. pid_
  // becomes -1 so that the destructor does nothing after an explicit Stop(); without the guard,
  // kill() with -1 would signal every process it may reach.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Every sample of every record in the bytes, by stream and time; and how often each record
// (stream and start) came.
struct Samples {
  // Keyed by time, so a record that comes twice just overwrites its own samples and does not show
  // here; the counts in Records show it.
  std::map<std::string, std::map<int64_t, int32_t>> Values;
  std::map<std::string, int> Records;
  void Read(const std::string& bytes) {
    // Only whole records of 512 bytes are read, since slinktool may still be writing the file: of
    // 1300 bytes, two records are read and the last 276 bytes are left.
    for (size_t at = 0; at + 512 <= bytes.size(); at += 512) {
      MSRecord* msr = nullptr;
      std::string record = bytes.substr(at, 512);
      if (msr_parse(record.data(), 512, &msr, 512, 1, 0) != MS_NOERROR) continue;
      const std::string stream =
          std::string(msr->network) + "." + msr->station + "." + msr->location + "." + msr->channel;
      ++Records[stream + "@" + std::to_string(msr->starttime)];
      // Microseconds between samples: 10'000 at 100 per second. A rate of zero or less cannot be
      // divided by sensibly, so it counts as one per second.
      const double period = msr->samprate > 0 ? 1e6 / msr->samprate : 1e6;
      for (int64_t i = 0; i < msr->numsamples; ++i) {
        const int64_t t = msr->starttime + static_cast<int64_t>(i * period + 0.5);
        // Samples that are not 32-bit integers are put down as 0: their times are compared, their
        // values are not.
        Values[stream][t] = msr->sampletype == 'i' ? static_cast<int32_t*>(msr->datasamples)[i] : 0;
      }
      msr_free(&msr);
    }
  }
  void ReadArchive(const fs::path& root) {
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.is_regular_file() && e.path().string().find(".D.") != std::string::npos)
        Read(ReadFile(e.path()));
    }
  }
};

class RecordDataLink : public ::testing::Test {
 protected:
  void SetUp() override {
    tools_ = testing::FindFieldTools();
    if (!tools_.Missing.empty()) GTEST_SKIP() << tools_.Missing;
    dir_ = fs::path(::testing::TempDir()) /
           ("datalink-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "ring");
    datalink_ = FreePort();
    seedlink_ = FreePort();
  }
  // The server is stopped before its directory goes. After a failure the directory stays, with the
  // logs and the pulled records to look into.
  void TearDown() override {
    ring_.reset();
    if (!HasFailure()) fs::remove_all(dir_);
  }
  void StartRing(const std::string& more = {}) {
    // The unnamed stream closes at the end of this statement, so ringserver finds the file
    // complete. A second call in a test writes the same ports and ring directory, so the restarted
    // server is found where it was.
    std::ofstream(dir_ / "ring.conf")
        << "RingDirectory ring\nRingSize 16M\nListenPort " << datalink_ << " DataLink\nListenPort "
        << seedlink_ << " SeedLink\n"
        << more;
    ring_ = std::make_unique<Tool>(
        dir_, "ringserver",
        std::vector<std::string>{tools_.Ringserver.string(), "-v", "ring.conf"});
    ASSERT_TRUE(WaitFor(
        [&] { return ReadFile(dir_ / "ringserver.log").find("Listening") != std::string::npos; },
        10'000));
  }
  std::unique_ptr<Process> Sim(const std::string& name, int seconds) {
    auto sim = std::make_unique<Process>(
        dir_, name,
        std::vector<std::string>{"sim", "--pty", "--link", "tty", "--rate", "100", "--channels",
                                 "3", "--seconds", std::to_string(seconds), "--start",
                                 "2026-12-15T12:00:00", "--hold"});
    // The station opens ./tty, so the link must exist before Record() is called. EXPECT rather
    // than ASSERT, because ASSERT returns without a value and cannot stand in a function that
    // returns one.
    EXPECT_TRUE(WaitFor([&] { return fs::is_symlink(dir_ / "tty") && !sim->Out().empty(); }, 5000));
    return sim;
  }
  std::unique_ptr<Process> Record(const std::string& name, std::vector<std::string> link = {}) {
    if (link.empty()) link = {"--datalink", "127.0.0.1:" + std::to_string(datalink_)};
    std::vector<std::string> args{"record",    "--port", "./tty",           "--data",    "data",
                                  "--station", "TEST",   "--no-ext-header", "--latency", "2"};
    args.insert(args.end(), link.begin(), link.end());
    return std::make_unique<Process>(dir_, name, args);
  }
  // What slinktool got: the whole of the station's streams, read live from their start.
  std::unique_ptr<Tool> Slinktool() {
    return std::make_unique<Tool>(
        dir_, "slinktool",
        std::vector<std::string>{tools_.Slinktool.string(), "-nd", "1", "-x", "slink.state", "-S",
                                 "XX_TEST", "-o", "pulled.mseed",
                                 "127.0.0.1:" + std::to_string(seedlink_)});
  }
  // Tells only when to stop waiting. It counts distinct records, so one that came twice does not
  // stand in for one still missing; whether they are the same records is for the caller to
  // compare.
  bool AllOnServer(const Samples& archived) {
    Samples pulled;
    pulled.Read(ReadFile(dir_ / "pulled.mseed"));
    return pulled.Records.size() >= archived.Records.size();
  }

  testing::FieldTools tools_;
  fs::path dir_;
  int datalink_ = 0, seedlink_ = 0;
  std::unique_ptr<Tool> ring_;
};

TEST_F(RecordDataLink, WhatSlinktoolPullsIsTheArchiveSampleForSample) {
  StartRing();
  auto slinktool = Slinktool();
  auto sim = Sim("sim", 20);
  auto record = Record("record");
  ASSERT_TRUE(WaitFor([&] { return sim->Out().find("sent") != std::string::npos; }, 60'000));
  std::this_thread::sleep_for(std::chrono::seconds(3));  // the latency, on the clock
  // The station has to end before its archive is read, so that no file is still being written.
  record->Signal(SIGTERM);
  EXPECT_EQ(record->Wait(), 0) << record->Err();
  Samples archived;
  archived.ReadArchive(dir_ / "data" / "datalink" / "archive");
  // Without this, two empty sides would pass as equal.
  ASSERT_GT(archived.Records.size(), 50u);
  EXPECT_TRUE(WaitFor([&] { return AllOnServer(archived); }, 20'000));
  slinktool->Stop();
  Samples pulled;
  pulled.Read(ReadFile(dir_ / "pulled.mseed"));
  ASSERT_EQ(archived.Values.size(), 5u);  // three channels and the recorder's health
  EXPECT_EQ(pulled.Values, archived.Values);
  EXPECT_EQ(pulled.Records, archived.Records);  // each record once
  EXPECT_NE(record->Err().find("DataLink 127.0.0.1:" + std::to_string(datalink_) +
                               ": connected to DataLink"),
            std::string::npos)
      << record->Err();
}

TEST_F(RecordDataLink, EveryRecordOnceAcrossAServerDownForHalfAMinuteAndAStationKilled) {
  StartRing();
  auto slinktool = Slinktool();
  auto sim = Sim("sim", 90);
  auto record = Record("one");
  // More than 20 records of 512 bytes have been pulled by then, so the outage meets a link that is
  // already working.
  ASSERT_TRUE(WaitFor([&] { return ReadFile(dir_ / "pulled.mseed").size() > 20 * 512; }, 30'000));
  ring_.reset();  // the server stopped for 30 s; the station records on
  std::this_thread::sleep_for(std::chrono::seconds(30));
  StartRing();
  ASSERT_TRUE(WaitFor([&] { return record->Err().find("after an outage of") != std::string::npos; },
                      90'000))
      << record->Err();
  // SIGKILL cannot be caught, so the station has no chance to save its state on the way out; the
  // next one must still neither repeat nor leave out a record.
  record->Signal(SIGKILL);
  // The station has to be gone before the next one opens the same tty and data directory: the
  // assignment below starts the new process before it destroys the old object.
  record->Wait();
  record = Record("two");
  ASSERT_TRUE(WaitFor([&] { return sim->Out().find("sent") != std::string::npos; }, 120'000));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  record->Signal(SIGTERM);
  EXPECT_EQ(record->Wait(), 0) << record->Err();

  Samples archived;
  archived.ReadArchive(dir_ / "data" / "datalink" / "archive");
  ASSERT_GT(archived.Records.size(), 200u);
  EXPECT_TRUE(WaitFor([&] { return AllOnServer(archived); }, 30'000));
  slinktool->Stop();
  Samples pulled;
  pulled.Read(ReadFile(dir_ / "pulled.mseed"));
  // Each record of the archive on the server once, none other.
  for (const auto& [record, times] : pulled.Records) EXPECT_EQ(times, 1) << record;
  std::set<std::string> a, p;
  for (const auto& r : archived.Records) a.insert(r.first);
  for (const auto& r : pulled.Records) p.insert(r.first);
  EXPECT_EQ(p, a);
  EXPECT_EQ(pulled.Values, archived.Values);
  const std::string one = ReadFile(dir_ / "one.err");
  EXPECT_NE(one.find("the server closed the connection; trying again"), std::string::npos) << one;
}

TEST_F(RecordDataLink, AServerThatRefusesWritesLeavesTheStationRecordingAndSaysWhy) {
  // The address is from a range reserved for documentation, so no station connects from it: this
  // one reaches the server but gets no right to write.
  StartRing("WriteIP 192.0.2.1\n");  // not this computer
  auto sim = Sim("sim", 12);
  auto record = Record("record");
  ASSERT_TRUE(WaitFor([&] { return sim->Out().find("sent") != std::string::npos; }, 60'000));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  record->Signal(SIGTERM);
  EXPECT_EQ(record->Wait(), 0) << record->Err();
  EXPECT_NE(record->Err().find("the server does not let this station write (its WriteIP does "
                               "not include this station's address)"),
            std::string::npos)
      << record->Err();
  Samples archived;
  archived.ReadArchive(dir_ / "data" / "datalink" / "archive");
  EXPECT_GT(archived.Records.size(), 30u);
  EXPECT_NE(record->Err().find("Recorded as "), std::string::npos) << record->Err();
}

TEST_F(RecordDataLink, OverTlsTheServersCertificateIsChecked) {
  // The server's own certificate, for 127.0.0.1, signed by itself.
  if (std::system("command -v openssl >/dev/null") != 0) GTEST_SKIP() << "no openssl program";
  // The certificate names an IP address, because the station connects by address and not by host
  // name.
  const std::string make = "cd '" + dir_.string() +
                           "' && openssl req -x509 -nodes -newkey rsa:2048 -keyout key.pem -out "
                           "cert.pem -days 2 -subj /CN=ring -addext subjectAltName=IP:127.0.0.1 "
                           ">openssl.log 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const int tlsPort = FreePort();
  // Adds a third port, for TLS; slinktool keeps pulling over the plain SeedLink port. ringserver
  // runs in the test's directory, so the bare file names are found.
  StartRing("TLSCertFile cert.pem\nTLSKeyFile key.pem\nListenPort " + std::to_string(tlsPort) +
            " DataLink TLS\n");
  const std::string tls = "tls://127.0.0.1:" + std::to_string(tlsPort);
  auto slinktool = Slinktool();
  auto sim = Sim("sim", 12);
  auto record = Record("record", {"--datalink", tls, "--datalink-ca", "cert.pem"});
  ASSERT_TRUE(WaitFor([&] { return sim->Out().find("sent") != std::string::npos; }, 60'000));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  record->Signal(SIGTERM);
  EXPECT_EQ(record->Wait(), 0) << record->Err();
  // The text stops after "TLSv1." so that both 1.2 and 1.3 fit.
  EXPECT_NE(record->Err().find(tls + ": connected to DataLink v1.1 (RingServer/4.5.3) over TLSv1."),
            std::string::npos)
      << record->Err();
  Samples archived;
  archived.ReadArchive(dir_ / "data" / "datalink" / "archive");
  EXPECT_TRUE(WaitFor([&] { return AllOnServer(archived); }, 20'000));

  // Without the certificate to trust (the system's authorities did not sign it): no connection.
  auto untrusting = Record("untrusting", {"--datalink", tls, "--datalink-state", "other"});
  // The server is the one that has just taken records over TLS, so the refusal is the station's
  // own.
  EXPECT_TRUE(WaitFor(
      [&] {
        return untrusting->Err().find("TLS: the server's certificate is not trusted") !=
               std::string::npos;
      },
      20'000))
      << untrusting->Err();
}

}  // namespace
}  // namespace kuvo::uplink
