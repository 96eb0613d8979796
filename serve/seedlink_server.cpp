// The SeedLink server's sockets.
#include "serve/seedlink_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kuvo::serve {

using Clock = std::chrono::steady_clock;

// One accepted connection, from Accept to Sweep. Watches and queues keep its Id, not its address,
// because it may have been freed by the time they run. Out holds bytes for the socket, and those
// before Sent have already gone. A watch id of 0 means that direction is not watched. Once Gone is
// set the socket is closed, and the object only waits to be erased.
struct SeedLinkServer::Client {
  uint64_t Id = 0;
  int Fd = -1;
  IpAddress Address{};
  std::string Host;
  int PeerPort = 0;
  archive::Micros Connected = 0;
  Clock::time_point Since;
  std::unique_ptr<SeedLinkSession> Session;
  std::string Out;
  size_t Sent = 0;  // of Out
  platform::PollLoop::WatchId ReadWatch = 0, WriteWatch = 0;
  bool Gone = false;
  bool Parked = false;  // waits for the next slice of archive reading
};

namespace {

// Read from the steady clock, so that setting the system time does not disturb the log's windows.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Splits at the last colon, or at "]:" for a bracketed address: "[::1]:18000" gives "::1" and
// 18000, while "18000" and ":18000" leave the address empty. A bare "::1" splits into ":" and "1"
// and is refused for the colon left in the address. The outputs may have been changed even when
// the result is false.
bool ParseListenAddress(const std::string& text, std::string& address, int& port) {
  std::string portText = text;
  address.clear();
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find("]:");
    if (close == std::string::npos) return false;
    address = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
    address = text.substr(0, colon);
    portText = text.substr(colon + 1);
    // An IPv6 address without brackets cannot be told from its port.
    if (address.find(':') != std::string::npos) return false;
  }
  // At most five digits and nothing else, so stoi below can neither throw nor overflow: the
  // largest it sees is 99999.
  if (portText.empty() || portText.size() > 5 ||
      portText.find_first_not_of("0123456789") != std::string::npos)
    return false;
  port = std::stoi(portText);
  // 0: any free port (the log says which), for tests.
  if (port > 65535) return false;
  return address.empty() || ParseAddress(address).has_value();
}

SeedLinkServer::SeedLinkServer(platform::PollLoop& loop, RecordStore& store, ServeIdentity identity,
                               ServerSettings settings, std::function<void(const std::string&)> log,
                               std::function<archive::Micros()> now)
    : loop_(loop),
      store_(store),
      identity_(std::move(identity)),
      settings_(std::move(settings)),
      log_(std::move(log)),
      now_(std::move(now)),
      clientLog_(settings_.LogWindowMs) {
  // Set before any session is made, since each is built from identity_.
  identity_.Started = now_();
}

// Timers still in the loop hold only a weak pointer to alive_, so they do nothing once the server
// is gone. Clients marked Gone are skipped because Drop has already closed their sockets, and the
// system may have given those descriptor numbers to others.
SeedLinkServer::~SeedLinkServer() {
  *alive_ = false;
  const size_t open = static_cast<size_t>(
      std::count_if(clients_.begin(), clients_.end(), [](const auto& c) { return !c->Gone; }));
  if (const auto line = clientLog_.Line(SteadyMs(), open, true)) log_(*line);
  for (auto& c : clients_) {
    if (!c->Gone) {
      loop_.Unwatch(c->ReadWatch);
      loop_.Unwatch(c->WriteWatch);
      ::close(c->Fd);
    }
  }
  if (fd_ >= 0) {
    loop_.Unwatch(listenWatch_);
    ::close(fd_);
  }
}

// Returns an empty string on success, otherwise the reason as text for the log. A colon in the
// address chooses IPv6; an empty address listens on every IPv4 interface. Success also starts the
// once-a-second Check, which then renews itself.
std::string SeedLinkServer::Listen() {
  const std::string shown = (settings_.Address.empty() ? std::string("*") : settings_.Address) +
                            ":" + std::to_string(settings_.Port);
  sockaddr_storage where{};
  socklen_t length = 0;
  const bool v6 = settings_.Address.find(':') != std::string::npos;
  if (v6) {
    auto& a = reinterpret_cast<sockaddr_in6&>(where);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(settings_.Port));
    inet_pton(AF_INET6, settings_.Address.c_str(), &a.sin6_addr);
    length = sizeof a;
  } else {
    auto& a = reinterpret_cast<sockaddr_in&>(where);
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(settings_.Port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!settings_.Address.empty() &&
        inet_pton(AF_INET, settings_.Address.c_str(), &a.sin_addr) != 1)
      return "cannot listen on " + shown + ": not an address";
    length = sizeof a;
  }
  fd_ = ::socket(where.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return "cannot listen on " + shown + ": " + std::strerror(errno);
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The system's longest queue of connections: a station that starts again finds its clients
  // all coming back at once.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&where), length) != 0 ||
      ::listen(fd_, SOMAXCONN) != 0) {
    // The text is taken before close, which may change errno.
    const std::string why = std::strerror(errno);
    ::close(fd_);
    // Keeps the destructor from closing the same descriptor a second time.
    fd_ = -1;
    return "cannot listen on " + shown + ": " + why;
  }
  sockaddr_storage bound{};
  socklen_t boundLength = sizeof bound;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  // Asked of the socket rather than copied from the settings: with port 0 the system has chosen
  // the number.
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                            : reinterpret_cast<sockaddr_in&>(bound).sin_port);
  listenWatch_ = loop_.WatchRead(fd_, [this] { Accept(); });
  // The loop can outlive the server, so the callback tests the weak pointer before it touches any
  // member; the order of the two tests matters.
  std::weak_ptr<bool> alive = alive_;
  loop_.After(1000, [this, alive] {
    if (alive.lock() && *alive_) Check();
  });
  return {};
}

// Takes connections until accept4 has none left or 64 have been handled, refused ones included. A
// refused connection is closed before a Client or session exists for it.
void SeedLinkServer::Accept() {
  // A burst of connections is taken a bounded number at a time: the loop serves the others.
  for (int taken = 0; taken < 64; ++taken) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd =
        ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The connection waits in the queue and the socket stays ready: listening pauses a
        // second rather than spinning, and the rest of the station goes on.
        log_(std::string("SeedLink: cannot take a connection now: ") + std::strerror(errno));
        loop_.Unwatch(listenWatch_);
        std::weak_ptr<bool> alive = alive_;
        loop_.After(1000, [this, alive] {
          if (alive.lock() && *alive_) listenWatch_ = loop_.WatchRead(fd_, [this] { Accept(); });
        });
      }
      return;
    }
    const auto address = AddressOf(peer);
    // Clients marked Gone may still be in the list until the next Sweep, so both counts leave them
    // out. With a limit of 3 per address, the fourth connection finds 3 open and is refused.
    const size_t fromThere =
        address ? static_cast<size_t>(std::count_if(
                      clients_.begin(), clients_.end(),
                      [&](const auto& c) { return !c->Gone && c->Address == *address; }))
                : 0;
    const size_t open = static_cast<size_t>(
        std::count_if(clients_.begin(), clients_.end(), [](const auto& c) { return !c->Gone; }));
    // Refused at once, and counted for the log.
    std::string refused;
    if (!address || !settings_.Allow.Allows(*address)) {
      refused = "not allowed (--seedlink-allow)";
    } else if (open >= settings_.MaxConnections) {
      refused = "over the limit of " + std::to_string(settings_.MaxConnections) +
                " connections (--seedlink-max-clients)";
    } else if (fromThere >= settings_.MaxPerAddress) {
      refused = "over the limit of " + std::to_string(settings_.MaxPerAddress) +
                " connections from one address (--seedlink-max-per-address)";
    }
    if (!refused.empty()) {
      ::close(fd);
      clientLog_.Refused(refused, address ? AddressText(*address) : std::string("?"), SteadyMs());
      continue;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The system's own buffer for the client bounded too: a client that stops reading is
    // noticed after about a queue's worth, not after megabytes.
    const int buffer = static_cast<int>(settings_.QueueBytes);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    auto c = std::make_unique<Client>();
    c->Id = nextId_++;
    c->Fd = fd;
    c->Address = *address;
    c->Host = AddressText(*address);
    c->PeerPort = ntohs(peer.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(peer).sin6_port
                                                   : reinterpret_cast<sockaddr_in&>(peer).sin_port);
    c->Connected = now_();
    c->Since = Clock::now();
    c->Session = std::make_unique<SeedLinkSession>(store_, identity_, settings_.Session);
    c->Session->Connections = [this] { return Views(); };
    c->Session->Now = now_;
    const uint64_t id = c->Id;
    c->ReadWatch = loop_.WatchRead(fd, [this, id] { Readable(id); });
    clients_.push_back(std::move(c));
    clientLog_.Connected(SteadyMs());
  }
}


// Null for a client that is gone as well as for an unknown id, so a late callback simply does
// nothing.
SeedLinkServer::Client* SeedLinkServer::Find(uint64_t id) {
  for (auto& c : clients_) {
    if (c->Id == id && !c->Gone) return c.get();
  }
  return nullptr;
}

// Takes at most 4096 bytes a call, so that a client sending a lot does not hold up the others.
// Pump follows at once to send the replies. Sweep may free the client, so it comes after the last
// use of c.
void SeedLinkServer::Readable(uint64_t id) {
  Client* c = Find(id);
  if (!c) return;
  char bytes[4096];
  const ssize_t n = ::recv(c->Fd, bytes, sizeof bytes, MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    Drop(*c, {});  // the client closed
  } else if (n > 0) {
    c->Session->Receive(std::string_view(bytes, static_cast<size_t>(n)));
    Pump(*c);
  }
  Sweep();
}

// Alternates between filling Out from the session and sending it, then sets the watches to match
// what is left. It may drop the client but does not erase it: the caller runs Sweep afterwards.
void SeedLinkServer::Pump(Client& c) {
  // The archive is read while a slice lasts (also by a client whose command now asks for it);
  // replies and live records go out whenever.
  ArchiveBudget budget;
  if (c.Session->ReadingArchive() || !c.Session->Streaming()) {
    const auto now = Clock::now();
    // Outside a slice the budget ends now, so it is already over when Fill gets it.
    budget.Until = ArchiveSlice(now) ? sliceEnd_ : now;
  }
  // The rounds are bounded so that one fast client cannot keep the loop; the write watch set below
  // carries on with the rest.
  for (int round = 0; round < 8 && !c.Gone; ++round) {
    if (const std::string why = c.Session->Dropped(); !why.empty()) {
      Drop(c, why);
      return;
    }
    // Only the unsent bytes count against the queue: with a limit of 65536 and 60000 waiting, the
    // session is offered room for 5536.
    const size_t waiting = c.Out.size() - c.Sent;
    if (waiting < settings_.QueueBytes)
      c.Session->Fill(c.Out, settings_.QueueBytes - waiting, budget);
    if (c.Out.size() == c.Sent) break;
    const ssize_t n =
        ::send(c.Fd, c.Out.data() + c.Sent, c.Out.size() - c.Sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
      Drop(c, {});
      return;
    }
    c.Sent += static_cast<size_t>(n);
    if (c.Sent == c.Out.size()) {
      c.Out.clear();
      c.Sent = 0;
    } else if (c.Sent > settings_.QueueBytes) {
      // The sent part is cut off only once it exceeds a queue's worth, as cutting after every
      // partial send would move the remaining bytes each time.
      c.Out.erase(0, c.Sent);
      c.Sent = 0;
    }
  }
  if (c.Gone) return;
  // A closing session is dropped only when its last bytes have been handed to the socket, so that
  // its final reply is not lost.
  if (c.Session->Closing() && c.Out.size() == c.Sent) {
    Drop(c, {});
    return;
  }
  // Written to while it has bytes waiting or the session more to give; read while its replies
  // do not pile up. A reader of the archive whose slice is over waits for the next one.
  const bool waits = c.Out.size() == c.Sent && c.Session->ReadingArchive() && budget.Spent();
  if (waits) Park(c);
  // A waiting archive reader must not be watched for writing: its socket is nearly always
  // writable, and the loop would spin until the next slice.
  const bool write = c.Out.size() > c.Sent || (c.Session->Pending() && !waits);
  if (write && !c.WriteWatch) {
    const uint64_t id = c.Id;
    c.WriteWatch = loop_.WatchWrite(c.Fd, [this, id] {
      if (Client* x = Find(id)) Pump(*x);
      Sweep();
    });
  } else if (!write && c.WriteWatch) {
    loop_.Unwatch(c.WriteWatch);
    c.WriteWatch = 0;
  }
  const bool read = c.Session->Reading();
  if (read && !c.ReadWatch) {
    const uint64_t id = c.Id;
    c.ReadWatch = loop_.WatchRead(c.Fd, [this, id] { Readable(id); });
  } else if (!read && c.ReadWatch) {
    loop_.Unwatch(c.ReadWatch);
    c.ReadWatch = 0;
  }
}

// One slice is shared by all clients, and asking may start it. With a slice of 20 ms and a period
// of 100 ms, one begun at 0 lasts until 20, and calls from 20 up to 100 get false. If the next
// call comes at 130, a slice runs from 130 to 150 and the one after can begin at 230.
bool SeedLinkServer::ArchiveSlice(Clock::time_point now) {
  if (now < sliceEnd_) return true;
  if (now < nextSlice_) return false;
  sliceEnd_ = now + std::chrono::milliseconds(settings_.ArchiveSliceMs);
  nextSlice_ = now + std::chrono::milliseconds(settings_.ArchivePeriodMs);
  return true;
}

// Parked keeps a client from being queued twice, and resuming_ keeps a single timer for the whole
// queue.
void SeedLinkServer::Park(Client& c) {
  if (!c.Parked) {
    c.Parked = true;
    parked_.push_back(c.Id);
  }
  if (resuming_) return;
  resuming_ = true;
  // Rounded up, since a timer that fired before nextSlice_ would find no slice: 12.3 ms becomes
  // 13. A time already past becomes 0.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextSlice_ - Clock::now());
  std::weak_ptr<bool> alive = alive_;
  loop_.After(static_cast<int>(std::max<int64_t>(wait.count(), 0)), [this, alive] {
    if (alive.lock() && *alive_) ResumeReaders();
  });
}

// Serves the queue in order while the slice lasts. With 1, 2, 3 waiting and time only for 1, which
// parks again, the next order is 2, 3, 1.
void SeedLinkServer::ResumeReaders() {
  // Cleared first, so that a client parked again by Pump below can set the next timer.
  resuming_ = false;
  std::deque<uint64_t> turn;
  // Pump may add to parked_ while this loop runs, so the round works on its own queue and serves
  // each client at most once.
  turn.swap(parked_);
  while (!turn.empty() && ArchiveSlice(Clock::now())) {
    const uint64_t id = turn.front();
    turn.pop_front();
    if (Client* c = Find(id)) {
      c->Parked = false;
      Pump(*c);
    }
  }
  // Those this slice did not reach go first in the next one, then those it served.
  parked_.insert(parked_.begin(), turn.begin(), turn.end());
  Sweep();
  while (!parked_.empty() && !Find(parked_.front())) parked_.pop_front();
  // The client in front is already marked as parked, so this does not queue it again; it only
  // makes sure a timer is set.
  if (!parked_.empty()) Park(*Find(parked_.front()));
}

// An empty `why` is an ordinary end; otherwise the reason is logged with the client's host and
// port. The object stays in clients_ because callers may still hold a reference or be looping over
// the list. A second call does nothing.
void SeedLinkServer::Drop(Client& c, const std::string& why) {
  if (c.Gone) return;
  if (why.empty()) {
    clientLog_.Closed(SteadyMs());
  } else {
    clientLog_.Dropped(why, c.Host + ":" + std::to_string(c.PeerPort), SteadyMs());
  }
  loop_.Unwatch(c.ReadWatch);
  loop_.Unwatch(c.WriteWatch);
  ::close(c.Fd);
  c.Gone = true;
}

// Frees clients, so it may run only where no reference to one is used afterwards and no loop over
// clients_ is under way.
void SeedLinkServer::Sweep() {
  std::erase_if(clients_, [](const auto& c) { return c->Gone; });
}

// Several records arriving before the loop's next turn lead to one Deliver, and the sending
// happens outside the caller's own work.
void SeedLinkServer::Wake() {
  if (waking_) return;
  waking_ = true;
  std::weak_ptr<bool> alive = alive_;
  loop_.After(0, [this, alive] {
    if (alive.lock() && *alive_) Deliver();
  });
}

void SeedLinkServer::Deliver() {
  // Cleared before the sending, so that a Wake during it schedules another delivery.
  waking_ = false;
  // Readers of the archive waiting for their slice are served in turn, not here.
  for (auto& c : clients_) {
    if (!c->Gone && c->Session->Streaming() && !c->Parked) Pump(*c);
  }
  Sweep();
}

// Since is set once, on accepting: a client that sends commands but does not start streaming in
// time is dropped too, while one that streams may stay quiet.
void SeedLinkServer::Check() {
  const auto now = Clock::now();
  for (auto& c : clients_) {
    if (!c->Gone && !c->Session->Streaming() &&
        now - c->Since >= std::chrono::seconds(settings_.HandshakeSeconds))
      Drop(*c, "no data asked for in " + std::to_string(settings_.HandshakeSeconds) + " s");
  }
  Sweep();
  // After Sweep the list holds only open clients, so its size is the number connected.
  if (const auto line = clientLog_.Line(SteadyMs(), clients_.size())) log_(*line);
  std::weak_ptr<bool> alive = alive_;
  loop_.After(1000, [this, alive] {
    if (alive.lock() && *alive_) Check();
  });
}

// The session supplies the stream's side of the view; host, port and connection time are known
// only here and are filled in afterwards.
std::vector<ConnectionView> SeedLinkServer::Views() const {
  std::vector<ConnectionView> views;
  for (const auto& c : clients_) {
    if (c->Gone) continue;
    ConnectionView v = c->Session->View();
    v.Host = c->Host;
    v.Port = c->PeerPort;
    v.Connected = c->Connected;
    views.push_back(std::move(v));
  }
  return views;
}

}  // namespace kuvo::serve
