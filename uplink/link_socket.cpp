// The outgoing connection's sockets, name lookups and TLS.
#include "uplink/link_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kuvo::uplink {
namespace {

// Carries one outgoing connection through its stages on the event loop: name lookup, a connect to
// each address in turn, an optional TLS handshake, then open. The current state decides which step
// a socket event resumes; a step that cannot finish leaves a watch or a timer behind and returns.
// Once open, Pump moves queued bytes out and received bytes to OnData. An address that fails only
// moves ConnectNext on, while a failure that ends the attempt goes through Fail.
constexpr int kLookPollMs = 20;

// Takes the oldest entry of OpenSSL's error queue and empties the rest, since leftovers would be
// blamed on a later call and can mislead SSL_get_error.
std::string TlsError(const std::string& what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return what;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return what + ": " + text;
}

bool IpLiteral(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

std::optional<Endpoint> ParseEndpoint(const std::string& text) {
  Endpoint e;
  e.Shown = text;
  std::string rest = text;
  if (rest.rfind("tls://", 0) == 0) {
    e.Tls = true;
    rest = rest.substr(6);
  }
  std::string port;
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find("]:");
    if (close == std::string::npos) return std::nullopt;
    e.Host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
  } else {
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    e.Host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (e.Host.find(':') != std::string::npos) return std::nullopt;  // IPv6 needs brackets
  }
  // Five digits at most keep std::stoi within an int; the range check below then turns away values
  // such as 0 or 70000.
  if (e.Host.empty() || port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  e.Port = std::stoi(port);
  if (e.Port < 1 || e.Port > 65535) return std::nullopt;
  for (const char c : e.Host) {
    const bool fits =
        std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '_';
    if (!fits) return std::nullopt;
  }
  return e;
}

// A name being looked up by glibc's own threads. It outlives a connection that is given up
// while the lookup runs: glibc writes into it until it is done.
struct LinkSocket::Lookup {
  std::string Host, Port;
  addrinfo Hints{};
  // Points into Host, Port and Hints of this same object, so a Lookup must not be copied or moved
  // once its request is filled in.
  gaicb Request{};
  // Set only once glibc has accepted the request; Close asks about or cancels no other.
  bool Started = false;
  std::vector<sockaddr_storage> Addresses;
  std::vector<socklen_t> Lengths;

  ~Lookup() {
    if (Request.ar_result) freeaddrinfo(Request.ar_result);
  }
  void Take(addrinfo* list) {
    for (addrinfo* a = list; a; a = a->ai_next) {
      sockaddr_storage s{};
      std::memcpy(&s, a->ai_addr, a->ai_addrlen);
      Addresses.push_back(s);
      Lengths.push_back(a->ai_addrlen);
    }
  }
};

struct LinkSocket::Tls {
  SSL_CTX* Context = nullptr;
  SSL* Session = nullptr;
  bool WantsWrite = false;
  ~Tls() {
    if (Session) SSL_free(Session);
    if (Context) SSL_CTX_free(Context);
  }
};

LinkSocket::LinkSocket(platform::PollLoop& loop, TlsSettings tls)
    : loop_(loop), tlsSettings_(std::move(tls)) {}

LinkSocket::~LinkSocket() {
  *alive_ = false;
  Close();
}

// Drops the earlier connection and its queued bytes first. For a literal address, or a lookup that
// cannot start, OnClosed may run before this returns, so the callbacks have to be set beforehand.
void LinkSocket::Open(const Endpoint& where) {
  Close();
  where_ = where;
  lastError_.clear();
  nextAddress_ = 0;
  auto lookup = std::make_shared<Lookup>();
  lookup->Host = where.Host;
  lookup->Port = std::to_string(where.Port);
  lookup->Hints.ai_socktype = SOCK_STREAM;
  lookup->Hints.ai_family = AF_UNSPEC;
  lookup_ = lookup;
  state_ = State::kLooking;
  if (IpLiteral(where.Host)) {
    // An address needs no lookup: it is read at once.
    lookup->Hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (getaddrinfo(lookup->Host.c_str(), lookup->Port.c_str(), &lookup->Hints, &list) == 0) {
      lookup->Take(list);
      freeaddrinfo(list);
    }
    return Looked();
  }
  lookup->Hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  lookup->Request.ar_name = lookup->Host.c_str();
  lookup->Request.ar_service = lookup->Port.c_str();
  lookup->Request.ar_request = &lookup->Hints;
  gaicb* list[] = {&lookup->Request};
  if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) return Fail("cannot look up its name");
  lookup->Started = true;
  std::weak_ptr<bool> alive = alive_;
  loop_.After(kLookPollMs, [this, alive, lookup] { PollLookup(alive, lookup); });
}

void LinkSocket::PollLookup(const std::weak_ptr<bool>& alive, const std::shared_ptr<Lookup>& l) {
  // The expiry test comes first because lookup_ may be read only while the socket exists. A
  // different lookup_ means that Close or a newer Open has replaced this one.
  if (alive.expired() || lookup_ != l) return;  // given up: Close saw to it
  const int status = gai_error(&l->Request);
  if (status == EAI_INPROGRESS) {
    loop_.After(kLookPollMs, [this, alive, l] { PollLookup(alive, l); });
    return;
  }
  if (status != 0) return Fail(std::string("cannot look up its name: ") + gai_strerror(status));
  l->Take(l->Request.ar_result);
  Looked();
}

void LinkSocket::Looked() {
  if (lookup_->Addresses.empty()) return Fail("its name has no address");
  ConnectNext();
}

// Each call closes the previous attempt and tries the next address. With two addresses, a refusal
// of the first stores its reason and comes back here with index 1; if that fails too, index 2 is
// past the end and the last reason goes to OnClosed.
void LinkSocket::ConnectNext() {
  Drop();
  if (nextAddress_ >= lookup_->Addresses.size())
    return Fail(lastError_.empty() ? "cannot connect" : lastError_);
  const sockaddr_storage& a = lookup_->Addresses[nextAddress_];
  const socklen_t length = lookup_->Lengths[nextAddress_];
  ++nextAddress_;
  fd_ = ::socket(a.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    lastError_ = std::string("cannot connect: ") + std::strerror(errno);
    return ConnectNext();
  }
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // A connection that died without a word (a modem that lost its network) is found out.
  ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  // On an idle connection the first probe goes out after 60 s, and three unanswered ones 20 s
  // apart end it: 60 + 3 * 20, about 120 s.
  const int idle = 60, interval = 20, count = 3;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  // Set before Watch, which then adds no read watch and sends the first writable event to
  // Connecting.
  state_ = State::kConnecting;
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&a), length) != 0 && errno != EINPROGRESS) {
    lastError_ = std::string("cannot connect: ") + std::strerror(errno);
    return ConnectNext();
  }
  Watch(true);
}

void LinkSocket::Connecting() {
  int error = 0;
  socklen_t size = sizeof error;
  ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
  if (error == EINPROGRESS || error == EALREADY) return;
  if (error != 0) {
    lastError_ = std::string("cannot connect: ") + std::strerror(error);
    return ConnectNext();
  }
  if (!where_.Tls) return Ready();
  tls_ = std::make_unique<Tls>();
  tls_->Context = SSL_CTX_new(TLS_client_method());
  if (!tls_->Context) return Fail(TlsError("TLS cannot start"));
  SSL_CTX_set_min_proto_version(tls_->Context, TLS1_2_VERSION);
  SSL_CTX_set_verify(tls_->Context, SSL_VERIFY_PEER, nullptr);
  const bool trusted =
      tlsSettings_.CaFile.empty()
          ? SSL_CTX_set_default_verify_paths(tls_->Context) == 1
          : SSL_CTX_load_verify_locations(tls_->Context, tlsSettings_.CaFile.c_str(), nullptr) == 1;
  if (!trusted) return Fail(TlsError("TLS: cannot read the certificates to trust"));
  tls_->Session = SSL_new(tls_->Context);
  SSL_set_fd(tls_->Session, fd_);
  // Send may reallocate out_ between two tries of the same SSL_write, which OpenSSL rejects unless
  // moving buffers are accepted. Partial writes let it return after part of the queue, and Pump
  // advances sent_ by that much.
  SSL_set_mode(tls_->Session, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // The certificate must name the server as it was given: its host name or its address.
  if (IpLiteral(where_.Host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls_->Session), where_.Host.c_str());
  } else {
    // SNI lets a server with several names pick the right certificate; SSL_set1_host below is what
    // makes the name checked.
    SSL_set_tlsext_host_name(tls_->Session, where_.Host.c_str());
    SSL_set1_host(tls_->Session, where_.Host.c_str());
  }
  state_ = State::kHandshake;
  Handshake();
}

void LinkSocket::Handshake() {
  const int result = SSL_connect(tls_->Session);
  if (result == 1) return Ready();
  const int why = SSL_get_error(tls_->Session, result);
  if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
    // Writability is watched only when OpenSSL asks for it: an idle socket is nearly always
    // writable and would keep waking the loop.
    Watch(why == SSL_ERROR_WANT_WRITE);
    return;
  }
  const long verified = SSL_get_verify_result(tls_->Session);
  if (verified != X509_V_OK) {
    return Fail(std::string("TLS: the server's certificate is not trusted: ") +
                X509_verify_cert_error_string(verified));
  }
  Fail(TlsError("TLS handshake failed"));
}

void LinkSocket::Ready() {
  state_ = State::kOpen;
  Watch(Pending() > 0);
  if (OnConnected) OnConnected();
}

// Before the connection is open the bytes only wait. Once it is open, Pump also reads, so OnData
// or OnClosed can run before Send returns.
void LinkSocket::Send(std::string_view bytes) {
  out_.append(bytes);
  if (state_ == State::kOpen) Pump();
}

void LinkSocket::Pump() {
  std::weak_ptr<bool> alive = alive_;
  // Writes what the socket takes.
  while (state_ == State::kOpen && sent_ < out_.size()) {
    const size_t n = out_.size() - sent_;
    ssize_t wrote = 0;
    if (tls_) {
      const int r = SSL_write(tls_->Session, out_.data() + sent_, static_cast<int>(n));
      if (r <= 0) {
        const int why = SSL_get_error(tls_->Session, r);
        if (why == SSL_ERROR_WANT_WRITE || why == SSL_ERROR_WANT_READ) break;
        return Fail(TlsError("TLS: the connection failed"));
      }
      wrote = r;
    } else {
      wrote = ::send(fd_, out_.data() + sent_, n, MSG_NOSIGNAL);
      if (wrote < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
        return Fail(std::string("the connection failed: ") + std::strerror(errno));
      }
    }
    sent_ += static_cast<size_t>(wrote);
  }
  if (sent_ == out_.size()) {
    out_.clear();
    sent_ = 0;
  } else if (sent_ > (1u << 20)) {
    // Sent bytes are cut off only past 1 MiB, as each cut moves the rest of the string: with
    // 3,000,000 queued and 1,200,000 sent, 1,800,000 move to the front.
    out_.erase(0, sent_);
    sent_ = 0;
  }
  // Reads what has come.
  char buffer[16384];
  // Reads until the socket would block, as OpenSSL can hold decrypted bytes that no further poll
  // event announces.
  while (state_ == State::kOpen) {
    ssize_t got = 0;
    if (tls_) {
      const int r = SSL_read(tls_->Session, buffer, sizeof buffer);
      if (r <= 0) {
        const int why = SSL_get_error(tls_->Session, r);
        if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) break;
        if (why == SSL_ERROR_ZERO_RETURN) return Fail("the server closed the connection");
        return Fail(TlsError("TLS: the connection failed"));
      }
      got = r;
    } else {
      got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
        return Fail(std::string("the connection failed: ") + std::strerror(errno));
      }
      if (got == 0) return Fail("the server closed the connection");
    }
    if (OnData) OnData(std::span<const char>(buffer, static_cast<size_t>(got)));
    // OnData may have destroyed this socket; then not even state_ in the loop condition may be
    // read.
    if (alive.expired()) return;
  }
  if (state_ == State::kOpen) Watch(Pending() > 0);
}

// The read watch, once added, stays until Drop; the write watch comes and goes with need. The
// callbacks look at the state when they fire, so one watch serves several stages.
void LinkSocket::Watch(bool write) {
  if (fd_ < 0) return;
  if (readWatch_ == 0 && state_ != State::kConnecting) {
    readWatch_ = loop_.WatchRead(fd_, [this] {
      if (state_ == State::kHandshake) return Handshake();
      Pump();
    });
  }
  if (write && writeWatch_ == 0) {
    writeWatch_ = loop_.WatchWrite(fd_, [this] {
      if (state_ == State::kConnecting) return Connecting();
      if (state_ == State::kHandshake) return Handshake();
      Pump();
    });
  } else if (!write && writeWatch_ != 0) {
    loop_.Unwatch(writeWatch_);
    writeWatch_ = 0;
  }
}

void LinkSocket::Drop() {
  // Watches go before the descriptor is closed, because its number can be reused by the next
  // socket. The queue and the address list stay, as ConnectNext calls this between addresses.
  if (readWatch_) loop_.Unwatch(readWatch_);
  if (writeWatch_) loop_.Unwatch(writeWatch_);
  readWatch_ = writeWatch_ = 0;
  tls_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void LinkSocket::Fail(const std::string& why) {
  // Closes before reporting, so OnClosed finds an idle socket and an Open made from it is not
  // undone.
  Close();
  if (OnClosed) OnClosed(why);
}

void LinkSocket::Close() {
  Drop();
  // A lookup that glibc agrees to cancel can be freed; one still running must outlive this object.
  if (lookup_ && lookup_->Started && gai_error(&lookup_->Request) == EAI_INPROGRESS &&
      gai_cancel(&lookup_->Request) != EAI_CANCELED) {
    // glibc's thread still writes into it: it is kept until the program ends.
    static std::vector<std::shared_ptr<Lookup>> running;
    running.push_back(lookup_);
  }
  lookup_.reset();
  out_.clear();
  // Reset together with out_: Pending subtracts the two and must not go below zero.
  sent_ = 0;
  state_ = State::kIdle;
}

std::string LinkSocket::TlsVersion() const {
  return tls_ && state_ == State::kOpen ? SSL_get_version(tls_->Session) : "";
}

}  // namespace kuvo::uplink
