// The miniSEED of a recording: its timed blocks into one trace per channel, its state of
// health into the two health channels, filed by a record sink (a folder or an SDS archive).
#pragma once

#include <memory>
#include <vector>

#include "archive/channel_codes.h"
#include "archive/mseed_trace.h"
#include "archive/timing_rule.h"

namespace kuvo::archive {

class MseedOutput : public TimedOutput {
 public:
  MseedOutput(const RecordingCodes& codes, int32_t sampleRate, const PackSettings& settings,
              RecordSink& sink);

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

  int64_t Records() const;
  // Samples written per data channel (the same for each).
  int64_t DataSamples() const { return data_.empty() ? 0 : data_.front()->Samples(); }

 private:
  std::vector<std::unique_ptr<MseedTrace>> data_;
  std::vector<std::unique_ptr<MseedTrace>> health_;  // shift, satellites, temperature
  SampleTiming timing_;                              // of the last block, and its flags
  RecordFlags flags_ = FlagsOf(timing_);
};

}  // namespace kuvo::archive
