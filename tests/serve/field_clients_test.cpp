// The server against the field's own clients (slinktool, ObsPy's SeedLink client), as a
// network's operator runs them: an INFO level the server does not serve ends slinktool cleanly
// instead of having it reconnect for ever; a time window whose end falls on a record's start
// includes that record (ObsPy's get_waveforms(t1, t2) gets the sample at t2); a thousand
// SELECTs are taken. The records: 30 s at 100 sps in records of 2 s that begin at even seconds,
// most of them only in the archive (a ring of 16 records).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>

#include "serve/seedlink_server.h"
#include "serve_fixture.h"
#include "tests/common/field_tools.h"

extern char** environ;

namespace kuvo::serve {
namespace {

using namespace testing;

struct Ran {
  bool Ended = false;  // by itself, within the time given
  int Status = -1;
  std::string Out, Err;
};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FieldClients : public ::testing::Test {
 protected:
  void Start(bool withObspy) {
    tools_ = kuvo::testing::FindFieldTools(withObspy);
    if (!tools_.Missing.empty()) GTEST_SKIP() << tools_.Missing;
    dir_ = FreshDir("x");
    fixture_ = std::make_unique<FeedFixture>(dir_, 16);
    fixture_->Seconds(30);
    ServerSettings settings;
    settings.Address = "127.0.0.1";
    settings.Port = 0;
    server_ = std::make_unique<SeedLinkServer>(
        loop_, fixture_->Store(), ServeIdentity{"KUVO test station", "XX", "TEST", kT0}, settings,
        [](const std::string&) {}, [this] { return fixture_->Now(); });
    ASSERT_EQ(server_->Listen(), "");
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(server_->Port()); }

  // Runs a program while the server serves it on this thread, at most `seconds`.
  Ran Run(const std::vector<std::string>& args, int seconds = 20) {
    Ran ran;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const fs::path out = dir_ / "tool.out", err = dir_ / "tool.err";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return ran;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      loop_.RunOnce(std::chrono::milliseconds(5));
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        ran.Ended = true;
        break;
      }
    }
    if (!ran.Ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    ran.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ran.Out = ReadAll(out);
    ran.Err = ReadAll(err);
    return ran;
  }

  kuvo::testing::FieldTools tools_;
  fs::path dir_;
  platform::PollLoop loop_;
  std::unique_ptr<FeedFixture> fixture_;
  std::unique_ptr<SeedLinkServer> server_;
};

// The start times of the packets of a channel ("E_H_Z") that slinktool printed with -p.
std::vector<std::string> Starts(const std::string& out, const std::string& channel = "E_H_Z") {
  std::vector<std::string> starts;
  const std::regex line("XX_TEST__" + channel + ", .* (\\d{4}-\\d\\d-\\d\\dT[0-9:.]+Z)");
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
    starts.push_back((*it)[1]);
  return starts;
}

TEST_F(FieldClients, SlinktoolEndsOnAnInfoLevelNotServed) {
  Start(false);
  if (IsSkipped()) return;
  const Ran ran = Run({tools_.Slinktool.string(), "-i", "FORMATS", Address()});
  EXPECT_TRUE(ran.Ended) << ran.Err;
  EXPECT_EQ(ran.Status, 0) << ran.Err;
  EXPECT_NE(ran.Err.find("INFO type requested is not enabled"), std::string::npos) << ran.Err;
}

TEST_F(FieldClients, SlinktoolTimeWindowIncludesTheRecordThatBeginsAtItsEnd) {
  Start(false);
  if (IsSkipped()) return;
  const Ran ran = Run({tools_.Slinktool.string(), "-p", "-S", "XX_TEST:EHZ", "-tw",
                       "2026,12,15,12,00,04:2026,12,15,12,00,10", Address()});
  EXPECT_TRUE(ran.Ended) << ran.Err;
  EXPECT_EQ(ran.Status, 0) << ran.Err;
  EXPECT_EQ(
      Starts(ran.Out + ran.Err),
      (std::vector<std::string>{"2026-12-15T12:00:04.000000Z", "2026-12-15T12:00:06.000000Z",
                                "2026-12-15T12:00:08.000000Z", "2026-12-15T12:00:10.000000Z"}))
      << ran.Out << ran.Err;
}

// In batch mode (-b), as a client sends a long list: slinktool otherwise waits a twentieth of a
// second for each answer. The thousandth SELECT is the only one that asks for EHZ.
TEST_F(FieldClients, SlinktoolSendsAThousandSelectsAndEveryOneIsTaken) {
  Start(false);
  if (IsSkipped()) return;
  std::string selectors;
  for (int i = 0; i < 999; ++i) selectors += "EHN ";
  const Ran ran = Run({tools_.Slinktool.string(), "-b", "-p", "-S", "XX_TEST:" + selectors + "EHZ",
                       "-tw", "2026,12,15,12,00,04:2026,12,15,12,00,06", Address()});
  EXPECT_TRUE(ran.Ended) << ran.Err;
  EXPECT_EQ(ran.Status, 0) << ran.Err;
  EXPECT_EQ(Starts(ran.Out + ran.Err, "E_H_N").size(), 2u) << ran.Out << ran.Err;
  EXPECT_EQ(Starts(ran.Out + ran.Err, "E_H_Z").size(), 2u) << ran.Out << ran.Err;
}

TEST_F(FieldClients, ObspyGetWaveformsGetsTheSampleAtTheEndOfTheWindow) {
  Start(true);
  if (IsSkipped()) return;
  const std::string script =
      "import sys\n"
      "from obspy import UTCDateTime\n"
      "from obspy.clients.seedlink.basic_client import Client\n"
      "c = Client('127.0.0.1', int(sys.argv[1]), timeout=10)\n"
      "st = c.get_waveforms('XX', 'TEST', '', 'EHZ', UTCDateTime('2026-12-15T12:00:04'),\n"
      "                     UTCDateTime('2026-12-15T12:00:10'))\n"
      "st.merge()\n"
      "print(len(st), st[0].stats.npts, st[0].stats.starttime, st[0].stats.endtime)\n";
  const Ran ran = Run({tools_.Python.string(), "-c", script, std::to_string(server_->Port())}, 60);
  EXPECT_TRUE(ran.Ended) << ran.Err;
  EXPECT_EQ(ran.Status, 0) << ran.Err;
  EXPECT_EQ(ran.Out, "1 601 2026-12-15T12:00:04.000000Z 2026-12-15T12:00:10.000000Z\n") << ran.Err;
}

}  // namespace
}  // namespace kuvo::serve
