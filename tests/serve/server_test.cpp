// The SeedLink server on 127.0.0.1 with real sockets: a client gets the archive's records over
// TCP; a port in use is a clear error; addresses not allowed and connections beyond the limits
// are refused at once; random bytes, endless lines, a client that does not read and one that
// never asks for data are dealt with, and a good client beside them gets all its data; clients
// that read the archive back take turns and all get theirs; the log counts clients, a line a
// window, never a line each.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "serve/seedlink_server.h"
#include "serve_fixture.h"

namespace kuvo::serve {
namespace {

using namespace testing;

TEST(AddressFilter, RangesAndListenAddresses) {
  const auto filter = AddressFilter::Parse("192.168.1.0/24,127.0.0.1,2001:db8::/32,10.0.0.0/8");
  ASSERT_TRUE(filter);
  const struct {
    const char* Address;
    bool Allowed;
  } addresses[] = {{"192.168.1.7", true}, {"192.168.2.7", false}, {"127.0.0.1", true},
                   {"127.0.0.2", false},  {"10.255.0.1", true},   {"11.0.0.1", false},
                   {"2001:db8::1", true}, {"2001:db9::1", false}, {"::ffff:192.168.1.9", true},
                   {"::1", false}};
  for (const auto& a : addresses) {
    EXPECT_EQ(filter->Allows(*ParseAddress(a.Address)), a.Allowed) << a.Address;
  }
  // Prefix lengths end at 32 for IPv4 and 128 for IPv6; an empty length, an empty list and a host
  // name are errors too.
  for (const char* bad : {"", "300.1.1.1", "10.0.0.0/33", "::1/129", "10.0.0.0/", "host"}) {
    EXPECT_FALSE(AddressFilter::Parse(bad)) << bad;
  }
  std::string address;
  int port = 0;
  // A port alone leaves the address empty.
  EXPECT_TRUE(ParseListenAddress("18000", address, port));
  EXPECT_EQ(address + ":" + std::to_string(port), ":18000");
  EXPECT_TRUE(ParseListenAddress("127.0.0.1:18001", address, port));
  EXPECT_EQ(address + ":" + std::to_string(port), "127.0.0.1:18001");
  EXPECT_TRUE(ParseListenAddress("[::]:18002", address, port));
  EXPECT_EQ(address + " " + std::to_string(port), ":: 18002");
  // An IPv6 address must be in brackets and followed by a port, and 65536 is one more than a port
  // can be.
  for (const char* bad : {"", "host:18000", "127.0.0.1:", "127.0.0.1:65536", ":::1", "[::1]"}) {
    EXPECT_FALSE(ParseListenAddress(bad, address, port)) << bad;
  }
}

// Server and clients share one thread, so no call here may block: bytes move only as the test
// alternates between running the loop and Read().
class TcpClient {
 public:
  explicit TcpClient(int port, int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connecting, so that the small buffer already limits the window TCP offers. A
    // client that stops reading then soon holds up the server's sends.
    if (receiveBuffer > 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Not waited for: the server runs on this thread, between the test's steps.
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    // EINPROGRESS counts as connected: true means only that the attempt is under way.
    connected_ =
        ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS;
  }
  ~TcpClient() { ::close(fd_); }
  bool Connected() const { return connected_; }
  // Stops at the first error, a full send buffer included, and drops the rest. MSG_NOSIGNAL turns
  // a write to a closed connection into an error instead of a signal that would end the test
  // program.
  void Send(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }
  // Reads what has come; false once the server closed the connection.
  bool Read() {
    char buffer[65536];
    while (true) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) {
        got.append(buffer, static_cast<size_t>(n));
      } else {
        // EAGAIN means only that nothing more has come yet. Zero is the server's orderly close,
        // and other errors, such as a reset, count as closed too.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed_ = true;
        return !closed_;
      }
    }
  }
  bool Closed() const { return closed_; }
  std::string got;

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

class Server : public ::testing::Test {
 protected:
  void Start(ServerSettings settings = {}, size_t ring = 1024) {
    fixture_ = std::make_unique<FeedFixture>(FreshDir("x"), ring);
    settings.Address = "127.0.0.1";
    settings.Port = 0;
    if (settings.LogWindowMs == ServerSettings{}.LogWindowMs) settings.LogWindowMs = 300;
    server_ = std::make_unique<SeedLinkServer>(
        loop_, fixture_->Store(), ServeIdentity{"KUVO test station", "XX", "TEST", 0}, settings,
        [this](const std::string& line) { log_ += line + "\n"; },
        [this] { return fixture_->Now(); });
    ASSERT_EQ(server_->Listen(), "");
    fixture_->Store().OnRecord = [this] { server_->Wake(); };
  }
  // Runs the loop, reading the clients, until done() or 5 s have passed.
  bool Until(const std::function<bool()>& done, std::vector<TcpClient*> clients = {}) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      loop_.RunOnce(std::chrono::milliseconds(5));
      for (TcpClient* c : clients) c->Read();
    }
    return true;
  }
  // Feeds `seconds` of data two at a time, the loop running between.
  void Feed(int seconds, std::vector<TcpClient*> clients) {
    for (int s = 0; s < seconds; s += 2) {
      fixture_->Seconds(2);
      for (int i = 0; i < 5; ++i) {
        loop_.RunOnce(std::chrono::milliseconds(2));
        for (TcpClient* c : clients) c->Read();
      }
    }
  }
  // Whether the client (after its answers of `okBytes`) got a packet for each record there is.
  bool HasAll(TcpClient& c, size_t okBytes) {
    if (c.got.size() < okBytes) return false;
    std::string bytes = c.got.substr(okBytes);
    const auto packets = TakePackets(bytes);
    size_t expected = 0;
    for (const char* ch : {"EHZ", "EHN", "EHE"}) expected += fixture_->ArchiveRecords(ch).size();
    if (packets.size() != expected) return false;
    for (size_t i = 0; i < packets.size(); ++i) {
      if (packets[i].Sequence != static_cast<int64_t>(i)) return false;
    }
    return true;
  }

  std::string log_;  // before the server: its end is logged too
  platform::PollLoop loop_;
  std::unique_ptr<FeedFixture> fixture_;
  std::unique_ptr<SeedLinkServer> server_;
};

TEST_F(Server, AClientOverTcpGetsTheArchivedRecordsPacketForPacket) {
  Start();
  TcpClient c(server_->Port());
  ASSERT_TRUE(c.Connected());
  c.Send("HELLO\r\nSTATION TEST XX\r\nDATA\r\nEND\r\n");
  // Searched for, not compared, because the answer to HELLO comes first. The 8 added below skips
  // the two OK lines.
  ASSERT_TRUE(Until([&] { return c.got.find("OK\r\nOK\r\n") != std::string::npos; }, {&c}));
  ASSERT_TRUE(Until([&] { return server_->Clients() == 1; }));
  Feed(20, {&c});
  ASSERT_TRUE(Until([&] { return HasAll(c, c.got.find("OK\r\nOK\r\n") + 8); }, {&c}));
  std::string bytes = c.got.substr(c.got.find("OK\r\nOK\r\n") + 8);
  std::map<std::string, std::vector<std::string>> channels;
  // Channels are interleaved in the stream, so records are sorted by channel before each is
  // compared with its own day files.
  for (const Packet& p : TakePackets(bytes)) channels[p.Channel()].push_back(p.Record);
  for (const char* ch : {"EHZ", "EHN", "EHE"})
    EXPECT_EQ(channels[ch], fixture_->ArchiveRecords(ch));
}

TEST_F(Server, InfoConnectionsShowsTheClientsAndByeClosesAfterTheAnswers) {
  Start();
  TcpClient reader(server_->Port());
  reader.Send("STATION TEST XX\r\nSELECT EHZ\r\nDATA\r\nEND\r\n");
  // STATION, SELECT and DATA are each answered with OK, END with nothing. Waiting for all three
  // makes sure that the selector is in force before the other client asks.
  ASSERT_TRUE(Until([&] { return reader.got == "OK\r\nOK\r\nOK\r\n"; }, {&reader}));
  TcpClient asker(server_->Port());
  asker.Send("INFO CONNECTIONS\r\nHELLO\r\nBYE\r\nHELLO\r\n");
  ASSERT_TRUE(Until([&] { return asker.Closed(); }, {&asker, &reader}));
  std::string got = asker.got;
  // TakePackets removes the INFO packets from got, so only the two lines of the HELLO answer are
  // left for the checks below.
  const std::string xml = InfoText(TakePackets(got));
  EXPECT_EQ(got.find("SeedLink v3.1"), 0u);
  EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 2);  // one HELLO answered, not the second
  size_t connections = 0;
  for (size_t at = xml.find("<connection "); at != std::string::npos;
       at = xml.find("<connection ", at + 1))
    ++connections;
  EXPECT_EQ(connections, 2u);  // the reader and the one asking
  EXPECT_NE(xml.find("host=\"127.0.0.1\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<selector pattern=\"EHZ\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("realtime=\"yes\""), std::string::npos) << xml;
}

TEST_F(Server, APortInUseIsAClearErrorAtTheStart) {
  Start();
  ServerSettings s;
  s.Address = "127.0.0.1";
  // The first server is still listening on this port.
  s.Port = server_->Port();
  SeedLinkServer second(
      loop_, fixture_->Store(), {}, s, [](const std::string&) {},
      [] { return archive::Micros{0}; });
  EXPECT_EQ(second.Listen(),
            "cannot listen on 127.0.0.1:" + std::to_string(s.Port) + ": Address already in use");
}

TEST_F(Server, AnAddressNotAllowedIsRefusedAtOnce) {
  ServerSettings s;
  s.Allow = *AddressFilter::Parse("10.0.0.0/8,::1");
  Start(s);
  TcpClient c(server_->Port());
  ASSERT_TRUE(Until([&] { return c.Closed(); }, {&c}));
  EXPECT_EQ(c.got, "");
  const std::string said = "1 refused (1 not allowed (--seedlink-allow), the last 127.0.0.1)";
  EXPECT_TRUE(Until([&] { return log_.find(said) != std::string::npos; })) << log_;
}

TEST_F(Server, HostileClientsAreRefusedOrDroppedAndAGoodClientGetsAllItsData) {
  ServerSettings s;
  s.MaxPerAddress = 8;
  s.QueueBytes = 16 * 1024;
  Start(s, 24);
  TcpClient good(server_->Port());
  good.Send("STATION TEST XX\r\nDATA\r\nEND\r\n");
  ASSERT_TRUE(Until([&] { return good.got == "OK\r\nOK\r\n"; }, {&good}));

  // Random bytes (with line ends now and then), an endless line, a client that stops reading.
  TcpClient noise(server_->Port()), endless(server_->Port()), stalled(server_->Port(), 4096);
  std::mt19937 random(7);
  std::string bytes(20000, '\0');
  for (char& b : bytes) b = static_cast<char>(random() % 64 == 0 ? '\n' : random() % 256);
  noise.Send(bytes);
  endless.Send(std::string(5000, 'A'));
  stalled.Send("DATA\r\n");
  // Many more connections from the same address than it may have.
  std::vector<std::unique_ptr<TcpClient>> flood;
  for (int i = 0; i < 200; ++i) flood.push_back(std::make_unique<TcpClient>(server_->Port()));
  std::vector<TcpClient*> readers{&good, &noise, &endless};
  for (auto& f : flood) readers.push_back(f.get());
  Until([&] { return endless.Closed(); }, readers);
  EXPECT_TRUE(endless.Closed());
  EXPECT_LE(server_->Clients(), 8u);

  Feed(120, readers);  // the stalled client is never read
  EXPECT_TRUE(Until([&] { return HasAll(good, 8); }, readers));
  EXPECT_FALSE(good.Closed());
  server_.reset();  // the rest of the count goes to the log
  EXPECT_NE(log_.find("a command line longer than 255 bytes, the last 127.0.0.1:"),
            std::string::npos)
      << log_;
  EXPECT_NE(log_.find("fell behind past the ring of 24 records, the last 127.0.0.1:"),
            std::string::npos)
      << log_;
  EXPECT_NE(log_.find("over the limit of 8 connections from one address "
                      "(--seedlink-max-per-address), the last 127.0.0.1"),
            std::string::npos)
      << log_;
  // The noise got only ERROR lines.
  std::string answers = noise.got;
  while (answers.rfind("ERROR\r\n", 0) == 0) answers.erase(0, 7);
  EXPECT_EQ(answers, "");
}

TEST_F(Server, OutOfDescriptorsListeningPausesInsteadOfSpinning) {
  Start();
  // The loop does not run before the limit is lowered, so both connections are still waiting to be
  // accepted.
  TcpClient a(server_->Port()), b(server_->Port());
  // No descriptor left for the process: accepting fails until the limit is given back.
  int highest = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd"))
    highest = std::max(highest, std::stoi(e.path().filename().string()));
  rlimit before{};
  ::getrlimit(RLIMIT_NOFILE, &before);
  rlimit tight = before;
  // The limit is one above the highest number allowed: with 12 the highest in use, 13 still admits
  // 0 to 12. Gaps below it are filled next.
  tight.rlim_cur = static_cast<rlim_t>(highest + 1);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> holes;  // the free numbers below the limit, taken
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) holes.push_back(fd);
  // Only remembered here and checked after the limit is restored, since a failed ASSERT would
  // return with the process still out of descriptors.
  const bool said =
      Until([&] { return log_.find("cannot take a connection now") != std::string::npos; });
  // Goes on for 300 ms after the message: a server that kept retrying would log it again, and the
  // count below would exceed one.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) loop_.RunOnce(std::chrono::milliseconds(10));
  for (int fd : holes) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_TRUE(said);
  size_t lines = 0;
  for (size_t at = log_.find("cannot take"); at != std::string::npos;
       at = log_.find("cannot take", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << log_;
  // Neither client connects again: the waiting connections are accepted once descriptors are free.
  EXPECT_TRUE(Until([&] { return server_->Clients() == 2; }));
}

TEST_F(Server, AClientThatNeverAsksForDataIsClosedAfterTheHandshakeTime) {
  ServerSettings s;
  s.HandshakeSeconds = 1;
  Start(s);
  TcpClient idle(server_->Port());
  idle.Send("HELLO\r\n");
  ASSERT_TRUE(Until([&] { return idle.Closed(); }, {&idle}));
  // Counted in the log once its window is over.
  const std::string said = "1 dropped (1 no data asked for in 1 s, the last 127.0.0.1:";
  EXPECT_TRUE(Until([&] { return log_.find(said) != std::string::npos; })) << log_;
}

// Hundreds of clients dropped in a moment: the log gets one line that counts them.
TEST_F(Server, ClientsAreLoggedAsCountsNotALineEach) {
  ServerSettings s;
  s.MaxConnections = s.MaxPerAddress = 1000;
  s.LogWindowMs = 60'000;
  Start(s);
  std::vector<std::unique_ptr<TcpClient>> clients;
  std::vector<TcpClient*> all;
  for (int i = 0; i < 300; ++i) {
    clients.push_back(std::make_unique<TcpClient>(server_->Port()));
    all.push_back(clients.back().get());
  }
  for (auto& c : clients) c->Send(std::string(300, 'A') + "\r\n");
  ASSERT_TRUE(Until(
      [&] {
        return std::all_of(clients.begin(), clients.end(), [](auto& c) { return c->Closed(); });
      },
      all));
  EXPECT_EQ(log_, "");
  server_.reset();
  EXPECT_EQ(std::count(log_.begin(), log_.end(), '\n'), 1) << log_;
  EXPECT_NE(log_.find(": 300 connected, 0 closed, 300 dropped (300 a command line longer than "
                      "255 bytes, the last 127.0.0.1:"),
            std::string::npos)
      << log_;
}

// Many clients read the archive back at once (a ring of 16 records: everything else is in the
// archive): they take turns in slices of the loop's time, and every one gets all there is.
TEST_F(Server, ReadersOfTheArchiveTakeTurnsAndAllGetTheirRecords) {
  ServerSettings s;
  s.ArchiveSliceMs = 1;
  s.ArchivePeriodMs = 5;
  Start(s, 16);
  fixture_->Seconds(120);
  std::vector<std::unique_ptr<TcpClient>> readers;
  std::vector<TcpClient*> all;
  for (int i = 0; i < 12; ++i) {
    readers.push_back(std::make_unique<TcpClient>(server_->Port()));
    readers.back()->Send("STATION TEST XX\r\nDATA 000000\r\nEND\r\n");
    all.push_back(readers.back().get());
  }
  EXPECT_TRUE(Until(
      [&] {
        return std::all_of(readers.begin(), readers.end(), [&](auto& r) { return HasAll(*r, 8); });
      },
      all));
  for (auto& r : readers) EXPECT_FALSE(r->Closed());
}

}  // namespace
}  // namespace kuvo::serve
