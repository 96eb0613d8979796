// A run of a live stream, dated and filed as it arrives.
#include "archive/live_run.h"

#include <algorithm>

#include "stream/stream_reader.h"

namespace kuvo::archive {
namespace {

// The most a 115200-baud line carries (10 bits a byte): held bytes never exceed twice the
// GPS wait's worth of it, whatever the clock does.
constexpr int64_t kLineBytesPerSecond = 11'520;

std::string WaitText(Micros wait) {
  const int64_t seconds = wait / kMicrosPerSecond;
  return seconds % 60 == 0 ? std::to_string(seconds / 60) + " min" : std::to_string(seconds) + " s";
}

}  // namespace

// The first reading of a run: its parameters, its counts of blocks and marks, the first mark
// that a time message dates, and the settings its stream shows. The counts and the time messages
// do not depend on the settings: the reader takes every lead byte as it comes, whatever its
// header says, so that a header block it cannot take is found where it is.
struct LiveRun::Planner : RecordingEvents {
  explicit Planner(const CaptureParameters& capture)
      : Check(capture.ChannelCount, capture.SampleRate), Reader(*this, capture) {}

  void Parameters(const RecordingParameters& p) override { Params = p; }
  void DataBlock(const int32_t* samples, bool secondMark) override {
    Finder.DataBlock(samples, secondMark);
    ++Blocks;
    if (secondMark) {
      if (Marks++ == 0) FirstMarkArrival = Arrival;
      SinceMark = 0;
    } else {
      ++SinceMark;
    }
  }
  void Gps(const GpsBlock& block) override { Finder.Gps(block); }

  std::optional<RecordingParameters> Params;
  AnchorFinder Finder;
  int64_t Blocks = 0, Marks = 0, SinceMark = 0;
  Micros LastBlockArrival = 0;
  Micros Arrival = 0;  // of the bytes being read
  std::optional<Micros> FirstMarkArrival;
  stream::SettingsCheck Check;
  RecordingReader Reader;  // last: it reports to the members above
};

LiveRun::LiveRun(const LiveSdsSettings& settings, const RecordingParameters& run,
                 SdsArchive& archive, std::function<void(const std::string&)> note,
                 std::optional<LiveContinuation> from)
    : settings_(settings),
      run_(run),
      archive_(archive),
      note_(std::move(note)),
      from_(std::move(from)) {
  capture_.ChannelCount = run.ChannelCount;
  capture_.SampleRate = run.SampleRate;
  capture_.Gain = run.Gain;
  capture_.CheckStream = false;  // the run's parameters are its own to check
  planner_ = std::make_unique<Planner>(capture_);
}

LiveRun::~LiveRun() = default;

size_t LiveRun::Feed(std::span<const uint8_t> bytes, Micros now) {
  ClockStepped(now);
  lastArrival_ = arrival_ = now;
  // A recorder that starts again sends its boot lines and header block: after data, they begin
  // a new run, dated afresh. Their lead byte still comes to this run, where it completes the
  // block before it.
  size_t take = bytes.size();
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = bytes[i];
    if (b == stream::kDataLead || b == stream::kSecondMarkLead || b == stream::kDataLeadAlt) {
      dataSeen_ = true;
    } else if ((b == stream::kHeaderLead || b == stream::kBootLead) && !dataSeen_) {
      startSeen_ = true;  // the recorder started: its marks are counted afresh
    } else if ((b == stream::kHeaderLead || b == stream::kBootLead) && dataSeen_ &&
               settings_.FindRestarts) {
      take = i + 1;
      restarted_ = true;
      break;
    }
  }
  const std::span<const uint8_t> part = bytes.first(take);
  const size_t next = restarted_ ? take - 1 : take;

  if (!planner_) {
    Told(now);
    const uint64_t before = reader_->BytesRead();
    reader_->Feed(part);
    TellWarnings();
    failure_ = reader_->Failure();
    return failure_.empty() ? next : static_cast<size_t>(reader_->BytesRead() - before);
  }
  Planner& p = *planner_;
  const uint64_t before = p.Reader.BytesRead();
  const int64_t blocks = p.Blocks;
  p.Arrival = now;
  p.Finder.SetReference(DateReference{DateReference::Kind::kClock, now});
  p.Reader.Feed(part);
  const auto used = static_cast<size_t>(p.Reader.BytesRead() - before);
  p.Check.Feed(part.first(used));
  if (p.Blocks != blocks) p.LastBlockArrival = now;
  if (held_.empty()) firstHeld_ = now;
  held_.insert(held_.end(), part.begin(), part.begin() + static_cast<ptrdiff_t>(used));
  heldPieces_.emplace_back(held_.size(), now);
  failure_ = p.Reader.Failure();
  if (!failure_.empty()) return used;
  if (p.Finder.Found()) {
    // Dated once the stream has shown its settings too: most often by the same second.
    if (p.Check.Decided()) StartDating(*p.Finder.Found());
  } else if (const auto continued = p.Marks > 3 && p.Check.Decided() && p.Check.Shown()
                                        ? ContinuedAnchor()
                                        : std::nullopt) {
    // No GPS time at the start: the count goes on from the run before.
    StartDating(*continued);
  } else if (static_cast<int64_t>(held_.size()) >
             2 * kLineBytesPerSecond * (settings_.GpsWait / kMicrosPerSecond + 1)) {
    DateWithoutGps("no GPS time for " + WaitText(settings_.GpsWait));
  }
  return next;
}

void LiveRun::Tick(Micros now) {
  ClockStepped(now);
  if (planner_) {
    if (held_.empty() || now - firstHeld_ < settings_.GpsWait) return;
    DateWithoutGps("no GPS time for " + WaitText(settings_.GpsWait));
    if (planner_) return;
  }
  if (!out_) return;  // not archived
  // The next tick may come a tick period late itself: what would be late by then goes now.
  const Micros due = now - settings_.Latency + 2 * settings_.TickPeriod;
  // Seconds the timing rule still holds in question go out as they stand.
  rule_->GiveOut(due);
  const bool dataDue = goodOut_ > goodFlushed_ && ArrivalOf(goodFlushed_) <= due;
  if (dataDue) {
    out_->FlushData();
    goodFlushed_ = goodOut_;
    while (!arrivals_.empty() && arrivals_.front().End <= goodFlushed_) arrivals_.pop_front();
  }
  // A second's state of health is given out with its data, a second after its block arrived:
  // it goes with the data, which is due by the arrival of the second's first block.
  if (healthSince_ && (dataDue || *healthSince_ <= due)) {
    out_->FlushHealth();
    healthSince_.reset();
  }
}

void LiveRun::Finish() {
  if (planner_) {
    if (planner_->Blocks == 0) return;  // no sample to write
    DateWithoutGps("no GPS time in the run");
    if (planner_) return;  // nothing a recorder sent
  }
  if (reader_) reader_->EndOfInput();
  rule_->Finish();
  TellWarnings();
  if (out_) out_->Flush();
}

void LiveRun::TellWarnings() {
  // What the timing rule did not trust (a GPS time, a rollover): said as it comes.
  for (; toldWarnings_ < rule_->Warnings().size(); ++toldWarnings_) {
    note_(rule_->Warnings()[toldWarnings_]);
  }
}

void LiveRun::Told(Micros now) {
  rule_->SetReference(DateReference{DateReference::Kind::kClock, now});
  rule_->Arrived(now);
}

std::optional<LiveContinuation> LiveRun::Continuation() const {
  if (!rule_ || clockDated_ || !params_) return std::nullopt;
  const std::optional<TimingEnd> end = rule_->End();
  if (!end || !end->Lock || !end->MarkArrival) return std::nullopt;
  return LiveContinuation{*end, params_->ChannelCount, params_->SampleRate};
}

std::optional<TimingAnchor> LiveRun::ContinuedAnchor() const {
  // The recorder went on counting while nothing came: the seconds it was away are the time
  // between the arrivals of its marks, as long as this computer's clock keeps time to a
  // fraction of a second over it.
  constexpr Micros kLongest = 6 * 3600 * kMicrosPerSecond, kSure = 3600 * kMicrosPerSecond;
  constexpr Micros kSlack = 300'000;
  const Planner& p = *planner_;
  if (!from_ || startSeen_ || !p.FirstMarkArrival || !from_->End.MarkArrival) return std::nullopt;
  const auto& shown = p.Check.Settings();
  if (!shown || shown->SampleRate != from_->SampleRate ||
      shown->ChannelCount != from_->ChannelCount) {
    return std::nullopt;
  }
  const Micros gap = *p.FirstMarkArrival - *from_->End.MarkArrival;
  if (gap < kMicrosPerSecond / 2 || gap > kLongest) return std::nullopt;
  const int64_t seconds = (gap + kMicrosPerSecond / 2) / kMicrosPerSecond;
  TimingAnchor a;
  a.Continued = true;
  a.MarkIndex = 0;
  a.Time = from_->End.MarkTime + seconds * kMicrosPerSecond;
  a.FirstMarkSlot = p.Finder.FirstMarkSlot();
  a.Lock = from_->End.Lock;
  a.Sure =
      from_->End.Sure && gap <= kSure && std::llabs(gap - seconds * kMicrosPerSecond) <= kSlack;
  return a;
}

void LiveRun::StartDating(const TimingAnchor& anchor, const std::string& byClock) {
  rule_ = std::make_unique<TimingRule>(static_cast<TimedOutput&>(*this));
  rule_->SetAnchor(anchor);
  // Read as the stream shows itself (decided by now), whatever a header block or the run's
  // parameters say.
  CaptureParameters capture = capture_;
  capture.Shown = planner_->Check.Settings();
  reader_ = std::make_unique<RecordingReader>(static_cast<RecordingEvents&>(*this), capture);
  if (anchor.Continued) {
    note_("no GPS time after a gap of " +
          std::to_string((anchor.Time - from_->End.MarkTime) / kMicrosPerSecond - 1) +
          " s in the stream: counted on from the run before, from " + ReadableTime(anchor.Time) +
          " UTC" +
          (anchor.Sure ? "" : " (the gap's length is not sure: flagged until the next GPS time)"));
  }
  if (!byClock.empty()) {
    watcher_.emplace();
    watchedMarks_ = 0;
    note_(byClock + ": dated by this computer's clock from " + ReadableTime(anchor.Time) +
          " UTC on, timing quality 0, clock not locked, flagged questionable");
  }
  // The bytes held so far, read again with the times they arrived.
  std::vector<uint8_t> held;
  held.swap(held_);
  std::vector<std::pair<size_t, Micros>> pieces;
  pieces.swap(heldPieces_);
  planner_.reset();
  size_t from = 0;
  for (const auto& [end, arrival] : pieces) {
    arrival_ = arrival;
    Told(arrival);
    reader_->Feed(std::span(held).subspan(from, end - from));
    from = end;
  }
  TellWarnings();
  arrival_ = lastArrival_;
}

void LiveRun::DateWithoutGps(const std::string& why) {
  Planner& p = *planner_;
  if (p.Blocks == 0) {
    // Nothing but stray bytes, boot lines or GPS blocks for the whole wait: nothing to date.
    held_.clear();
    heldPieces_.clear();
    return;
  }
  p.Check.Release();  // what the stream has shown is all there is to go by
  // A first time message that no second one confirmed is still better than the clock, and the
  // count of the run before.
  if (const auto best = p.Finder.Best()) return StartDating(*best);
  if (const auto continued = ContinuedAnchor()) return StartDating(*continued);
  if (!p.Check.Shown()) {
    // Noise, or faults in every second: nothing shows a recorder's data blocks and marks, and
    // nothing of it is dated by the clock. The run looks again in what comes next.
    note_("the line shows no recorder's stream (noise?): " + std::to_string(held_.size()) +
          " bytes not archived");
    held_.clear();
    heldPieces_.clear();
    planner_ = std::make_unique<Planner>(capture_);
    return;
  }
  clockDated_ = true;
  StartDating(ClockAnchor(), why);
}

TimingAnchor LiveRun::ClockAnchor() const {
  // The last block read arrived last: the first is counted back from it as the timing rule
  // counts forward from the first (blocks before the first mark at the rate, whole seconds
  // from mark to mark).
  const Planner& p = *planner_;
  const auto& shown = p.Check.Settings();  // decided by now
  const Micros period = kMicrosPerSecond / (shown ? shown->SampleRate : p.Params->SampleRate);
  const int64_t beforeMark = std::max<int64_t>(p.Finder.FirstMarkSlot(), 0);
  const Micros sinceFirst =
      p.Marks == 0 ? (p.Blocks - 1) * period
                   : beforeMark * period + (p.Marks - 1) * kMicrosPerSecond + p.SinceMark * period;
  TimingAnchor a = HeaderAnchor(p.LastBlockArrival - sinceFirst, p.Finder.FirstMarkSlot());
  a.ComputerClock = true;
  return a;
}

void LiveRun::BackToGps() {
  // This mark is the watcher's mark number watchedMarks_: counted from the mark the GPS dated.
  const TimingAnchor& found = *watcher_->Found();
  const Micros markTime = found.Time + (watchedMarks_ - found.MarkIndex) * kMicrosPerSecond;
  watcher_.reset();
  rule_->Finish();
  TellWarnings();
  rule_ = std::make_unique<TimingRule>(static_cast<TimedOutput&>(*this));
  toldWarnings_ = 0;
  rule_->Parameters(*params_);
  TimingAnchor anchor;
  anchor.Time = markTime;
  anchor.FirstMarkSlot = 0;
  rule_->SetAnchor(anchor);
  Told(arrival_);
  clockDated_ = false;
  note_("GPS time found: dated by GPS from " + ReadableTime(markTime) + " UTC on");
}

void LiveRun::Parameters(const RecordingParameters& p) {
  const bool otherSettings = p.ChannelCount != run_.ChannelCount ||
                             p.SampleRate != run_.SampleRate ||
                             (run_.Gain != 0 && p.Gain != run_.Gain);
  if (!reader_->Warnings().empty()) {
    // The header block gave way to the stream.
    for (const std::string& warning : reader_->Warnings()) note_(warning);
  } else if (p.Header.Text().empty() && otherSettings) {
    note_("its stream is " + stream::StreamSettingsText({p.ChannelCount, p.SampleRate}) +
          " (the run had " + SettingsText(run_.ChannelCount, run_.SampleRate, run_.Gain) +
          "): read as the stream is");
  } else if (!p.Header.Text().empty() && otherSettings) {
    note_("the recorder's header block says " + SettingsText(p.ChannelCount, p.SampleRate, p.Gain) +
          " (the run had " + SettingsText(run_.ChannelCount, run_.SampleRate, run_.Gain) + ")");
  }
  params_ = p;
  if (p.Header.Text().empty()) {
    // No header block in the stream: the run's own knowledge of the recorder names it.
    params_->DeviceNo = run_.DeviceNo;
    params_->Version = run_.Version;
    params_->Header = run_.Header;
  }
  CodeSettings codes = settings_.Codes;
  if (codes.Components && !ValidComponents(*codes.Components, p.ChannelCount)) {
    codes.Components.reset();
    note_("the components " + *settings_.Codes.Components + " do not fit the recorder's " +
          std::to_string(p.ChannelCount) + (p.ChannelCount == 1 ? " channel" : " channels") +
          ": named " + (p.ChannelCount == 1 ? "Z" : "ZNE") + " instead");
  }
  PackSettings pack = settings_.Pack;
  pack.SplitAtMidnight = true;
  // A station code that names no one recorder would merge recorders in the archive.
  if (const std::optional<RecordingCodes> named = CodesFor(*params_, codes)) {
    out_ = std::make_unique<MseedOutput>(*named, p.SampleRate, pack, archive_);
    if (settings_.Watcher) settings_.Watcher->Channels(named->Data, p.SampleRate);
  } else {
    note_("the recorder's number is not known (" + NoRecorderNumber(*params_) +
          "): this run is not archived; give --station");
  }
  rule_->Parameters(*params_);
}

void LiveRun::DataBlock(const int32_t* samples, bool secondMark) {
  if (watcher_) {
    if (secondMark && watcher_->Found()) {
      BackToGps();
    } else {
      watcher_->DataBlock(samples, secondMark);
      if (secondMark) ++watchedMarks_;
    }
  }
  if (samples) {
    ++goodIn_;
    if (arrivals_.empty() || arrivals_.back().Arrival != arrival_) {
      arrivals_.push_back({arrival_, goodIn_});
    } else {
      arrivals_.back().End = goodIn_;
    }
  }
  rule_->DataBlock(samples, secondMark);
}

void LiveRun::Gps(const GpsBlock& block) {
  rule_->Gps(block);
  if (watcher_) watcher_->Gps(block);
}

void LiveRun::Shift(int32_t raw, int32_t micros) {
  rule_->Shift(raw, micros);
}

void LiveRun::Skipped(uint8_t b) {
  rule_->Skipped(b);
}

void LiveRun::Block(const TimedBlock& block) {
  ++goodOut_;
  if (!out_) return;
  out_->Block(block);
  if (settings_.Watcher) settings_.Watcher->Block(block);
}

void LiveRun::Health(const HealthSample& sample) {
  if (!out_) return;
  if (!healthSince_) healthSince_ = arrival_;
  out_->Health(sample);
}

const std::optional<RecordingParameters>& LiveRun::Found() const {
  return planner_ ? planner_->Params : params_;
}

Micros LiveRun::ArrivalOf(int64_t goodBlock) const {
  for (const Piece& piece : arrivals_) {
    if (piece.End > goodBlock) return piece.Arrival;
  }
  return lastArrival_;
}

void LiveRun::ClockStepped(Micros now) {
  // The computer's clock was set back: what arrived "later" than now arrived now, so that
  // nothing waits for the clock to catch up.
  if (now >= lastArrival_) return;
  for (Piece& piece : arrivals_) piece.Arrival = std::min(piece.Arrival, now);
  if (healthSince_) healthSince_ = std::min(*healthSince_, now);
  firstHeld_ = std::min(firstHeld_, now);
  lastArrival_ = now;
}

}  // namespace kuvo::archive
