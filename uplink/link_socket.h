// The station's outgoing connection to one server, on its event loop and never blocking it:
// the name looked up without waiting (glibc's getaddrinfo_a), a non-blocking connect to each
// address in turn, then, for a tls:// server, a TLS handshake (OpenSSL) that checks the
// server's certificate and name. Bytes to send are queued and written as the socket takes
// them; bytes read are handed on as they come. The station only ever connects out.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/loop/poll_loop.h"

namespace kuvo::uplink {

struct Endpoint {
  std::string Host;
  int Port = 0;
  bool Tls = false;
  std::string Shown;  // as given: "ring.example.org:16000", "tls://ring.example.org:16500"
};

// "HOST:PORT", "[IPv6]:PORT", or either behind "tls://"; none when it is not one.
std::optional<Endpoint> ParseEndpoint(const std::string& text);

struct TlsSettings {
  std::string CaFile;  // the certificates a server's must be signed by; the system's when empty
};

class LinkSocket {
 public:
  LinkSocket(platform::PollLoop& loop, TlsSettings tls);
  ~LinkSocket();
  LinkSocket(const LinkSocket&) = delete;
  LinkSocket& operator=(const LinkSocket&) = delete;

  // Looks up, connects (and shakes hands); then OnConnected, or OnClosed with the reason.
  void Open(const Endpoint& where);
  // Ends the connection (or the attempt) without a callback.
  void Close();
  bool Connected() const { return state_ == State::kOpen; }
  // Queues bytes to send.
  void Send(std::string_view bytes);
  // Bytes queued and not yet taken by the socket.
  size_t Pending() const { return out_.size() - sent_; }
  // "TLSv1.3" once a TLS connection is up, else empty.
  std::string TlsVersion() const;

  std::function<void()> OnConnected;
  std::function<void(std::span<const char>)> OnData;
  std::function<void(const std::string&)> OnClosed;

 private:
  enum class State { kIdle, kLooking, kConnecting, kHandshake, kOpen };
  struct Lookup;
  struct Tls;

  void PollLookup(const std::weak_ptr<bool>& alive, const std::shared_ptr<Lookup>& l);
  void Looked();
  void ConnectNext();
  void Connecting();
  void Handshake();
  void Ready();
  void Pump();
  void Fail(const std::string& why);
  void Watch(bool write);
  void Drop();

  platform::PollLoop& loop_;
  TlsSettings tlsSettings_;
  Endpoint where_;
  State state_ = State::kIdle;
  std::shared_ptr<Lookup> lookup_;
  size_t nextAddress_ = 0;
  std::string lastError_;
  int fd_ = -1;
  platform::PollLoop::WatchId readWatch_ = 0, writeWatch_ = 0;
  std::unique_ptr<Tls> tls_;
  std::string out_;
  size_t sent_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kuvo::uplink
