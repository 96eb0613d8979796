// One run of a live stream into an SDS archive: the bytes of the port from a (re)connect to a
// break. Until a GPS time message ties the run to UTC it keeps its raw bytes and reads them
// only to find that anchor; then it reads them again, and every later byte once, through the
// timing rule, as a converter reads a file: the same bytes give the same dated samples.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/live_sds.h"
#include "archive/mseed_output.h"
#include "archive/timing_rule.h"

namespace kuvo::archive {

// Where the run before left the count of the recorder's marks, for a run that goes on after a
// silence or a lost port: the recorder kept counting, and the arrivals tell how long it was away.
struct LiveContinuation {
  TimingEnd End;
  int32_t ChannelCount = 0, SampleRate = 0;
};

class LiveRun : private RecordingEvents, private TimedOutput {
 public:
  LiveRun(const LiveSdsSettings& settings, const RecordingParameters& run, SdsArchive& archive,
          std::function<void(const std::string&)> note,
          std::optional<LiveContinuation> from = std::nullopt);
  ~LiveRun() override;

  // Reads the bytes that arrived at `now`; returns how many it took. The run can go no further
  // when the recorder started again (Restarted: the bytes from the one returned on are the
  // next run's) or when a header block could not be taken (Failure says why; the bytes taken
  // end with that block).
  size_t Feed(std::span<const uint8_t> bytes, Micros now);
  // Flushes what has waited for its latency; dates the run by the clock once GPS is overdue.
  void Tick(Micros now);
  // The end of the run: whatever it holds is dated and written.
  void Finish();

  bool Restarted() const { return restarted_; }
  // After Finish: where the count stands, for the next run (nullopt: nothing to go on from).
  std::optional<LiveContinuation> Continuation() const;
  const std::string& Failure() const { return failure_; }
  Micros LastArrival() const { return lastArrival_; }
  // The recorder's parameters as the run found them, once it has.
  const std::optional<RecordingParameters>& Found() const;
  size_t HeldBytes() const { return held_.size(); }

 private:
  struct Planner;

  // RecordingEvents: the reading that dates the samples.
  void Parameters(const RecordingParameters& p) override;
  void DataBlock(const int32_t* samples, bool secondMark) override;
  void Gps(const GpsBlock& block) override;
  void Shift(int32_t raw, int32_t micros) override;
  void Skipped(uint8_t b) override;
  // TimedOutput: on to the miniSEED, counted for the latency.
  void Block(const TimedBlock& block) override;
  void Health(const HealthSample& sample) override;

  // Reads the held bytes again, dated from the anchor; `byClock` says why when it is the clock's.
  void StartDating(const TimingAnchor& anchor, const std::string& byClock = {});
  void DateWithoutGps(const std::string& why);
  TimingAnchor ClockAnchor() const;
  std::optional<TimingAnchor> ContinuedAnchor() const;
  void Told(Micros now);
  void TellWarnings();
  void BackToGps();
  Micros ArrivalOf(int64_t goodBlock) const;
  void ClockStepped(Micros now);

  const LiveSdsSettings& settings_;
  RecordingParameters run_;
  CaptureParameters capture_;
  SdsArchive& archive_;
  std::function<void(const std::string&)> note_;

  // Before the anchor is known: the bytes, and when each piece of them arrived.
  std::unique_ptr<Planner> planner_;
  std::vector<uint8_t> held_;
  std::vector<std::pair<size_t, Micros>> heldPieces_;  // end of each piece in held_
  Micros firstHeld_ = 0;

  // Once it is known.
  std::unique_ptr<RecordingReader> reader_;
  std::unique_ptr<TimingRule> rule_;
  std::optional<RecordingParameters> params_;
  std::unique_ptr<MseedOutput> out_;
  // While dated by the clock: looks for the GPS time that takes over.
  std::optional<AnchorFinder> watcher_;
  int64_t watchedMarks_ = 0;

  // When the good blocks arrived, for those not yet flushed: the arrival of each piece and the
  // count of good blocks read up to its end.
  struct Piece {
    Micros Arrival;
    int64_t End;
  };
  std::deque<Piece> arrivals_;
  Micros arrival_ = 0;  // of the bytes being read
  Micros lastArrival_ = 0;
  int64_t goodIn_ = 0, goodOut_ = 0, goodFlushed_ = 0;
  std::optional<Micros> healthSince_;  // arrival of the oldest health value not flushed

  std::optional<LiveContinuation> from_;
  size_t toldWarnings_ = 0;
  bool clockDated_ = false;
  bool startSeen_ = false;  // the recorder's boot lines or header came before its data
  bool dataSeen_ = false;   // a data block's lead byte has come
  bool restarted_ = false;
  std::string failure_;
};

}  // namespace kuvo::archive
