// Timed blocks into miniSEED traces.
#include "archive/mseed_output.h"

namespace kuvo::archive {

// Spreads timed blocks over one trace per data channel and the once-a-second health samples over
// traces of their own, all writing to one sink. The data channels are packed either by the traces
// here or, after PackOnThreads, by the lanes, which then take every block and flush. Samples wait
// in the traces until a batch fills, a segment ends or a flush comes, so the counts are complete
// only after Flush.
MseedOutput::MseedOutput(const RecordingCodes& codes, int32_t sampleRate,
                         const PackSettings& settings, RecordSink& sink)
    : settings_(settings), sink_(sink) {
  for (const StreamCode& code : codes.Data) {
    data_.push_back(
        std::make_unique<MseedTrace>(code, kMicrosPerSecond / sampleRate, settings, sink));
    data_.back()->MarkClipping();
  }
  // A code that is not set gets no trace, so health_ may hold fewer than three.
  for (const auto& code : {codes.Shift, codes.Satellites, codes.Temperature}) {
    if (code)
      health_.push_back(std::make_unique<MseedTrace>(*code, kMicrosPerSecond, settings, sink));
  }
}

void MseedOutput::PackOnThreads() {
  if (lanes_ || data_.empty() || !PackLanes::Worthwhile()) return;
  std::vector<StreamCode> codes;
  for (const auto& t : data_) codes.push_back(t->Code());
  lanes_ =
      std::make_unique<PackLanes>(codes, data_.front()->Period(), settings_, health_.size(), sink_);
  // Destroying a trace does not pack what it holds, so this must come before the first block.
  data_.clear();
  // The health channels are packed here, their records put among the lanes' in order.
  for (size_t k = 0; k < health_.size(); ++k) {
    // The old trace stays alive until the new one is built from its code and period.
    const MseedTrace& t = *health_[k];
    health_[k] =
        std::make_unique<MseedTrace>(t.Code(), t.Period(), settings_, lanes_->InlineSink(k));
  }
}

void MseedOutput::Block(const TimedBlock& block) {
  // Flags are worked out again only when the timing changes, not for every block.
  if (!(block.Timing == timing_)) {
    timing_ = block.Timing;
    flags_ = FlagsOf(timing_);
  }
  if (lanes_) return lanes_->Block(block.Time, block.Samples, flags_);
  for (size_t c = 0; c < data_.size(); ++c) data_[c]->Append(block.Time, block.Samples[c], flags_);
}

void MseedOutput::Health(const HealthSample& sample) {
  // The traces are found by position, which is certain only when all three exist.
  if (health_.size() < 3) return;
  // The flags of the second's data: one place decides them for every channel.
  const RecordFlags flags = FlagsOf(sample.Timing);
  if (lanes_) lanes_->BeginInline();
  if (sample.ShiftMicros) health_[0]->Append(sample.Time, *sample.ShiftMicros, flags);
  if (sample.Satellites) health_[1]->Append(sample.Time, *sample.Satellites, flags);
  if (sample.Temperature) health_[2]->Append(sample.Time, *sample.Temperature, flags);
}

void MseedOutput::FlushData() {
  if (lanes_) return lanes_->Flush();
  for (auto& t : data_) t->Flush();
}

void MseedOutput::FlushHealth() {
  if (lanes_) lanes_->BeginInline();
  for (auto& t : health_) t->Flush();
  if (lanes_) lanes_->Drain();
}

int64_t MseedOutput::Records() const {
  int64_t n = 0;
  for (const auto& t : data_) n += t->Records();
  // With lanes in use data_ is empty, so no record is counted twice.
  for (size_t l = 0; lanes_ && l < lanes_->Lanes(); ++l) n += lanes_->Trace(l).Records();
  for (const auto& t : health_) n += t->Records();
  return n;
}

int64_t MseedOutput::DataSamples() const {
  // One channel stands for all, as each block carries a sample for every channel.
  if (lanes_) return lanes_->Trace(0).Samples();
  return data_.empty() ? 0 : data_.front()->Samples();
}

}  // namespace kuvo::archive
