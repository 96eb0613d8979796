// kuvo record --seedlink end to end, on the simulated recorder: a client reading live gets,
// packet for packet, the records the live archive writes, numbered one after the other; after
// a restart of the recorder, a client that resumes from the number after its last packet gets
// the rest, nothing missing or doubled, and the numbering goes on; so too where the station
// keeps no SDS archive and the server keeps its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "serve_fixture.h"
#include "tests/station/process.h"

namespace kuvo::serve {
namespace {

using station::testing::Process;
using station::testing::WaitFor;
using namespace serve::testing;

// A client on its own thread: sends its lines, then reads until the server closes or it is
// told to stop.
class Reader {
 public:
  Reader(int port, const std::string& lines) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
      (void)!::send(fd_, lines.data(), lines.size(), MSG_NOSIGNAL);
    thread_ = std::thread([this] {
      char buffer[65536];
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        got_.append(buffer, static_cast<size_t>(n));
      }
      closed_ = true;
    });
  }
  ~Reader() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  bool Closed() const { return closed_; }
  std::string Got() {
    std::lock_guard lock(mutex_);
    return got_;
  }

 private:
  int fd_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::string got_;
  std::atomic<bool> stop_ = false, closed_ = false;
};

// The station's own SDS archive, or none (the server keeps the records it served).
struct Archive {
  std::vector<std::string> Options;
  fs::path Served;  // where the served records are found
};
void PrintTo(const Archive& a, std::ostream* out) {
  *out << a.Served;
}

class RecordSeedLink : public ::testing::TestWithParam<Archive> {
 protected:
  void SetUp() override { dir_ = FreshDir("run"); }

  // One run of the recorder on a simulated stream starting at `start`, with a client that
  // sends `lines` once the server listens. Returns what the client got after "OK\r\nOK\r\n".
  std::string Run(const std::string& name, const std::string& start, const std::string& lines) {
    Process sim(dir_, name + "-sim",
                {"sim", "--pty", "--link", "tty", "--start-on-input", "--rate", "100", "--channels",
                 "3", "--seconds", "16", "--speed", "4", "--start", start});
    EXPECT_TRUE(WaitFor([&] { return fs::is_symlink(dir_ / "tty") && !sim.Out().empty(); }, 5000));
    std::vector<std::string> args = {"record",     "--port",          "./tty",     "--station",
                                     "TEST",       "--no-ext-header", "--latency", "2",
                                     "--seedlink", "127.0.0.1:0"};
    args.insert(args.end(), GetParam().Options.begin(), GetParam().Options.end());
    Process record(dir_, name, args);
    std::smatch port;
    std::string err;
    EXPECT_TRUE(WaitFor(
        [&] {
          err = record.Err();
          return std::regex_search(err, port, std::regex("serving on port (\\d+)"));
        },
        5000));
    if (port.empty()) return {};
    Reader client(std::stoi(port[1]), lines);
    EXPECT_TRUE(WaitFor([&] { return client.Got().size() >= 8; }, 5000));
    sim.Send("go");
    EXPECT_TRUE(WaitFor([&] { return sim.Out().find("sent") != std::string::npos; }, 30000));
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the latency, on the clock
    record.Signal(SIGTERM);
    EXPECT_EQ(record.Wait(), 0) << record.Err();
    EXPECT_TRUE(WaitFor([&] { return client.Closed(); }, 5000));
    std::string got = client.Got();
    EXPECT_EQ(got.substr(0, 8), "OK\r\nOK\r\n");
    return got.substr(std::min<size_t>(8, got.size()));
  }

  // The records of every day file of a channel, in order.
  std::vector<std::string> Archived(const std::string& channel) {
    std::vector<std::string> records;
    for (const auto& e : fs::recursive_directory_iterator(dir_ / GetParam().Served)) {
      if (e.path().filename().string().find(".." + channel + ".D.") == std::string::npos) continue;
      const std::string bytes = station::testing::ReadFile(e.path());
      for (size_t at = 0; at + 512 <= bytes.size(); at += 512)
        records.push_back(bytes.substr(at, 512));
    }
    return records;
  }

  fs::path dir_;
};

TEST_P(RecordSeedLink, LivePacketsAreTheArchivedRecordsAndResumeAcrossARestart) {
  std::string first = Run("one", "2026-12-15T12:00:00", "STATION TEST XX\r\nDATA\r\nEND\r\n");
  std::vector<Packet> packets = TakePackets(first);
  EXPECT_EQ(first, "");
  ASSERT_GT(packets.size(), 20u);
  for (size_t i = 0; i < packets.size(); ++i)
    ASSERT_EQ(packets[i].Sequence, static_cast<int64_t>(i));
  // The connection broke before the last few packets reached the client.
  packets.resize(packets.size() - 5);

  const std::string resume = SequenceText(packets.back().Sequence + 1);
  std::string second =
      Run("two", "2026-12-15T12:10:00", "STATION TEST XX\r\nDATA " + resume + "\r\nEND\r\n");
  const std::vector<Packet> more = TakePackets(second);
  EXPECT_EQ(second, "");
  ASSERT_GT(more.size(), 25u);
  for (size_t i = 0; i < more.size(); ++i)
    ASSERT_EQ(more[i].Sequence, packets.back().Sequence + 1 + static_cast<int64_t>(i));
  packets.insert(packets.end(), more.begin(), more.end());

  std::map<std::string, std::vector<std::string>> channels;
  for (const Packet& p : packets) channels[p.Channel()].push_back(p.Record);
  ASSERT_EQ(channels.size(), 5u);  // three data channels and the two of the recorder's health
  for (const auto& [channel, records] : channels) EXPECT_EQ(records, Archived(channel)) << channel;
}

INSTANTIATE_TEST_SUITE_P(, RecordSeedLink,
                         ::testing::Values(Archive{{"--sds", "sds"}, "sds"},
                                           Archive{{"--data", "data"}, "data/seedlink/archive"}),
                         [](const auto& info) { return info.index == 0 ? "Sds" : "OwnArchive"; });

}  // namespace
}  // namespace kuvo::serve
