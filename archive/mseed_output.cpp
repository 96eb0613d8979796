// Timed blocks into miniSEED traces.
#include "archive/mseed_output.h"

namespace kuvo::archive {

MseedOutput::MseedOutput(const RecordingCodes& codes, int32_t sampleRate,
                         const PackSettings& settings, RecordSink& sink) {
  for (const StreamCode& code : codes.Data) {
    data_.push_back(
        std::make_unique<MseedTrace>(code, kMicrosPerSecond / sampleRate, settings, sink));
    data_.back()->MarkClipping();
  }
  for (const auto& code : {codes.Shift, codes.Satellites, codes.Temperature}) {
    if (code)
      health_.push_back(std::make_unique<MseedTrace>(*code, kMicrosPerSecond, settings, sink));
  }
}

void MseedOutput::Block(const TimedBlock& block) {
  if (!(block.Timing == timing_)) {
    timing_ = block.Timing;
    flags_ = FlagsOf(timing_);
  }
  for (size_t c = 0; c < data_.size(); ++c) data_[c]->Append(block.Time, block.Samples[c], flags_);
}

void MseedOutput::Health(const HealthSample& sample) {
  if (health_.size() < 3) return;
  // The flags of the second's data: one place decides them for every channel.
  const RecordFlags flags = FlagsOf(sample.Timing);
  if (sample.ShiftMicros) health_[0]->Append(sample.Time, *sample.ShiftMicros, flags);
  if (sample.Satellites) health_[1]->Append(sample.Time, *sample.Satellites, flags);
  if (sample.Temperature) health_[2]->Append(sample.Time, *sample.Temperature, flags);
}

void MseedOutput::FlushData() {
  for (auto& t : data_) t->Flush();
}

void MseedOutput::FlushHealth() {
  for (auto& t : health_) t->Flush();
}

int64_t MseedOutput::Records() const {
  int64_t n = 0;
  for (const auto& t : data_) n += t->Records();
  for (const auto& t : health_) n += t->Records();
  return n;
}

}  // namespace kuvo::archive
