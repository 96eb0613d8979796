// One server's link: connecting, the handshake, writing and acknowledgements, and outages.
#include "uplink/datalink_link.h"

#include <algorithm>
#include <set>

#include "archive/utc_time.h"
#include "uplink/archive_reader.h"

namespace kuvo::uplink {
namespace {

// Records read back from the archive at a time, per stream.
constexpr size_t kArchiveBatch = 32;
// Bytes the socket may hold unsent before the link waits for it.
constexpr size_t kMostPending = 64 * 1024;

}  // namespace

// Rounds to the nearest second first, so 59,600 ms is "1 min" and not "60 s". At most two units
// are shown and the rest is cut off: 3,661 s is "1 h 1 min".
std::string DurationText(int64_t ms) {
  const int64_t s = (ms + 500) / 1000;
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) {
    return std::to_string(s / 60) + " min" + (s % 60 ? " " + std::to_string(s % 60) + " s" : "");
  }
  if (s < 86'400) {
    const int64_t m = s / 60 % 60;
    return std::to_string(s / 3600) + " h" + (m ? " " + std::to_string(m) + " min" : "");
  }
  const int64_t h = s / 3600 % 24;
  return std::to_string(s / 86'400) + " d" + (h ? " " + std::to_string(h) + " h" : "");
}

DataLinkLink::DataLinkLink(platform::PollLoop& loop, const RecordMemory& memory,
                           LinkSettings settings, std::function<void(const std::string&)> log,
                           std::function<archive::Micros()> now)
    : loop_(loop),
      memory_(memory),
      settings_(std::move(settings)),
      log_(std::move(log)),
      now_(std::move(now)),
      socket_(loop, settings_.Tls) {
  // The handlers capture `this`, so the link must stay at one address for as long as the socket
  // may call them.
  socket_.OnConnected = [this] { SocketUp(); };
  socket_.OnData = [this](std::span<const char> bytes) { Data(bytes); };
  socket_.OnClosed = [this](const std::string& why) { Lost(why); };
}

// The last save keeps the acknowledgements that came in after the latest Tick.
DataLinkLink::~DataLinkLink() {
  *alive_ = false;
  Save();
}

// A steady clock, so setting the station's time neither triggers nor delays a timeout. Record
// times are compared with now_ instead.
int64_t DataLinkLink::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void DataLinkLink::Start() {
  std::string why;
  if (auto read = ReadLinkState(settings_.StateFile, why)) {
    state_ = std::move(*read);
  } else {
    if (!why.empty()) {
      log_("DataLink " + Name() + ": " + why +
           ": begun again; the server's own list of what it "
           "holds decides what it is sent");
    }
    // Marks the fresh state as unsaved, so that the Save below writes it even before anything is
    // acknowledged.
    dirty_ = true;
  }
  state_.Server = Name();
  Save();
  Connect();
}

// dirty_ is cleared only when the write succeeds, so a failed one is tried again at the next Tick.
// The same failure is logged once; a success in between lets it be logged again.
void DataLinkLink::Save() {
  if (!dirty_) return;
  const std::string why = WriteLinkState(settings_.StateFile, state_);
  if (why.empty()) {
    dirty_ = false;
    saveFailure_.clear();
  } else if (saveFailure_ != why) {
    saveFailure_ = why;
    log_("DataLink " + Name() + ": " + why);
  }
}

// A stream seen for the first time starts behind its last acknowledged sample, both for sending
// and for reading the archive. Places are only appended while streaming, because inFlight_ refers
// to them by index.
DataLinkLink::Place& DataLinkLink::PlaceOf(const archive::StreamCode& code) {
  for (Place& p : places_) {
    if (p.Code == code) return p;
  }
  const archive::Micros acked = state_.Of(code).Last;
  places_.push_back({code, acked, {}, acked});
  return places_.back();
}

void DataLinkLink::Connect() {
  phase_ = Phase::kConnecting;
  phaseSinceMs_ = NowMs();
  // Drops half a reply or a failure left from the previous connection, which would otherwise spoil
  // the first answer of this one.
  replies_.Clear();
  socket_.Open(settings_.Where);
}

void DataLinkLink::SocketUp() {
  phase_ = Phase::kId;
  phaseSinceMs_ = NowMs();
  socket_.Send(IdPacket(settings_.ClientId));
}

// One read may carry several replies, or part of one. Each is answered in turn until the link is
// given up, and the replies still buffered are then left for Connect to clear.
void DataLinkLink::Data(std::span<const char> bytes) {
  replies_.Feed(bytes);
  std::weak_ptr<bool> alive = alive_;
  while (auto reply = replies_.Next()) {
    answeredMs_ = NowMs();
    Answer(*reply);
    // Whether the link still exists is tested first, because phase_ may not be read once it is
    // gone.
    if (alive.expired() || phase_ == Phase::kPaused || phase_ == Phase::kConnecting) return;
  }
  if (!replies_.Failure().empty()) {
    socket_.Close();
    Lost(replies_.Failure());
  }
}

void DataLinkLink::Answer(const Reply& r) {
  switch (phase_) {
    case Phase::kId: {
      if (r.What != Reply::Kind::kId) {
        socket_.Close();
        return Lost("the server did not say who it is: " + r.Header + " " + r.Payload);
      }
      server_ = ReadServerId(r.Header);
      if (!server_.MayWrite) {
        socket_.Close();
        return Lost(
            "the server does not let this station write (its WriteIP does not include "
            "this station's address)");
      }
      // Checked before any record goes out: a server limit of 512 with records of 4096 bytes ends
      // the connection here.
      if (server_.PacketSize < settings_.RecordLength) {
        socket_.Close();
        return Lost("the server takes records of at most " + std::to_string(server_.PacketSize) +
                    " bytes, this station's are " + std::to_string(settings_.RecordLength) +
                    " (its MaxPacketSize, or --record-length 512)");
      }
      // Which of the station's streams the server holds up to when: what it has, it is not
      // sent again, acknowledged or not (a connection lost before the acknowledgement came,
      // a station killed before it kept it).
      std::set<std::string> stations;
      for (const AckedStream& a : state_.Acked)
        stations.insert(a.Code.Network + "_" + a.Code.Station);
      for (size_t i = 0; i < memory_.Streams(); ++i)
        stations.insert(memory_.Code(i).Network + "_" + memory_.Code(i).Station);
      // With no station to ask about, the server's list could change nothing, so the two requests
      // are skipped.
      if (stations.empty()) return StartStreaming();
      std::string pattern = "^FDSN:(";
      // The bar is left out right after the parenthesis only. Two stations give
      // "^FDSN:(XX_K017|XX_K018)_".
      for (const std::string& s : stations) pattern += (pattern.back() == '(' ? "" : "|") + s;
      pattern += ")_";
      phase_ = Phase::kMatch;
      phaseSinceMs_ = NowMs();
      // Both requests go out at once, and the phases kMatch and kInfo take their answers in that
      // order. The two share one timeout, since phaseSinceMs_ is not restarted between them.
      socket_.Send(MatchPacket(pattern));
      socket_.Send(InfoStreamsPacket());
      return;
    }
    case Phase::kMatch:
      // An ERROR only means no streams matched yet.
      phase_ = Phase::kInfo;
      return;
    case Phase::kInfo:
      // An answer of another kind is passed over, and streaming then starts from the saved state
      // alone.
      if (r.What == Reply::Kind::kInfo) TakeServerList(r.Payload);
      return StartStreaming();
    case Phase::kStreaming: {
      if (inFlight_.empty() || (r.What != Reply::Kind::kOk && r.What != Reply::Kind::kError))
        return;
      // Answers are matched to records by order alone: each OK or ERROR belongs to the oldest
      // record in flight. The number in the reply is not used.
      const InFlight done = inFlight_.front();
      inFlight_.pop_front();
      const Place& p = places_[done.Place];
      if (r.What == Reply::Kind::kError) {
        ++refused_;
        const std::string why = r.Payload.empty() ? r.Header : r.Payload;
        socket_.Close();
        // The message is put together from `p` before Lost runs, as Lost clears places_. state_ is
        // not advanced for the refused record.
        return Lost("the server refused " + p.Code.Name() + " at " +
                    archive::ReadableTime(done.Start) + ": " + why);
      }
      AckedStream& a = state_.Of(p.Code);
      // The maximum keeps the mark from moving back when a record ends earlier than one already
      // acknowledged.
      a.Last = std::max(a.Last, done.Last);
      dirty_ = true;
      ++acknowledged_;
      // The answer has freed a slot in the window, so the next record can go out at once.
      return Pump();
    }
    default:
      return;
  }
}

// Moves a stream's mark forward only. With 12:00:00 saved and 12:00:30 listed, sending goes on
// after 12:00:30; an earlier listed time changes nothing.
void DataLinkLink::TakeServerList(const std::string& xml) {
  for (const auto& [name, latest] : LatestPerStream(xml)) {
    const auto code = ParseServerStreamName(name);
    if (!code) continue;
    AckedStream& a = state_.Of(*code);
    if (latest > a.Last) {
      a.Last = latest;
      dirty_ = true;
    }
  }
}

void DataLinkLink::StartStreaming() {
  phase_ = Phase::kStreaming;
  answeredMs_ = NowMs();
  // From what the server holds, in time order.
  places_.clear();
  inFlight_.clear();
  // Runs over a copy, because PlaceOf calls state_.Of on the same state during the loop.
  for (const AckedStream& a : std::vector<AckedStream>(state_.Acked)) PlaceOf(a.Code);
  std::string line = "DataLink " + Name() + ": connected to " + server_.Text;
  if (!socket_.TlsVersion().empty()) line += " over " + socket_.TlsVersion();
  // Failed attempts before the first connection are not reported as an outage.
  if (outageSinceMs_ >= 0 && everConnected_) {
    line += ", after an outage of " + DurationText(NowMs() - outageSinceMs_);
  }
  log_(line);
  everConnected_ = true;
  // Minus one means that no outage is running, so the next loss starts again from the shortest
  // pause. This happens only after a completed handshake; a server that fails it keeps the pause
  // growing.
  outageSinceMs_ = -1;
  outageSaid_.clear();
  Pump();
}

// A record sent but not yet answered counts as missing. While streaming with nothing in flight, an
// empty memory counts as caught up.
bool DataLinkLink::CaughtUp() const {
  if (phase_ != Phase::kStreaming || !inFlight_.empty()) return false;
  for (size_t i = 0; i < memory_.Streams(); ++i) {
    const AckedStream* a = state_.Find(memory_.Code(i));
    if (!a || a->Last < memory_.Newest(i)) return false;
  }
  return true;
}

archive::Micros DataLinkLink::NeededFrom() const {
  archive::Micros from = kNever;
  for (const AckedStream& a : state_.Acked) {
    const auto m = memory_.Find(a.Code);
    // A stream the server has up to its newest record needs nothing kept.
    if (m && a.Last >= memory_.Newest(*m)) continue;
    from = std::min(from, a.Last + 1);
  }
  return state_.Begun() ? std::min(from, state_.Since) : from;
}

// Takes effect once, though both Wake and Pump call it. It waits until memory has a stream, since
// kNever would otherwise be recorded as the beginning.
void DataLinkLink::Begin() {
  if (state_.Begun() || memory_.Streams() == 0) return;
  // The first records since the server was given: what the archive held before is not sent.
  archive::Micros first = kNever;
  for (size_t i = 0; i < memory_.Streams(); ++i) first = std::min(first, memory_.CoveredFrom(i));
  state_.Begin(first);
  dirty_ = true;
}

void DataLinkLink::Wake() {
  Begin();
  if (phase_ != Phase::kStreaming || pumpQueued_) return;
  // After the archive's flush has handed over all its records: they go out together.
  pumpQueued_ = true;
  std::weak_ptr<bool> alive = alive_;
  loop_.After(0, [this, alive] {
    if (alive.expired()) return;
    pumpQueued_ = false;
    Pump();
  });
}

// Looks in three places in turn: records already read ahead, the archive, then memory. The pointer
// leads into one of these stores, so it holds only until that store changes.
const HeldRecord* DataLinkLink::Next(Place& p) {
  if (!p.Ahead.empty()) return &p.Ahead.front();
  const auto m = memory_.Find(p.Code);
  const archive::Micros covered = m ? memory_.CoveredFrom(*m) : kNever;
  const archive::Micros from = std::max(p.Sent, p.ReadUpTo);
  // The archive's days run to today, or to the stream's newest record (a clock set wrong).
  const archive::Micros lastDay = std::max(now_(), m ? memory_.Newest(*m) : now_());
  // The archive serves only what lies before memory's coverage. If that begins at 1000 and the
  // days are read up to 999, then 999 + 1 < 1000 is false and memory takes over without a gap.
  if (from + 1 < covered && from < lastDay + archive::kMicrosPerDay) {
    // Older than memory holds: from the archive.
    ArchiveRead read =
        ReadArchive(settings_.Archive, p.Code, from, covered, lastDay, kArchiveBatch);
    p.ReadUpTo = std::max(p.ReadUpTo, read.ReadUpTo);
    for (HeldRecord& r : read.Records) p.Ahead.push_back(std::move(r));
    if (!p.Ahead.empty()) return &p.Ahead.front();
  }
  if (!m) return nullptr;
  return memory_.After(*m, p.Sent);
}

void DataLinkLink::Pump() {
  // Sending may call back into the link, and a nested Pump would change places_ and inFlight_
  // under the loop below.
  if (pumping_) return;
  pumping_ = true;
  Begin();
  // Streams memory has that the link does not know yet.
  for (size_t i = 0; i < memory_.Streams(); ++i) PlaceOf(memory_.Code(i));
  std::weak_ptr<bool> alive = alive_;
  while (phase_ == Phase::kStreaming && inFlight_.size() < settings_.Window &&
         socket_.Pending() < kMostPending) {
    size_t best = places_.size();
    const HeldRecord* record = nullptr;
    // Takes the earliest start among the streams' next records, so they go out merged in time
    // order. On equal starts the stream with the lower index goes first.
    for (size_t i = 0; i < places_.size(); ++i) {
      const HeldRecord* r = Next(places_[i]);
      if (r && (!record || r->Start < record->Start)) {
        record = r;
        best = i;
      }
    }
    if (!record) break;
    Place& p = places_[best];
    // Built before Ahead is popped, which destroys a record that came from there.
    const std::string packet =
        WritePacket(record->Code, record->Start, record->Last, record->Bytes);
    // All bookkeeping is done before Send, which may end the connection and clear these lists.
    inFlight_.push_back({best, record->Start, record->Last});
    p.Sent = std::max(p.Sent, record->Last);
    if (!p.Ahead.empty() && &p.Ahead.front() == record) p.Ahead.pop_front();
    // The wait for an answer starts with the first record in flight, so idle time before it does
    // not count as silence.
    if (inFlight_.size() == 1) answeredMs_ = NowMs();
    socket_.Send(packet);
    if (alive.expired()) return;
  }
  pumping_ = false;
}

// Forgets what was in flight. Unacknowledged records have not moved state_, so they are sent again
// after reconnecting, unless the server's list shows it has them.
void DataLinkLink::Lost(const std::string& why) {
  pumping_ = false;
  inFlight_.clear();
  places_.clear();
  if (outageSinceMs_ < 0) {
    outageSinceMs_ = NowMs();
    pauseMs_ = settings_.FirstPauseMs;
  }
  if (why != outageSaid_) {
    // Said when the outage begins, and again only when its reason changes.
    log_("DataLink " + Name() + ": " + why + "; " +
         (outageSaid_.empty()
              ? "trying again with a pause that grows to " + DurationText(settings_.LongestPauseMs)
              : std::string("still trying")));
    outageSaid_ = why;
  }
  Pause();
}

void DataLinkLink::Pause() {
  phase_ = Phase::kPaused;
  const int pause = pauseMs_;
  // Doubles up to the limit: from 1 s with a limit of 60 s, the pauses are 1, 2, 4, 8, 16, 32 and
  // then 60 s.
  pauseMs_ = std::min(settings_.LongestPauseMs, pauseMs_ * 2);
  std::weak_ptr<bool> alive = alive_;
  loop_.After(pause, [this, alive] {
    // Connects only if the link is still paused when the timer fires.
    if (!alive.expired() && phase_ == Phase::kPaused) Connect();
  });
}

// Acknowledgements only mark the state as changed, and the file is written here, so a fast stream
// does not cause a write per record.
void DataLinkLink::Tick() {
  Save();
  const int64_t now = NowMs();
  const bool connecting = phase_ == Phase::kConnecting || phase_ == Phase::kId ||
                          phase_ == Phase::kMatch || phase_ == Phase::kInfo;
  if (connecting && now - phaseSinceMs_ > settings_.ConnectTimeoutMs) {
    socket_.Close();
    return Lost("no answer within " + DurationText(settings_.ConnectTimeoutMs));
  }
  // Silence counts only while records are in flight, and any reply restarts the count.
  if (phase_ == Phase::kStreaming && !inFlight_.empty() &&
      now - answeredMs_ > settings_.AnswerTimeoutMs) {
    socket_.Close();
    return Lost("the server has not answered for " + DurationText(now - answeredMs_));
  }
  // Takes up sending again where Pump had stopped because the socket held too many unsent bytes.
  if (phase_ == Phase::kStreaming) Pump();
}

}  // namespace kuvo::uplink
