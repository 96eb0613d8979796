// The timing audit's own streams and readers: the simulated recorder's counter stream (every
// sample tells its index), edited second by second as a line, a card or a GPS receiver edits it,
// with each sample's true time (the recorder's drift while its GPS is off, a leap second) and
// each byte's time of sending; the station recorder fed those bytes at the line's pace with a
// clock and timers that follow them; and an archive read back with libmseed, every sample
// against its true time. Shared by the audit test and the day-long bench.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/utc_time.h"
#include "sim/simulator.h"

namespace kuvo::archive::audit {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// One second of the stream as the simulated recorder sent it, to be edited: its bytes, and when
// each was sent (the time of the sampling instant of the block it belongs to).
class SecondBytes {
 public:
  SecondBytes(Bytes bytes, std::vector<Micros> sent) : bytes_(std::move(bytes)), sent_(sent) {}

  // The byte offset of the k-th data block (k = 0: the mark); npos when there is none.
  size_t Block(int32_t k) const;
  size_t BlockEnd(size_t at) const;
  void Erase(size_t from, size_t to);
  void EraseBlock(int32_t k) { Erase(Block(k), BlockEnd(Block(k))); }
  void SetLead(int32_t k, uint8_t lead) { bytes_[Block(k)] = lead; }
  void Zero(size_t from, size_t n);
  // The GPS block's text (76 characters), or empty; replaced or removed.
  std::string Gps() const;
  void SetGps(const std::string& text);
  void RemoveGps();
  void Drop() { bytes_.clear(), sent_.clear(); }
  // Noise instead of the second's bytes: as many random bytes, sent over the same time.
  void Noise(uint64_t seed);

  const Bytes& Data() const { return bytes_; }
  const std::vector<Micros>& Sent() const { return sent_; }

 private:
  size_t GpsAt() const;
  Bytes bytes_;
  std::vector<Micros> sent_;
};

// TAIP texts: a GPS block for a UTC second (the GPS-UTC offset of the options), its time
// message removed, or its second turned into the leap second 23:59:60.
std::string GpsText(const sim::SimOptions& o, int64_t utcSeconds);
std::string WithoutTimeMessage(std::string text);
std::string AsLeapSecond(std::string text);
// Seconds since 1970 of the simulator's start.
int64_t StartSecond(const sim::SimOptions& o);
Micros StartTime(const sim::SimOptions& o);

// A stream with each sample's true time.
class AuditStream {
 public:
  explicit AuditStream(sim::SimOptions o) : options_(std::move(o)) {}

  // The recorder's clock runs `drift` fast while its GPS is off in [from, to) (seconds from the
  // start): its samples there are late by drift times the time since `from`; the first mark of
  // `to` is on time again.
  void Drift(int64_t from, int64_t to, double drift) { drifts_.push_back({from, to, drift}); }
  // The second `second` is 23:59:60; every second after it is labelled a second earlier.
  void LeapSecond(int64_t second) { leap_ = second; }
  // Each second's edit, after the simulator made it.
  std::function<void(int64_t second, SecondBytes&)> Edit;

  // Makes the preamble and `seconds` seconds; with a sink, gives it each second's bytes and
  // their sending times instead of keeping them (a day is too much to hold).
  void Generate(int64_t seconds,
                const std::function<void(const Bytes&, const std::vector<Micros>&)>& sink = {});
  // The true UTC time of sample n (n = 0: the first second's mark).
  Micros Truth(int64_t n) const;

  const sim::SimOptions& Options() const { return options_; }
  const Bytes& Data() const { return bytes_; }
  const std::vector<Micros>& Sent() const { return sent_; }

 private:
  struct Window {
    int64_t From, To;
    double Drift;
  };
  sim::SimOptions options_;
  std::vector<Window> drifts_;
  int64_t leap_ = -1;
  Bytes bytes_;
  std::vector<Micros> sent_;
};

// The station recorder (kuvo record's) fed bytes at the line's pace (115200 baud, the port read
// every 10 ms), its clock at each byte's arrival, off by `clockError`; its timers run as that
// clock passes them. Returns the data files it recorded (in `dir`); the live archive is in
// `dir/live`.
struct StationFeed {
  fs::path Dir;
  bool SaveStream = true;
  Micros ClockError = 0;
  std::string Station = "K017";
  Micros Latency = 5 * kMicrosPerSecond;
};
std::vector<std::string> FeedStation(const StationFeed& feed, const Bytes& bytes,
                                     const std::vector<Micros>& sent);
// The same, piece by piece.
class StationFeeder {
 public:
  explicit StationFeeder(const StationFeed& feed);
  ~StationFeeder();
  void Feed(const Bytes& bytes, const std::vector<Micros>& sent);
  // The line falls silent; the recorder is stopped. The data files it recorded.
  std::vector<std::string> Finish();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// Sample indices, per channel: a bit each.
using SampleBits = std::vector<bool>;
// The indices of every good data block of bytes, added to `into` (one per channel); `near` is
// the index expected there (the counter wraps every 2^24 samples).
void AddSentIndices(const Bytes& bytes, int32_t channels, std::vector<SampleBits>& into,
                    int64_t near = 0);

// A record read back.
struct AuditRecord {
  std::string Channel;
  Micros Start = 0, Period = 0;
  uint8_t TimingQuality = 0, QualityFlags = 0, ActivityFlags = 0;
  bool ClockLocked = false;
  std::vector<int32_t> Samples;
};
std::vector<AuditRecord> ReadRecords(const fs::path& file);

// What the audit found in an archive.
struct Finding {
  int64_t Samples = 0, Flagged = 0, Beyond = 0;
  Micros LargestError = 0, LargestUnflagged = 0;
  std::set<int> Qualities;
  int64_t Records = 0, QuestionableRecords = 0, LockedRecords = 0;
  int64_t Unflagged = 0, LockedOff = 0, Duplicates = 0, Lost = 0, Extra = 0;
  std::string FirstOff;  // the first sample off and not flagged
  // The state-of-health samples (LCE, GNS, LKI): by channel, each one's time and flags.
  struct Health {
    std::string Channel;
    Micros Time;
    int32_t Value;
    uint8_t Quality, Flags;
    bool Locked;
  };
  std::vector<Health> HealthSamples;
  // Each data sample's flags by its index (channel 1), for checks of their own.
  struct Flags {
    Micros Error;
    uint8_t Quality, QualityFlags, ActivityFlags;
    bool Locked;
  };
  std::vector<std::pair<int64_t, Flags>> Channel1;
};
// Reads every file under `root`: each data sample against its true time; `sent` (per channel)
// are the sample indices the inputs held, to find those lost, doubled or never sent. Each
// sample of channel 1 is kept in the finding only for `keepChannel1` (not for a day).
Finding Audit(const fs::path& root, const AuditStream& stream, const std::vector<SampleBits>& sent,
              bool keepChannel1 = true);
// The indices of every good data block of a byte stream, per channel.
std::vector<SampleBits> SentIndices(const Bytes& bytes, int32_t channels);

}  // namespace kuvo::archive::audit
