// Timed blocks into miniSEED traces.
#include "archive/mseed_output.h"

namespace kuvo::archive {

MseedOutput::Stream MseedOutput::Make(const StreamCode& code, Micros period,
                                      const PackSettings& settings, RecordSink& sink,
                                      SdsArchive* archive) {
  Stream s;
  s.Trace = std::make_unique<MseedTrace>(code, period, settings, sink);
  if (archive) s.Coverage = &archive->Coverage(code, period);
  return s;
}

MseedOutput::MseedOutput(const RecordingCodes& codes, int32_t sampleRate,
                         const PackSettings& settings, RecordSink& sink, SdsArchive* archive) {
  for (const StreamCode& code : codes.Data) {
    data_.push_back(Make(code, kMicrosPerSecond / sampleRate, settings, sink, archive));
  }
  for (const auto& code : {codes.Shift, codes.Satellites}) {
    if (code) health_.push_back(Make(*code, kMicrosPerSecond, settings, sink, archive));
  }
}

void MseedOutput::Block(const TimedBlock& block) {
  if (!(block.Timing == timing_)) {
    timing_ = block.Timing;
    flags_ = FlagsOf(timing_);
  }
  for (size_t c = 0; c < data_.size(); ++c) data_[c].Append(block.Time, block.Samples[c], flags_);
}

void MseedOutput::Health(const HealthSample& sample) {
  if (health_.size() < 2) return;
  const RecordFlags flags = FlagsOf(sample.Timing);
  if (sample.ShiftMicros) health_[0].Append(sample.Time, *sample.ShiftMicros, flags);
  if (sample.Satellites) health_[1].Append(sample.Time, *sample.Satellites, flags);
}

void MseedOutput::FlushData() {
  for (Stream& s : data_) s.Trace->Flush();
}

void MseedOutput::FlushHealth() {
  for (Stream& s : health_) s.Trace->Flush();
}

int64_t MseedOutput::Records() const {
  int64_t n = 0;
  for (const Stream& s : data_) n += s.Trace->Records();
  for (const Stream& s : health_) n += s.Trace->Records();
  return n;
}

}  // namespace kuvo::archive
