// An SDS archive written live from the bytes a run receives from the recorder's port, under the
// same timing rule and filing rules as converting a recording: the stream read by the recording
// reader, dated by the timing rule, packed into miniSEED and appended to the day files, each
// record reaching its file within the latency so that a network's processing reads it live.
//
// - Records are flushed, not filled: every data sample is in a record in its day file at most
//   `Latency` after it arrived, the state-of-health channels too: what is held is flushed at the
//   last Tick before the oldest of it would be late. Records go straight to the system, where
//   readers see them at once and a writer that is killed leaves only whole records. A flush
//   packs what is held into records, the last one partly filled, so a live archive has more
//   records than a converted one (at most one more a channel for each latency); no sample is
//   held back or written twice for it.
// - The timing rule gives out a second when the next second's mark arrives, and holds a run
//   until its first GPS time message is sure (the second one, a second later): the latency must
//   be 2 s or more. It is told when the bytes arrived (a silence of N seconds while the GPS is
//   off lost N seconds) and checks GPS dates against this computer's clock; what it still holds
//   in doubt when the latency is up is written flagged.
// - A run without GPS time at its start that follows one which had it (after a silence or a
//   lost port, not a restart) goes on counting from that run's last mark, by the time between
//   their arrivals. One that has had no GPS time for `GpsWait` otherwise is dated from this
//   computer's clock at the arrival of its blocks (timing quality 0, clock not locked, flagged)
//   and goes on so; once a GPS time message comes, the run is dated by GPS again from the next
//   second mark on. Until then the run's bytes wait in memory: at most the wait's worth of the
//   line's full rate. Bytes that never show a recorder's stream (noise) are not archived.
// - A run is read with the channel count and rate its stream shows (the length of its data
//   blocks, the blocks between its second marks), as a converter reads a recording: a header
//   block, or the settings the run expected, that the stream contradicts gives way to it, and a
//   note says so. The stream shows them while the run waits for its first GPS time; only when it
//   is not what the run expected does the run wait for a second more of it.
// - Break ends a run (the port was lost, or the run ended): what it holds is dated and written.
//   The next bytes begin a new run, so the archive shows a gap where no data came. A line that
//   stays silent for longer than the latency ends its run the same way, so that a recorder that
//   stops talking leaves nothing waiting. A recorder that starts again while the port stays open
//   (boot lines or a header block after data) ends its run too: the next run begins with them,
//   dated afresh, with the settings of the new header block.
// - Like a converted recording, a run writes each day file under its lock and leaves out every
//   sample the archive already holds, so a recorder restarted on the same archive, or a
//   converter writing beside it, never doubles data; a sample held with another value is told.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "archive/channel_codes.h"
#include "archive/dated_samples.h"
#include "archive/mseed_trace.h"
#include "archive/recording_reader.h"
#include "archive/sds_archive.h"

namespace kuvo::archive {

struct LiveSdsSettings {
  CodeSettings Codes;
  PackSettings Pack;  // the day files are split at midnight whatever it says
  // Samples are in their day file at most this long after they arrived (2 s or more).
  Micros Latency = 5 * kMicrosPerSecond;
  // How often Tick is called: what would be late by the next tick is flushed at this one.
  Micros TickPeriod = kMicrosPerSecond;
  // Whether a run ends where the recorder seems to start again (boot lines or a header block
  // after data); off where the caller tells restarts from noise itself and calls Break.
  bool FindRestarts = true;
  // How long a run waits for its first GPS time before it is dated by the computer's clock.
  Micros GpsWait = 300 * kMicrosPerSecond;
  // Also shown every sample the archive dates (the station's live trigger); may be null.
  DatedSamples* Watcher = nullptr;
};

class LiveRun;
struct LiveContinuation;

class LiveSds {
 public:
  // `run`: the recorder's channels, rate and gain as the run expects them (needed until the
  // recorder's own header block comes, which it sends only when it starts), and its number,
  // version and header fields where known (they choose the default station code).
  LiveSds(std::filesystem::path root, RecordingParameters run, LiveSdsSettings settings = {});
  ~LiveSds();
  LiveSds(const LiveSds&) = delete;
  LiveSds& operator=(const LiveSds&) = delete;

  // Bytes as they arrive from the port; `now` is this computer's UTC time at their arrival.
  void Feed(std::span<const uint8_t> bytes, Micros now);
  // About once a second: writes out what has waited for the latency.
  void Tick(Micros now);
  // The port was lost or the run ended: the next bytes begin a new run. The recorder may have
  // gone on counting its seconds meanwhile: a new run without GPS time at its start goes on
  // counting from where this one stopped, by the time that passed between them.
  void Break();
  // The recorder started again (its boot lines or header block after data): the next bytes
  // begin a new run, counted afresh.
  void Restart();
  // The end: everything is written and the day files closed.
  void Close();

  // What a user should hear of: dating by the computer's clock and back to GPS, settings
  // changed in the middle of a run, a day file that cannot be written (said once a run), data
  // the archive holds with other values.
  std::function<void(const std::string&)> OnNote;

  // The first failure to read or write a day file, or empty.
  std::string Failure() const { return failure_; }
  // Also gives every record written to `sink` (the SeedLink server), as its day file took it.
  void TapRecords(RecordSink* sink) { archive_.Tap(sink); }
  // Bytes of the run that wait for its first GPS time.
  size_t HeldBytes() const;

 private:
  void EndRun(bool goesOn);
  void Note(const std::string& text);
  void ReportFailure(const WriteReport& report);

  RecordingParameters params_;
  LiveSdsSettings settings_;
  SdsArchive archive_;
  std::unique_ptr<LiveRun> run_;
  std::unique_ptr<LiveContinuation> from_;  // where the last run left the count
  std::string failure_, lastTold_;
  // What of the run's report has been told.
  size_t toldIncomplete_ = 0, toldConflicts_ = 0;
  bool closed_ = false;
};

}  // namespace kuvo::archive
