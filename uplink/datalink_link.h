// The station's link to one DataLink server (a network's ringserver): it connects out, says
// who it is, asks the server which of the station's streams it holds up to when, and writes
// every record the server lacks, in time order, each with its acknowledgement asked for. The
// records come from memory, or from the archive for what memory no longer holds. What the
// server acknowledged is kept in the link's state file once a second, so that neither a lost
// connection, a refused write, nor a restart of the server or of the station loses a record or
// sends one twice. A link that fails tries again after a pause that grows to a limit; the
// outage is said once when it begins and once, with its length, when it ends. Nothing of it
// ever waits on the server: the station's recording goes on whatever the server does.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uplink/datalink_frame.h"
#include "uplink/link_socket.h"
#include "uplink/link_state.h"
#include "uplink/record_memory.h"

namespace kuvo::uplink {

struct LinkSettings {
  Endpoint Where;
  TlsSettings Tls;
  std::filesystem::path StateFile;
  std::filesystem::path Archive;  // the SDS archive the records are read back from
  std::string ClientId;           // "kuvo:XX.K017:4242:x86_64"
  int64_t RecordLength = 512;     // of the station's records
  size_t Window = 64;             // records written and not yet acknowledged, at most
  int FirstPauseMs = 1000;
  int LongestPauseMs = 60'000;
  int AnswerTimeoutMs = 60'000;  // a server that stops answering is given up
  int ConnectTimeoutMs = 30'000;
};

class DataLinkLink {
 public:
  DataLinkLink(platform::PollLoop& loop, const RecordMemory& memory, LinkSettings settings,
               std::function<void(const std::string&)> log, std::function<archive::Micros()> now);
  ~DataLinkLink();
  DataLinkLink(const DataLinkLink&) = delete;
  DataLinkLink& operator=(const DataLinkLink&) = delete;

  // Reads the state an earlier run left and connects.
  void Start();
  // Memory has new records.
  void Wake();
  // About once a second: the state file follows the acknowledgements, and a server that does
  // not answer is given up.
  void Tick();
  // The state file written now.
  void Save();

  const std::string& Name() const { return settings_.Where.Shown; }
  const LinkState& State() const { return state_; }
  bool Connected() const { return phase_ == Phase::kStreaming; }
  // Nothing waits to be written or acknowledged.
  bool CaughtUp() const;
  // The earliest time a record this server lacks may begin (for the archive kept for it).
  archive::Micros NeededFrom() const;
  int64_t Acknowledged() const { return acknowledged_; }
  int64_t Refused() const { return refused_; }

 private:
  enum class Phase { kIdle, kConnecting, kId, kMatch, kInfo, kStreaming, kPaused };
  struct Place {
    archive::StreamCode Code;
    archive::Micros Sent = 0;      // the last sample of the last record written
    std::deque<HeldRecord> Ahead;  // read back from the archive, not yet written
    archive::Micros ReadUpTo = 0;  // the archive has nothing unread that begins before this
  };
  struct InFlight {
    size_t Place;
    archive::Micros Start, Last;
  };

  void Begin();
  void Connect();
  void SocketUp();
  void Data(std::span<const char> bytes);
  void Answer(const Reply& reply);
  void TakeServerList(const std::string& xml);
  void StartStreaming();
  void Pump();
  const HeldRecord* Next(Place& p);
  Place& PlaceOf(const archive::StreamCode& code);
  void Lost(const std::string& why);
  void Pause();
  int64_t NowMs() const;

  platform::PollLoop& loop_;
  const RecordMemory& memory_;
  LinkSettings settings_;
  std::function<void(const std::string&)> log_;
  std::function<archive::Micros()> now_;
  LinkSocket socket_;
  ReplyReader replies_;
  LinkState state_;
  bool dirty_ = false;
  std::string saveFailure_;  // said once
  std::vector<Place> places_;
  std::deque<InFlight> inFlight_;
  Phase phase_ = Phase::kIdle;
  ServerId server_;
  int64_t phaseSinceMs_ = 0, answeredMs_ = 0;
  // The outage: when it began (-1: none), what was said of it, the pause before the next try.
  int64_t outageSinceMs_ = -1;
  std::string outageSaid_;
  int pauseMs_ = 0;
  bool everConnected_ = false;
  bool pumping_ = false, pumpQueued_ = false;
  int64_t acknowledged_ = 0, refused_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// "2 min 5 s", "35 s", "3 h 10 min": how long an outage lasted.
std::string DurationText(int64_t milliseconds);

}  // namespace kuvo::uplink
