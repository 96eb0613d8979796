// One SeedLink client's conversation, without a socket: command lines in, the bytes to send
// out (replies, then data packets as the client's queue has room). A client never holds
// copies of records: it keeps the ordinal of the next record it is to get, read from the ring
// while it keeps up, or from the journal and the archive when it resumes from further back.
// A bad command is answered "ERROR" and the conversation goes on; an INFO level not served is
// answered, as the field's servers answer it, by an INFO record on channel ERR.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/archive_cursor.h"
#include "serve/info_xml.h"
#include "serve/record_store.h"
#include "serve/stream_selector.h"

namespace kuvo::serve {

// What one client may ask for: enough for a network's server that pulls many stations with
// long stream lists over one connection, and bounded (a client holds at most about 300 KB).
struct SessionLimits {
  size_t MaxLine = 255;            // bytes of one command line
  size_t MaxStations = 1024;       // STATION commands of one client
  size_t MaxSelectors = 2048;      // SELECT patterns of one client, all its stations together
  size_t MaxReplyBytes = 1 << 16;  // replies waiting before the client's next lines are read
  size_t ScanPerFill = 4096;       // records looked at for one Fill (the loop serves others)
};

// How long one Fill may read the archive: the server shares the loop's time for reading back
// out in slices.
struct ArchiveBudget {
  std::chrono::steady_clock::time_point Until = std::chrono::steady_clock::time_point::max();
  bool Spent() const { return std::chrono::steady_clock::now() >= Until; }
};

class SeedLinkSession {
 public:
  SeedLinkSession(RecordStore& store, const ServeIdentity& identity, SessionLimits limits = {});

  // Bytes from the client, in any pieces.
  void Receive(std::string_view bytes);
  // Appends to `out` at most `room` bytes of what is due: replies first, then whole packets,
  // those from the archive only while the budget lasts.
  void Fill(std::string& out, size_t room, const ArchiveBudget& budget = {});
  // Whether Fill would give something now.
  bool Pending() const;
  // Whether the client's next bytes may be read (its replies do not pile up).
  bool Reading() const { return reply_.size() < limits_.MaxReplyBytes && !closing_; }
  // BYE: the connection ends once the replies are sent.
  bool Closing() const { return closing_; }
  // Why the connection must end at once (a line past the limit, a client that fell behind
  // past the ring), or empty.
  std::string Dropped() const;
  bool Streaming() const { return streaming_; }
  // Whether its next records come from the archive (it resumes from further back than the ring).
  bool ReadingArchive() const {
    return streaming_ && !endSent_ && !live_ && cursor_ < store_.Ring().Oldest();
  }
  ConnectionView View() const;

  // The server's connections, for INFO CONNECTIONS; this computer's UTC time.
  std::function<std::vector<ConnectionView>()> Connections;
  std::function<archive::Micros()> Now;

 private:
  struct Request {
    std::string Network, Station;  // may hold wildcards
    StreamSelector Select;
    enum class From { kNext, kSequence, kTime } Start = From::kNext;
    int64_t Sequence = 0;
    std::optional<archive::Micros> Begin, End;
    bool Dialup = false;
    int64_t Ordinal = 0;  // the first record it may get
  };

  void ProcessInput();
  void Command(const std::string& line);
  void Reply(const std::string& text);
  void Ok() { Reply("OK"); }
  void Error() { Reply("ERROR"); }
  bool Station(const std::vector<std::string>& words);
  bool Select(const std::vector<std::string>& words);
  bool Start(const std::vector<std::string>& words, Request& into);
  void Info(const std::vector<std::string>& words);
  void BeginStreaming();
  const Request* Wants(const JournalEntry& e);
  bool Finished() const;
  void Packet(std::string& out, int64_t ordinal, const char* record);

  RecordStore& store_;
  const ServeIdentity& identity_;
  SessionLimits limits_;
  ArchiveCursor archive_;
  std::string input_;
  std::string reply_;
  bool overlong_ = false;
  bool closing_ = false;
  bool batch_ = false;
  bool multi_ = false;
  bool streaming_ = false;
  bool live_ = false;  // reading from the ring
  bool endSent_ = false;
  Request uni_;
  std::vector<Request> requests_;
  std::optional<archive::Micros> windowsEnd_;  // when every request has a window: its last end
  int64_t begin_ = -1;
  int64_t cursor_ = 0;
  int64_t packets_ = 0, bytes_ = 0;
  archive::Micros connected_ = 0;
  size_t selectors_ = 0;  // SELECT patterns taken, all stations together
  // For each stream seen, the requests whose station and patterns it matches: the patterns are
  // matched once a stream, not once a record.
  std::vector<std::pair<archive::StreamCode, std::vector<size_t>>> chosen_;
};

}  // namespace kuvo::serve
