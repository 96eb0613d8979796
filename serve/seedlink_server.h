// The SeedLink server on the station's event loop: one listening socket, one session per
// client, all on the loop's thread. Each client has a bounded queue of bytes to send; a client
// that reads slowly only holds its own place in the ring, and is disconnected (with a line in
// the log) when the ring has moved on past it. Connections are refused at once from addresses
// not allowed, beyond the limits in total or per address, and closed when the handshake takes
// too long. Nothing is ever read from a client but its commands: the server is read-only.
//
// Clients that read the archive back (they resume from further back than the ring) share the
// loop's time in slices, at most a slice of a few milliseconds in each period, in turn: the
// recording, the live archive and the clients that read live keep their latency whatever the
// readers do. What happens to clients goes to the log as counts, a line a minute at most.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/loop/poll_loop.h"
#include "serve/address_filter.h"
#include "serve/client_log.h"
#include "serve/seedlink_session.h"

namespace kuvo::serve {

struct ServerSettings {
  std::string Address;  // empty: all interfaces
  int Port = 18000;     // 0: any free port (tests)
  AddressFilter Allow;  // empty: everyone
  size_t MaxConnections = 200;
  size_t MaxPerAddress = 20;
  int HandshakeSeconds = 60;  // from connecting to the start of data
  size_t QueueBytes = 64 * 1024;
  SessionLimits Session;
  // Reading the archive back: at most SliceMs of the loop's time in every PeriodMs.
  int ArchiveSliceMs = 5, ArchivePeriodMs = 25;
  int64_t LogWindowMs = 60'000;  // clients counted in the log over this time
};

// "[ADDRESS:]PORT" (an IPv6 address in brackets); false when it is not one.
bool ParseListenAddress(const std::string& text, std::string& address, int& port);

class SeedLinkServer {
 public:
  SeedLinkServer(platform::PollLoop& loop, RecordStore& store, ServeIdentity identity,
                 ServerSettings settings, std::function<void(const std::string&)> log,
                 std::function<archive::Micros()> now);
  ~SeedLinkServer();
  SeedLinkServer(const SeedLinkServer&) = delete;
  SeedLinkServer& operator=(const SeedLinkServer&) = delete;

  // Binds and listens; why it cannot (a port in use), or empty.
  std::string Listen();
  // The port it listens on.
  int Port() const { return port_; }
  // New records: clients reading live get them, once the loop is through with what it does
  // (the records of one flush go out together).
  void Wake();
  // Gives the clients what is due now, without waiting for the loop (at the end).
  void Flush() { Deliver(); }
  size_t Clients() const { return clients_.size(); }

 private:
  struct Client;
  void Accept();
  // Whether the archive may be read now: within a slice, or a new one begins.
  bool ArchiveSlice(std::chrono::steady_clock::time_point now);
  void Park(Client& c);
  void ResumeReaders();
  void Readable(uint64_t id);
  void Pump(Client& c);
  void Drop(Client& c, const std::string& why);
  void Sweep();
  void Check();
  void Deliver();
  Client* Find(uint64_t id);
  std::vector<ConnectionView> Views() const;

  platform::PollLoop& loop_;
  RecordStore& store_;
  ServeIdentity identity_;
  ServerSettings settings_;
  std::function<void(const std::string&)> log_;
  std::function<archive::Micros()> now_;
  int fd_ = -1;
  int port_ = 0;
  platform::PollLoop::WatchId listenWatch_ = 0;
  std::vector<std::unique_ptr<Client>> clients_;
  uint64_t nextId_ = 1;
  bool waking_ = false;
  ClientLog clientLog_;
  std::chrono::steady_clock::time_point sliceEnd_{}, nextSlice_{};
  std::deque<uint64_t> parked_;  // clients waiting for the next slice, in turn
  bool resuming_ = false;        // a task for the next slice is there
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kuvo::serve
