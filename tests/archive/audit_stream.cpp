// The timing audit's streams, the line-paced station feed and the archive's reading back.
#include "audit_stream.h"

#include <libmseed.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "acquisition/port_watch.h"
#include "platform/clock/scheduler.h"
#include "platform/serial/serial_port.h"
#include "station/recorder.h"
#include "stream/block_decoder.h"
#include "stream/gps_time.h"

namespace kuvo::archive::audit {
namespace {

constexpr size_t npos = static_cast<size_t>(-1);

// The lead bytes that begin a data block. A GPS block's 0xA0 is left out, so it takes no block
// number, and 0x90 counts, so a block keeps its number once an edit has made a fake mark of it.
bool DataLead(uint8_t b) {
  return b == 0x80 || b == 0x9F || b == 0x90;
}

// The recorder's line: 115200 baud, ten bits a byte.
constexpr Micros kByteTime = 1'000'000 / 11'520;
// The port is read this often (a serial adapter's latency timer).
constexpr Micros kReadEvery = 10'000;

// Opening does nothing: the bytes reach the recorder through PortData, called from Parts::Read.
struct Port : platform::SerialPort {
  std::optional<std::string> Open(const std::string&) override { return std::nullopt; }
  void Close() override {}
};
struct Watch : acquisition::PortWatch {
  std::string StableName(const std::string& port) override { return port; }
  bool Present(const std::string&) override { return true; }
};

// Timers that run when the clock passes them.
class TimedScheduler : public platform::Scheduler {
 public:
  // Holds a reference to the caller's clock, not a copy: that clock must outlive the scheduler,
  // and After sees it move.
  explicit TimedScheduler(const Micros& now) : now_(now) {}
  void After(int milliseconds, std::function<void()> task) override {
    // The running count adds 0 to 999 µs to the due time: the fourth task ever asked for, with 5
    // ms at time 0, is due at 5003. A task may so run just under a millisecond late, but not
    // early.
    tasks_.emplace(now_ + milliseconds * int64_t{1000} + order_++ % 1000, std::move(task));
  }
  void RunUntil(Micros t) {
    while (!tasks_.empty() && tasks_.begin()->first <= t) {
      // The task is moved out and its entry erased before it runs, because it may call After and
      // change the map. The loop then looks at the first entry again, so a task added with a due
      // time up to t still runs in this call.
      auto task = std::move(tasks_.begin()->second);
      tasks_.erase(tasks_.begin());
      task();
    }
  }

 private:
  const Micros& now_;
  std::multimap<Micros, std::function<void()>> tasks_;
  int64_t order_ = 0;
};

}  // namespace

// Finds data block k of this second, k = 0 being its first, or gives npos if there are too few.
// Blocks are counted afresh on each call, so an edit that erases or splits a block renumbers those
// after it: cases edit the later block first.
size_t SecondBytes::Block(int32_t k) const {
  int32_t n = -1;
  for (size_t i = 0; i < bytes_.size(); ++i) {
    if (DataLead(bytes_[i]) && ++n == k) return i;
  }
  return npos;
}

// A block's content bytes have the high bit clear, so the block runs to the next byte of 0x80 or
// more, whatever its kind, or to the end of the second.
size_t SecondBytes::BlockEnd(size_t at) const {
  size_t end = at + 1;
  while (end < bytes_.size() && bytes_[end] < 0x80) ++end;
  return end;
}

// Cuts [from, to) out of the bytes and their sending times together, as the two vectors must stay
// index for index. The bytes behind the cut keep their times, so a loss leaves a gap on the line
// and moves nothing forward.
void SecondBytes::Erase(size_t from, size_t to) {
  bytes_.erase(bytes_.begin() + static_cast<ptrdiff_t>(from),
               bytes_.begin() + static_cast<ptrdiff_t>(to));
  sent_.erase(sent_.begin() + static_cast<ptrdiff_t>(from),
              sent_.begin() + static_cast<ptrdiff_t>(to));
}

// The zeros keep the times of the bytes they replace, so they still take up the line; a range past
// the end is cut short.
void SecondBytes::Zero(size_t from, size_t n) {
  for (size_t i = from; i < std::min(bytes_.size(), from + n); ++i) bytes_[i] = 0;
}

// A xorshift generator, so a seed gives the same noise on each run. The + 1 gives seed 0 a state
// other than zero, which xorshift could not leave. Length and sending times stay as they were.
void SecondBytes::Noise(uint64_t seed) {
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (uint8_t& b : bytes_) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    b = static_cast<uint8_t>(x >> 24);
  }
}

size_t SecondBytes::GpsAt() const {
  // A GPS block is its lead byte and 76 characters. Written as i + 77 <= size, the bound also
  // holds for a second shorter than that, where size - 77 would wrap round.
  for (size_t i = 0; i + 77 <= bytes_.size(); ++i) {
    if (bytes_[i] == 0xA0) return i;
  }
  return npos;
}

std::string SecondBytes::Gps() const {
  const size_t at = GpsAt();
  if (at == npos) return "";
  return std::string(bytes_.begin() + static_cast<ptrdiff_t>(at) + 1,
                     bytes_.begin() + static_cast<ptrdiff_t>(at) + 77);
}

// Overwrites the text in place and leaves the sending times alone. The text's own length decides
// how much is written, so it must not exceed 76 characters. A second without a GPS block stays as
// it is.
void SecondBytes::SetGps(const std::string& text) {
  const size_t at = GpsAt();
  if (at == npos) return;
  std::copy(text.begin(), text.end(), bytes_.begin() + static_cast<ptrdiff_t>(at) + 1);
}

void SecondBytes::RemoveGps() {
  const size_t at = GpsAt();
  if (at != npos) Erase(at, at + 77);
}

std::string GpsText(const sim::SimOptions& o, int64_t utcSeconds) {
  return sim::GpsBlockText(o, utcSeconds, false);
}

// Four characters replace four at the start of the second message, so the block keeps its length
// and the PV message before it stays whole.
std::string WithoutTimeMessage(std::string text) {
  text.replace(39, 4, ">RXX");
  return text;
}

std::string AsLeapSecond(std::string text) {
  // The TM message's seconds (positions 48-49) and its checksum over positions 40-73.
  text.replace(47, 2, "60");
  // Comes after the seconds are replaced, since the checksum covers them. The offsets here count
  // from 0: 34 characters from 39 on, the checksum itself at 73 and 74.
  text.replace(73, 2, stream::TaipChecksum(text.substr(39, 34)));
  return text;
}

int64_t StartSecond(const sim::SimOptions& o) {
  return FromCalendar({o.Year, o.Month, o.Day, o.Hour, o.Minute, o.Second, 0}).value() /
         kMicrosPerSecond;
}

Micros StartTime(const sim::SimOptions& o) {
  return StartSecond(o) * kMicrosPerSecond;
}

// The instant at which sample n was really taken, against which Audit measures the archive's times
// and by which Generate sends the bytes.
Micros AuditStream::Truth(int64_t n) const {
  const int32_t rate = options_.SampleRate;
  // Rounds down for samples before the start too: at 100 sps, n = -1 gives (-1 - 99) / 100 = -1,
  // where plain division would give second 0.
  const int64_t second = n >= 0 ? n / rate : (n - rate + 1) / rate;
  // The period is a whole number of microseconds, so the rate must divide 1,000,000: 800 sps gives
  // 1250.
  const Micros nominal = n * (kMicrosPerSecond / rate);
  Micros t = StartTime(options_) + nominal;
  // With the leap at second 15, second 16 moves back onto the instants of second 15, and those
  // after it follow.
  if (leap_ >= 0 && second > leap_) t -= kMicrosPerSecond;
  for (const Window& w : drifts_) {
    if (second >= w.From && second < w.To) {
      // The drift grows from zero at the window's start and is gone at its end: at 0.5e-6, a
      // sample 1250 s into the window is 625 µs late.
      t += std::llround(w.Drift * static_cast<double>(nominal - w.From * kMicrosPerSecond));
    }
  }
  return t;
}

// With a sink, each second is handed on and nothing is kept, so a long stream needs little memory;
// without one, the stream gathers in bytes_ and sent_.
void AuditStream::Generate(
    int64_t seconds, const std::function<void(const Bytes&, const std::vector<Micros>&)>& sink) {
  sim::Simulator simulator(options_);
  bytes_.clear();
  sent_.clear();
  const auto keep = [&](const Bytes& b, const std::vector<Micros>& t) {
    if (sink) return sink(b, t);
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    sent_.insert(sent_.end(), t.begin(), t.end());
  };
  const Bytes preamble = simulator.Preamble();
  keep(preamble, std::vector<Micros>(preamble.size(), StartTime(options_) - kMicrosPerSecond));
  const int32_t rate = options_.SampleRate;
  sim::SimOptions afterLeap = options_;
  ++afterLeap.GpsUtcOffset;
  for (int64_t s = 0; s < seconds; ++s) {
    Bytes one;
    simulator.NextSecond(one);
    std::vector<Micros> sent(one.size());
    int64_t k = -1;
    Micros t = Truth(s * rate);
    for (size_t i = 0; i < one.size(); ++i) {
      // A data block holds one sample of each channel, and its bytes are all sent at that sample's
      // instant. Bytes of a GPS block have no data lead and take the time of the data block before
      // them.
      if (DataLead(one[i])) t = Truth(s * rate + ++k);
      sent[i] = t;
    }
    SecondBytes second(std::move(one), std::move(sent));
    if (leap_ >= 0 && s >= leap_ && !second.Gps().empty()) {
      // One second less than counted, for the inserted one. From 23:59:45 with the leap at 15,
      // second 15 gives 23:59:59, which AsLeapSecond turns into :60, and second 16 gives 00:00:00
      // with the new GPS offset.
      const int64_t utc = StartSecond(options_) + s - 1;
      second.SetGps(s == leap_ ? AsLeapSecond(GpsText(options_, utc)) : GpsText(afterLeap, utc));
    }
    // Edits come last, after the bytes have their times and the leap second its text, so whatever
    // they leave keeps its true sending time.
    if (Edit) Edit(s, second);
    keep(second.Data(), second.Sent());
  }
}

struct StationFeeder::Parts {
  // ClockError shifts the wall clock alone; the millisecond counter runs on the true `now`. The
  // services refer to other members, so those are declared before the recorder and outlive it.
  explicit Parts(const StationFeed& f)
      : feed(f),
        timers(now),
        recorder(Settings(f), station::StationServices{
                                  port, timers, watch, [this] { return now + feed.ClockError; },
                                  [] { return platform::LocalTime{2026, 12, 14, 9, 8, 7}; },
                                  [this] { return now / 1000; },
                                  [this](const std::string& line) {
                                    // A test for the prefix, whose 12 characters are then cut off.
                                    // The list of files rests on this wording of the recorder's
                                    // messages.
                                    if (line.rfind("Recorded as ", 0) == 0)
                                      files.push_back(line.substr(12));
                                  }}) {}
  static station::StationSettings Settings(const StationFeed& f) {
    station::StationSettings settings;
    settings.Port = "ttyUSB0";
    settings.WorkDir = f.Dir;
    settings.SaveStream = f.SaveStream;
    settings.Switches.UseExtHeader = false;
    settings.SdsDir = f.Dir / "live";
    settings.Sds.Codes.Station = f.Station;
    settings.Sds.Latency = f.Latency;
    return settings;
  }
  // Passes what the port has read by `readAt`.
  void Read() {
    // The clock moves first, as timers and recorder read it; timers due by then run before the new
    // bytes are passed.
    now = readAt;
    timers.RunUntil(now);
    recorder.PortData(pending);
    pending.clear();
  }

  StationFeed feed;
  Micros now = 0;
  TimedScheduler timers;
  Port port;
  Watch watch;
  std::vector<std::string> files;
  station::Recorder recorder;
  bool started = false;
  Micros arrival = 0, readAt = 0;
  Bytes pending;
};

StationFeeder::StationFeeder(const StationFeed& feed) : parts_(std::make_unique<Parts>(feed)) {}

// Defined here, where Parts is a complete type, as unique_ptr needs that to delete it.
StationFeeder::~StationFeeder() = default;

// May be called piece after piece, as a sink of Generate: the line's state and the bytes not yet
// read carry over to the next call.
void StationFeeder::Feed(const Bytes& bytes, const std::vector<Micros>& sent) {
  Parts& p = *parts_;
  // Each byte arrives once it was sent and the line had carried the bytes before it; the port
  // is read every 10 ms.
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Two bytes sent at the same instant t on an idle line arrive at t and t + 86 µs; after a long
    // block, the backlog delays the bytes behind it until the line catches up.
    p.arrival = std::max(sent[i], p.arrival + kByteTime);
    if (!p.started) {
      p.started = true;
      p.now = p.arrival;
      p.recorder.Start();
      p.readAt = (p.arrival / kReadEvery + 1) * kReadEvery;
    }
    // The bytes gathered so far are read before this later one joins them. A silence brings no
    // empty reads: timers due within it run at the first read after it.
    if (p.arrival > p.readAt) {
      p.Read();
      p.readAt = (p.arrival / kReadEvery + 1) * kReadEvery;
    }
    p.pending.push_back(bytes[i]);
  }
}

std::vector<std::string> StationFeeder::Finish() {
  Parts& p = *parts_;
  if (!p.started) return {};
  p.Read();
  // The line falls silent: what the archive held goes out within its latency.
  for (const Micros end = p.now + p.feed.Latency + 3 * kMicrosPerSecond; p.now < end;) {
    // Steps of 250 ms rather than one jump, so that a timer which sets itself again gets its later
    // turns too.
    p.now += kReadEvery * 25;
    p.timers.RunUntil(p.now);
  }
  // The list is returned after Stop, so a file the recorder reports while stopping is in it.
  p.recorder.Stop();
  return p.files;
}

std::vector<std::string> FeedStation(const StationFeed& feed, const Bytes& bytes,
                                     const std::vector<Micros>& sent) {
  StationFeeder feeder(feed);
  feeder.Feed(bytes, sent);
  return feeder.Finish();
}

std::vector<AuditRecord> ReadRecords(const fs::path& file) {
  std::vector<AuditRecord> records;
  MSFileParam* param = nullptr;
  MSRecord* msr = nullptr;
  // Ends at the end of the file and at a read error alike, with the records read until then.
  while (ms_readmsr_r(&param, &msr, file.c_str(), 0, nullptr, nullptr, 1, 1, 0) == MS_NOERROR) {
    AuditRecord r;
    r.Channel = msr->channel;
    r.Start = msr->starttime;
    r.Period = std::llround(kMicrosPerSecond / msr->samprate);
    // Without a blockette 1001 the quality is 255, outside the scale of 0 to 100, and Audit does
    // not take the record as flagged.
    r.TimingQuality = msr->Blkt1001 ? msr->Blkt1001->timing_qual : 255;
    r.ClockLocked = (msr->fsdh->io_flags & 0x20) != 0;
    r.QualityFlags = msr->fsdh->dq_flags;
    r.ActivityFlags = msr->fsdh->act_flags;
    const auto* samples = static_cast<const int32_t*>(msr->datasamples);
    r.Samples.assign(samples, samples + msr->numsamples);
    records.push_back(std::move(r));
  }
  // A call without a file name makes libmseed close the file and free the record and its reading
  // state.
  ms_readmsr_r(&param, &msr, nullptr, 0, nullptr, nullptr, 0, 0, 0);
  return records;
}

// Marks in `into` the samples whose blocks are still whole in these bytes, adding to earlier
// calls. One `near` serves the whole call, so a long stream goes in by pieces, with `near` moving
// along.
void AddSentIndices(const Bytes& b, int32_t channels, std::vector<SampleBits>& into, int64_t near) {
  into.resize(static_cast<size_t>(channels));
  const size_t length = 4 * static_cast<size_t>(channels);
  for (size_t i = 0; i < b.size(); ++i) {
    if (!DataLead(b[i])) continue;
    size_t end = i + 1;
    while (end < b.size() && b[end] < 0x80) ++end;
    // A block cut short or run into its neighbour is no sample sent: with 3 channels it must be
    // the lead byte and exactly 12 more.
    if (end != i + 1 + length) continue;
    for (int32_t c = 0; c < channels; ++c) {
      const int32_t value = stream::DecodeSample(&b[i + 1 + 4 * static_cast<size_t>(c)]);
      SampleBits& bits = into[static_cast<size_t>(c)];
      // The counter wraps every 2^24 samples: the index nearest the one expected.
      constexpr int64_t kWrap = int64_t{1} << 24;
      int64_t index = sim::CounterIndex(value, c);
      // With index 5 read and 16,777,000 expected, the quotient is 1 and the index becomes
      // 16,777,221.
      index += (near - index + kWrap / 2) / kWrap * kWrap;
      if (index < 0) continue;
      const auto n = static_cast<size_t>(index);
      if (n >= bits.size()) bits.resize(std::max(n + 1, 2 * bits.size()));
      bits[n] = true;
    }
  }
}

std::vector<SampleBits> SentIndices(const Bytes& b, int32_t channels) {
  std::vector<SampleBits> sent;
  AddSentIndices(b, channels, sent);
  return sent;
}

Finding Audit(const fs::path& root, const AuditStream& stream, const std::vector<SampleBits>& sent,
              bool keepChannel1) {
  Finding f;
  const sim::SimOptions& o = stream.Options();
  const Micros period = kMicrosPerSecond / o.SampleRate;
  const Micros t0 = StartTime(o);
  const std::string components = o.ChannelCount == 1 ? "Z" : "ZNE";
  // Each index archived once, and twice.
  std::vector<SampleBits> once(sent.size()), twice(sent.size());
  // Returns before the lost samples are counted, so without an archive directory Lost stays 0 as
  // well.
  if (!fs::exists(root)) return f;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting makes FirstOff and the order of Channel1 the same on
  // each run.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    for (const AuditRecord& rec : ReadRecords(file)) {
      // Health channels are told from data by their period alone, so the stream's rate must differ
      // from theirs.
      if (rec.Period != period) {
        for (size_t k = 0; k < rec.Samples.size(); ++k) {
          f.HealthSamples.push_back({rec.Channel, rec.Start + static_cast<Micros>(k) * rec.Period,
                                     rec.Samples[k], rec.TimingQuality, rec.QualityFlags,
                                     rec.ClockLocked});
        }
        continue;
      }
      const size_t ch = components.find(rec.Channel.back());
      if (ch == std::string::npos || ch >= sent.size()) continue;
      const bool questionable = (rec.QualityFlags & 0x80) != 0;
      // Flagged takes both signs, the questionable time tag and a quality below 50; one without
      // the other leaves a wrong time counted as unflagged.
      const bool flagged = questionable && rec.TimingQuality < 50;
      ++f.Records;
      f.QuestionableRecords += questionable;
      f.LockedRecords += rec.ClockLocked;
      f.Qualities.insert(rec.TimingQuality);
      for (size_t k = 0; k < rec.Samples.size(); ++k) {
        const Micros time = rec.Start + static_cast<Micros>(k) * rec.Period;
        // The counter wraps every 2^24 samples (5.8 hours at 800 sps): the index nearest the
        // sample's time.
        constexpr int64_t kWrap = int64_t{1} << 24;
        int64_t n = sim::CounterIndex(rec.Samples[k], static_cast<int32_t>(ch));
        const int64_t nominal = (time - t0) / period;
        // The record's own time picks the wrap. A time late by half a wrap or more (23.3 hours at
        // 100 sps) so lands on a later index, and the sample shows as lost, not as a large error.
        n += (nominal - n + kWrap / 2) / kWrap * kWrap;
        if (n >= 0) {
          const auto at = static_cast<size_t>(n);
          SampleBits& seen = once[ch];
          if (at >= seen.size()) {
            seen.resize(std::max(at + 1, 2 * seen.size()));
            // Both maps grow together, so an index valid in one is valid in the other.
            twice[ch].resize(seen.size());
          }
          if (seen[at]) {
            // Counts an index once however often it recurs: a sample archived three times is one
            // duplicate.
            if (!twice[ch][at]) ++f.Duplicates;
            twice[ch][at] = true;
          }
          seen[at] = true;
        }
        const Micros error = time - stream.Truth(n);
        const Micros size = std::llabs(error);
        // Doubling the error avoids halving an odd period: at 800 sps, 625 µs is still within half
        // a sample and 626 is off.
        const bool off = 2 * size > period;
        ++f.Samples;
        f.Flagged += flagged;
        f.Beyond += off;
        f.LargestError = std::max(f.LargestError, size);
        if (!flagged) f.LargestUnflagged = std::max(f.LargestUnflagged, size);
        if (ch == 0 && keepChannel1) {
          f.Channel1.push_back(
              {n,
               {error, rec.TimingQuality, rec.QualityFlags, rec.ActivityFlags, rec.ClockLocked}});
        }
        // The count goes up for each such sample, but the text is made for the first alone.
        if (off && !flagged && f.Unflagged++ == 0) {
          char where[200];
          std::snprintf(where, sizeof where, "%s sample %lld (second %lld): %+.3f ms, TQ %d%s%s",
                        rec.Channel.c_str(), static_cast<long long>(n),
                        static_cast<long long>(n / o.SampleRate),
                        static_cast<double>(error) / 1000.0, rec.TimingQuality,
                        questionable ? ", questionable" : "", rec.ClockLocked ? ", locked" : "");
          f.FirstOff = where;
        }
        if (off && rec.ClockLocked) ++f.LockedOff;
      }
    }
  }
  for (size_t ch = 0; ch < sent.size(); ++ch) {
    const SampleBits& seen = once[ch];
    // The maps differ in length, and doubling leaves spare room at their ends, so an index past
    // either end counts as not set.
    for (size_t n = 0; n < std::max(seen.size(), sent[ch].size()); ++n) {
      const bool archived = n < seen.size() && seen[n];
      const bool wasSent = n < sent[ch].size() && sent[ch][n];
      if (archived && !wasSent) ++f.Extra;
      if (wasSent && !archived) ++f.Lost;
    }
  }
  return f;
}

}  // namespace kuvo::archive::audit
