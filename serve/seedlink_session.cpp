// The SeedLink conversation with one client.
#include "serve/seedlink_session.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "serve/seedlink_texts.h"

namespace kuvo::serve {
namespace {

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A station or network code as STATION takes it: letters and digits, '?' and '*'.
bool CodeWord(const std::string& s, size_t length) {
  if (s.empty() || s.size() > length) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '?' || c == '*';
  });
}

// Records are numbered within this time of their samples (see RecordStore::FirstAtOrAfter).
constexpr archive::Micros kLateRecord = 3600 * archive::kMicrosPerSecond;

// How far ahead of the next number a client's number is taken as the next one rather than
// as a number from long ago.
constexpr int64_t kAheadTolerated = 1 << 16;

std::optional<int64_t> Hex(const std::string& s) {
  if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789abcdefABCDEF") != s.npos)
    return std::nullopt;
  return std::stoll(s, nullptr, 16);
}

}  // namespace

SeedLinkSession::SeedLinkSession(RecordStore& store, const ServeIdentity& identity,
                                 SessionLimits limits)
    : store_(store), identity_(identity), limits_(limits), archive_(store.Archive()) {
  // Without STATION a client gets all this server has (it serves one station).
  uni_.Network = "*";
  uni_.Station = "*";
}

void SeedLinkSession::Receive(std::string_view bytes) {
  if (overlong_ || closing_) return;
  input_.append(bytes);
  ProcessInput();
}

void SeedLinkSession::ProcessInput() {
  size_t from = 0;
  while (Reading()) {
    const size_t end = input_.find_first_of("\r\n", from);
    if (end == std::string::npos) break;
    const std::string line = input_.substr(from, end - from);
    from = end + 1;
    if (line.size() > limits_.MaxLine) {
      overlong_ = true;
      break;
    }
    if (!line.empty()) Command(line);
  }
  input_.erase(0, from);
  if (input_.size() > limits_.MaxLine && input_.find_first_of("\r\n") == std::string::npos)
    overlong_ = true;
}

void SeedLinkSession::Reply(const std::string& text) {
  reply_ += text;
  reply_ += "\r\n";
}

void SeedLinkSession::Command(const std::string& line) {
  const std::vector<std::string> words = Words(line);
  if (words.empty()) return;
  const std::string verb = Upper(words[0]);
  if (verb == "BYE") {
    closing_ = true;
    return;
  }
  if (verb == "INFO") {
    Info(words);  // also while data flows, between whole packets
    return;
  }
  if (streaming_) return;  // nothing else once data flows

  // Modifiers are answered OK/ERROR, except in batch mode, where the client reads no answer.
  auto answer = [&](bool ok) {
    if (!batch_) ok ? Ok() : Error();
  };
  if (verb == "HELLO") {
    Reply(VersionLine());
    Reply(identity_.Description);
  } else if (verb == "CAT") {
    for (const StreamSpan& s : store_.Streams()) {
      const std::string entry = s.Code.Network + " " + s.Code.Station;
      if (reply_.find(entry) == std::string::npos) Reply(entry + " " + identity_.Description);
    }
    if (store_.Streams().empty() && !identity_.Station.empty())
      Reply(identity_.Network + " " + identity_.Station + " " + identity_.Description);
    Reply("END");
  } else if (verb == "BATCH") {
    Ok();
    batch_ = true;
  } else if (verb == "CAPABILITIES" || verb == "ENABLE") {
    answer(true);
  } else if (verb == "STATION") {
    answer(Station(words));
  } else if (verb == "SELECT") {
    answer(Select(words));
  } else if (verb == "DATA" || verb == "FETCH" || verb == "TIME") {
    if (!multi_) {
      // Uni-station mode: the data starts at once, without an answer.
      if (Start(words, uni_)) {
        requests_ = {uni_};
        BeginStreaming();
      } else {
        Error();
      }
    } else {
      answer(Start(words, requests_.back()));
    }
  } else if (verb == "END") {
    if (multi_) {
      BeginStreaming();
    } else {
      Error();
    }
  } else {
    Error();
  }
}

bool SeedLinkSession::Station(const std::vector<std::string>& words) {
  if (words.size() < 2 || words.size() > 3 || requests_.size() >= limits_.MaxStations) return false;
  Request r;
  r.Station = Upper(words[1]);
  r.Network = words.size() == 3 ? Upper(words[2]) : identity_.Network;
  if (!CodeWord(r.Station, 16) || !CodeWord(r.Network, 16)) return false;
  // Only stations this server has (or, with wildcards, may have).
  bool known = !identity_.Station.empty() && WildcardMatch(r.Station, identity_.Station) &&
               WildcardMatch(r.Network, identity_.Network);
  for (const StreamSpan& s : store_.Streams()) {
    known = known ||
            (WildcardMatch(r.Station, s.Code.Station) && WildcardMatch(r.Network, s.Code.Network));
  }
  if (!known) return false;
  multi_ = true;
  requests_.push_back(std::move(r));
  return true;
}

bool SeedLinkSession::Select(const std::vector<std::string>& words) {
  if (words.size() > 2) return false;
  StreamSelector& select = multi_ ? requests_.back().Select : uni_.Select;
  if (words.size() == 1) {
    selectors_ -= select.Patterns().size();
    select.Clear();
    return true;
  }
  if (selectors_ >= limits_.MaxSelectors || !select.Add(words[1])) return false;
  ++selectors_;
  return true;
}

bool SeedLinkSession::Start(const std::vector<std::string>& words, Request& into) {
  Request r = into;
  const std::string verb = Upper(words[0]);
  r.Dialup = verb == "FETCH";
  if (verb == "TIME") {
    if (words.size() < 2 || words.size() > 3) return false;
    r.Begin = ParseSeedLinkTime(words[1]);
    if (!r.Begin) return false;
    if (words.size() == 3) {
      r.End = ParseSeedLinkTime(words[2]);
      if (!r.End || *r.End < *r.Begin) return false;
    }
    r.Start = Request::From::kTime;
  } else {
    if (words.size() > 3) return false;
    if (words.size() >= 2 && words[1] != "-1") {
      const auto seq = Hex(words[1]);
      if (!seq) return false;
      r.Start = Request::From::kSequence;
      r.Sequence = *seq;
    }
    if (words.size() == 3) {
      // Used only when the sequence number is no longer held.
      r.Begin = ParseSeedLinkTime(words[2]);
      if (!r.Begin) return false;
    }
  }
  into = std::move(r);
  return true;
}

void SeedLinkSession::Info(const std::vector<std::string>& words) {
  // Words after the level (a newer protocol's stream patterns) are not used.
  const auto level = words.size() >= 2 ? ParseInfoLevel(words[1]) : std::nullopt;
  const archive::Micros now = Now ? Now() : 0;
  if (!level) {
    // The server's identity on channel ERR: a client says the level is not served and ends.
    reply_ += InfoPackets(InfoXml(InfoLevel::kId, identity_, store_, {}), now, true);
    return;
  }
  const std::vector<ConnectionView> connections =
      Connections ? Connections() : std::vector<ConnectionView>{};
  reply_ += InfoPackets(InfoXml(*level, identity_, store_, connections), now);
}

void SeedLinkSession::BeginStreaming() {
  streaming_ = true;
  const int64_t next = store_.Next(), oldest = store_.Oldest();
  int64_t first = next;
  for (Request& r : requests_) {
    switch (r.Start) {
      case Request::From::kNext:
        r.Ordinal = next;
        break;
      case Request::From::kSequence:
        // The client's number: the latest record that had it. Older than anything held, the
        // client gets all there is (or, given a time, what starts from there).
        r.Ordinal = OrdinalOf(r.Sequence, next);
        if (((r.Sequence - next) & kSequenceMask) < kAheadTolerated) {
          // A little ahead of the numbering (numbers lost with a crash): what comes next.
          r.Ordinal = next;
          r.Begin.reset();
        } else if (r.Ordinal < oldest) {
          r.Ordinal = r.Begin ? store_.FirstAtOrAfter(*r.Begin) : oldest;
        } else {
          r.Begin.reset();
        }
        break;
      case Request::From::kTime:
        r.Ordinal = store_.FirstAtOrAfter(*r.Begin);
        break;
    }
    first = std::min(first, r.Ordinal);
  }
  cursor_ = begin_ = first;
  live_ = cursor_ >= store_.Ring().Oldest();
  bool windowed = true;
  for (const Request& r : requests_) {
    windowed = windowed && r.End.has_value();
    if (r.End) windowsEnd_ = std::max(windowsEnd_.value_or(*r.End), *r.End);
  }
  if (!windowed) windowsEnd_.reset();
}

const SeedLinkSession::Request* SeedLinkSession::Wants(const JournalEntry& e) {
  auto chosen = std::find_if(chosen_.begin(), chosen_.end(),
                             [&](const auto& c) { return c.first == e.Code; });
  if (chosen == chosen_.end()) {
    // A journal holds a bounded number of streams; a record's own code is one of them.
    std::vector<size_t> matching;
    for (size_t i = 0; i < requests_.size(); ++i) {
      const Request& r = requests_[i];
      if (WildcardMatch(r.Station, e.Code.Station) && WildcardMatch(r.Network, e.Code.Network) &&
          r.Select.Matches(e.Code))
        matching.push_back(i);
    }
    chosen = chosen_.insert(chosen_.end(), {e.Code, std::move(matching)});
  }
  for (const size_t i : chosen->second) {
    const Request& r = requests_[i];
    if (e.Ordinal < r.Ordinal) continue;
    if (r.Begin && e.Last < *r.Begin) continue;
    // A window includes the record that begins at its end: that record holds the sample at the
    // end time, which a client that asks up to a time expects.
    if (r.End && e.Start > *r.End) continue;
    return &r;
  }
  return nullptr;
}

bool SeedLinkSession::Finished() const {
  // Dial-up and time windows end with "END" once all there is (or all the window) is sent.
  for (const Request& r : requests_) {
    if (r.Dialup) continue;
    // Done once the records reach past the end: the one that begins at it has come.
    if (!r.End || store_.Latest() <= *r.End) return false;
  }
  return !requests_.empty();
}

void SeedLinkSession::Packet(std::string& out, int64_t ordinal, const char* record) {
  out += "SL" + SequenceText(ordinal);
  out.append(record, kRecordBytes);
  ++packets_;
  bytes_ += static_cast<int64_t>(kRecordBytes + 8);
}

void SeedLinkSession::Fill(std::string& out, size_t room, const ArchiveBudget& budget) {
  const size_t replies = std::min(room, reply_.size());
  out.append(reply_, 0, replies);
  reply_.erase(0, replies);
  room -= replies;
  if (!reply_.empty()) return;
  if (!input_.empty()) ProcessInput();
  if (!streaming_ || endSent_) return;

  constexpr size_t kPacket = kRecordBytes + 8;
  std::array<char, kRecordBytes> bytes;
  for (size_t scanned = 0; room >= kPacket && scanned < limits_.ScanPerFill; ++scanned) {
    if (cursor_ >= store_.Next()) {
      if (Finished() && room >= 5) {
        out += "END";
        endSent_ = true;
      }
      return;
    }
    const size_t before = out.size();
    if (const ServedRecord* r = store_.Ring().At(cursor_)) {
      live_ = true;
      if (Wants({r->Ordinal, r->Start, r->Last, r->Code})) Packet(out, r->Ordinal, r->Bytes.data());
    } else if (live_) {
      return;  // fell behind past the ring: the server drops the client
    } else if (cursor_ < store_.Oldest()) {
      cursor_ = store_.Oldest();
      continue;
    } else if (budget.Spent()) {
      return;  // the archive is read on in the next slice
    } else if (const auto e = store_.Journal().Read(cursor_)) {
      if (windowsEnd_ && e->Start >= *windowsEnd_ + kLateRecord) {
        // Every window ended long before this record: nothing later is asked for.
        cursor_ = store_.Next();
        continue;
      }
      // Past the ring: the record from the archive, with its own number.
      if (Wants(*e) && archive_.Find(e->Code, e->Start, bytes)) Packet(out, cursor_, bytes.data());
    }
    room -= out.size() - before;
    ++cursor_;
  }
}

bool SeedLinkSession::Pending() const {
  if (!reply_.empty()) return true;
  if (!streaming_ || endSent_) return false;
  return cursor_ < store_.Next() || Finished();
}

std::string SeedLinkSession::Dropped() const {
  if (overlong_) return "a command line longer than " + std::to_string(limits_.MaxLine) + " bytes";
  if (streaming_ && live_ && cursor_ < store_.Ring().Oldest())
    return "fell behind past the ring of " + std::to_string(store_.Ring().Capacity()) + " records";
  return {};
}

ConnectionView SeedLinkSession::View() const {
  ConnectionView v;
  v.BeginOrdinal = begin_;
  v.CurrentOrdinal = streaming_ ? cursor_ : -1;
  v.Packets = packets_;
  v.Bytes = bytes_;
  v.Streaming = streaming_;
  v.Dialup = !requests_.empty() && requests_.front().Dialup;
  v.EndOfData = endSent_;
  for (const Request& r : requests_) {
    for (const std::string& p : r.Select.Patterns()) v.Selectors.push_back(p);
  }
  return v;
}

}  // namespace kuvo::serve
