// A station's link against a small fake DataLink server, for the ways a real one fails: a
// server that grants no write permission, one that refuses a record, one that takes records
// and goes away before it acknowledged them all (its list of what it holds keeps them from
// being sent twice), one whose packets are too small, and one that does not speak DataLink.
// Each time the link says why, tries again after a short pause, and every record arrives once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "archive/utc_time.h"
#include "uplink/datalink_link.h"

namespace kuvo::uplink {
namespace {

namespace fs = std::filesystem;
constexpr archive::Micros kT0 = 1'797'336'000'000'000;  // 2026-12-15 12:00:00 UTC
const archive::StreamCode kZ{"XX", "TEST", "", "EHZ"};

// One connection as the fake server sees it.
class Peer {
 public:
  explicit Peer(int fd) : fd_(fd) {}
  ~Peer() { ::close(fd_); }
  // The next packet's header and payload; false when the station closed or took too long.
  bool Read(std::string& header, std::string& payload) {
    std::string pre;
    if (!Take(3, pre) || pre[0] != 'D' || pre[1] != 'L') return false;
    if (!Take(static_cast<unsigned char>(pre[2]), header)) return false;
    size_t size = 0;
    if (header.rfind("WRITE ", 0) == 0 || header.rfind("MATCH ", 0) == 0)
      size = std::stoul(header.substr(header.rfind(' ') + 1));
    return Take(size, payload);
  }
  void Send(const std::string& header, const std::string& payload = {}) {
    const std::string p =
        "DL" + std::string(1, static_cast<char>(header.size())) + header + payload;
    (void)!::send(fd_, p.data(), p.size(), MSG_NOSIGNAL);
  }
  void SendRaw(const std::string& bytes) {
    (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

 private:
  bool Take(size_t n, std::string& out) {
    out.clear();
    while (out.size() < n) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return false;
      char buffer[4096];
      const ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, n - out.size()), 0);
      if (got <= 0) return false;
      out.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }
  int fd_;
};

// A server on 127.0.0.1 that serves each connection, one after the other, with the next
// handler (the last one for all later connections).
class FakeServer {
 public:
  using Handler = std::function<void(Peer&, FakeServer&)>;
  explicit FakeServer(std::vector<Handler> handlers) : handlers_(std::move(handlers)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t length = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        Peer peer(c);
        const size_t n = connections_++;
        handlers_[std::min(n, handlers_.size() - 1)](peer, *this);
      }
    });
  }
  ~FakeServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int Port() const { return port_; }
  size_t Connections() const { return connections_; }
  // The records stored, by their first 8 bytes (the record's number).
  void Store(const std::string& record) {
    std::lock_guard lock(mutex_);
    stored_.push_back(record.substr(0, 8));
  }
  std::vector<std::string> Stored() {
    std::lock_guard lock(mutex_);
    return stored_;
  }
  std::string Latest;  // the time INFO STREAMS gives for the stream, if any

 private:
  std::vector<Handler> handlers_;
  int fd_ = -1, port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_ = false;
  std::atomic<size_t> connections_ = 0;
  std::mutex mutex_;
  std::vector<std::string> stored_;
};

const std::string kIdWrite = "ID DataLink v1.1 (Fake) :: DLPROTO:1.1 PACKETSIZE:512 WRITE";

// Answers the handshake; then hands each WRITE to `write` (false: stop reading).
void Serve(Peer& p, FakeServer& s, const std::string& id,
           const std::function<bool(Peer&, FakeServer&, const std::string&, int)>& write) {
  std::string header, payload;
  int writes = 0;
  while (p.Read(header, payload)) {
    if (header.rfind("ID ", 0) == 0) {
      p.Send(id);
    } else if (header.rfind("MATCH", 0) == 0) {
      p.Send("OK 1 0");
    } else if (header == "INFO STREAMS") {
      std::string xml = "<DataLink><StreamList>";
      if (!s.Latest.empty())
        xml += "<Stream Name=\"FDSN:XX_TEST__E_H_Z/MSEED\" LatestPacketDataEndTime=\"" + s.Latest +
               "\"/>";
      xml += "</StreamList></DataLink>";
      p.Send("INFO STREAMS " + std::to_string(xml.size()), xml);
    } else if (header.rfind("WRITE ", 0) == 0) {
      if (!write(p, s, payload, writes++)) return;
    }
  }
}

bool Accept(Peer& p, FakeServer& s, const std::string& record, int) {
  s.Store(record);
  p.Send("OK 1 0");
  return true;
}

class Link : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("link-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    link_.reset();
    fs::remove_all(dir_);
  }

  // Records 0 to n-1 of a second each, their number in their first bytes.
  void Give(int from, int to) {
    for (int i = from; i < to; ++i) {
      std::vector<char> bytes(512, ' ');
      const std::string number = "r" + std::to_string(1'000'000 + i);
      std::copy(number.begin(), number.end(), bytes.begin());
      const archive::Micros t = kT0 + i * archive::kMicrosPerSecond;
      memory_.Add({kZ, t, t + 990'000, bytes});
    }
    if (link_) link_->Wake();
  }
  std::unique_ptr<DataLinkLink> MakeLink(int port) {
    LinkSettings s;
    s.Where = *ParseEndpoint("127.0.0.1:" + std::to_string(port));
    s.StateFile = dir_ / "link.state";
    s.Archive = dir_ / "archive";
    s.ClientId = "test:XX.TEST:1:x";
    s.FirstPauseMs = 20;
    s.LongestPauseMs = 100;
    return std::make_unique<DataLinkLink>(
        loop_, memory_, s, [this](const std::string& l) { log_ += l + "\n"; },
        [] { return kT0 + 3600 * archive::kMicrosPerSecond; });
  }
  bool RunUntil(const std::function<bool()>& done, int ms = 10'000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      loop_.RunOnce(std::chrono::milliseconds(10));
    }
    return true;
  }
  static std::vector<std::string> Numbers(int from, int to) {
    std::vector<std::string> n;
    for (int i = from; i < to; ++i) n.push_back("r" + std::to_string(1'000'000 + i));
    return n;
  }

  fs::path dir_;
  platform::PollLoop loop_;
  RecordMemory memory_{1u << 20};
  std::string log_;
  std::unique_ptr<DataLinkLink> link_;
};

TEST_F(Link, EveryRecordOnceInTimeOrderAndTheStateKept) {
  FakeServer server({[](Peer& p, FakeServer& s) { Serve(p, s, kIdWrite, Accept); }});
  Give(0, 5);
  link_ = MakeLink(server.Port());
  link_->Start();
  Give(5, 10);
  ASSERT_TRUE(RunUntil([&] { return server.Stored().size() == 10 && link_->CaughtUp(); })) << log_;
  EXPECT_EQ(server.Stored(), Numbers(0, 10));
  link_->Save();
  std::string why;
  const auto state = ReadLinkState(dir_ / "link.state", why);
  ASSERT_TRUE(state) << why;
  EXPECT_EQ(state->Since, kT0);
  EXPECT_EQ(state->Find(kZ)->Last, kT0 + 9 * archive::kMicrosPerSecond + 990'000);
  EXPECT_NE(log_.find("connected to DataLink v1.1 (Fake)"), std::string::npos) << log_;
  link_.reset();  // before the server, which waits for it to close
}

TEST_F(Link, AServerThatGoesAwayBeforeItAcknowledgesGetsTheRestOnceAfterItsList) {
  // The first connection stores three records, acknowledges two and is gone; the server's list
  // then says it holds the third.
  FakeServer server({[](Peer& p, FakeServer& s) {
                       Serve(p, s, kIdWrite,
                             [](Peer& p, FakeServer& s, const std::string& r, int n) {
                               s.Store(r);
                               if (n < 2) p.Send("OK 1 0");
                               if (n == 2) s.Latest = "2026-12-15T12:00:02.990000Z";
                               return n < 2;
                             });
                     },
                     [](Peer& p, FakeServer& s) { Serve(p, s, kIdWrite, Accept); }});
  Give(0, 8);
  link_ = MakeLink(server.Port());
  link_->Start();
  ASSERT_TRUE(RunUntil([&] { return server.Stored().size() >= 8 && link_->CaughtUp(); })) << log_;
  EXPECT_EQ(server.Stored(), Numbers(0, 8));
  // Gone at once, or with records it did not read (a reset).
  EXPECT_NE(log_.find("; trying again with a pause"), std::string::npos) << log_;
  EXPECT_NE(log_.find("after an outage of"), std::string::npos) << log_;
  link_.reset();
}

TEST_F(Link, ARefusedRecordIsSaidAndSentAgainLater) {
  FakeServer server({[](Peer& p, FakeServer& s) {
                       Serve(p, s, kIdWrite, [](Peer& p, FakeServer&, const std::string&, int) {
                         p.Send("ERROR 0 25", "Error adding packet, ring");
                         return false;
                       });
                     },
                     [](Peer& p, FakeServer& s) { Serve(p, s, kIdWrite, Accept); }});
  Give(0, 4);
  link_ = MakeLink(server.Port());
  link_->Start();
  ASSERT_TRUE(RunUntil([&] { return server.Stored().size() >= 4 && link_->CaughtUp(); })) << log_;
  EXPECT_EQ(server.Stored(), Numbers(0, 4));
  EXPECT_EQ(link_->Refused(), 1);
  EXPECT_NE(log_.find("the server refused XX.TEST..EHZ at 2026-12-15 12:00:00: Error adding "
                      "packet, ring; trying again"),
            std::string::npos)
      << log_;
  link_.reset();
}

TEST_F(Link, ServersThatCannotTakeTheRecordsAreToldOnceAndTriedAgain) {
  struct Case {
    std::function<void(Peer&, FakeServer&)> Server;
    std::string Said;
  } cases[] = {
      {[](Peer& p, FakeServer& s) {
         Serve(p, s, "ID DataLink v1.1 (Fake) :: DLPROTO:1.1 PACKETSIZE:512", Accept);
       },
       "the server does not let this station write (its WriteIP does not include this "
       "station's address); trying again"},
      {[](Peer& p, FakeServer& s) {
         Serve(p, s, "ID DataLink v1.1 (Fake) :: DLPROTO:1.1 PACKETSIZE:256 WRITE", Accept);
       },
       "the server takes records of at most 256 bytes, this station's are 512"},
      {[](Peer& p, FakeServer&) {
         std::string h, payload;
         if (p.Read(h, payload)) p.SendRaw("SeedLink v3.1\r\n");
       },
       "the server does not speak DataLink; trying again"},
  };
  for (const Case& c : cases) {
    log_.clear();
    FakeServer server({c.Server});
    Give(0, 2);
    link_ = MakeLink(server.Port());
    link_->Start();
    // It comes back after its pause, and says so only once.
    EXPECT_TRUE(RunUntil([&] { return server.Connections() >= 3; })) << log_;
    EXPECT_TRUE(server.Stored().empty());
    EXPECT_NE(log_.find(c.Said), std::string::npos) << log_;
    EXPECT_EQ(log_.find(c.Said), log_.rfind(c.Said)) << log_;
    link_.reset();
  }
}

TEST_F(Link, NoServerThereIsSaidOnceAndWaitedFor) {
  // A port nobody listens on.
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t length = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  link_ = MakeLink(ntohs(a.sin_port));
  link_->Start();
  Give(0, 3);
  RunUntil([] { return false; }, 500);
  ::close(s);
  EXPECT_FALSE(link_->Connected());
  EXPECT_NE(log_.find("cannot connect: Connection refused; trying again with a pause that grows"),
            std::string::npos)
      << log_;
  EXPECT_EQ(log_.find("\n"), log_.size() - 1) << log_;
}

}  // namespace
}  // namespace kuvo::uplink
