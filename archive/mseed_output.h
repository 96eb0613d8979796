// The miniSEED of a recording: its timed blocks into one trace per channel, its state of
// health into the two health channels, filed by a record sink (a folder or an SDS archive).
#pragma once

#include <memory>
#include <vector>

#include "archive/channel_codes.h"
#include "archive/mseed_trace.h"
#include "archive/pack_lanes.h"
#include "archive/timing_rule.h"

namespace kuvo::archive {

class MseedOutput : public TimedOutput {
 public:
  MseedOutput(const RecordingCodes& codes, int32_t sampleRate, const PackSettings& settings,
              RecordSink& sink);

  // From now on (before the first block) the data channels are packed on threads of their
  // own while the reading goes on, where the process may use more than one processor; the
  // records are the same and reach the sink in the same order.
  void PackOnThreads();

  void Block(const TimedBlock& block) override;
  void Health(const HealthSample& sample) override;
  // Packs what is held: every sample given so far is then in a record.
  void Flush() {
    FlushData();
    FlushHealth();
  }
  // The same for the data channels only, or the state-of-health channels only.
  void FlushData();
  void FlushHealth();

  // After Flush: the records written, and the samples written per data channel (the same for
  // each).
  int64_t Records() const;
  int64_t DataSamples() const;

 private:
  std::vector<std::unique_ptr<MseedTrace>> data_;
  std::vector<std::unique_ptr<MseedTrace>> health_;  // shift, satellites, temperature
  SampleTiming timing_;                              // of the last block, and its flags
  RecordFlags flags_ = FlagsOf(timing_);
  PackSettings settings_;
  RecordSink& sink_;
  std::unique_ptr<PackLanes> lanes_;  // the data channels when packed on threads
};

}  // namespace kuvo::archive
