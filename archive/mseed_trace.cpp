// Packing a stream's samples into miniSEED records with libmseed.
#include "archive/mseed_trace.h"

#include <libmseed.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "common/converter.h"

namespace kuvo::archive {
namespace {

// Samples packed at a time: enough that packing is a small part of the work.
constexpr int64_t kBatch = 16'384;

void Copy(char* to, size_t size, const std::string& text) {
  std::memset(to, 0, size);
  std::memcpy(to, text.data(), std::min(text.size(), size - 1));
}

int8_t LibEncoding(Encoding e) {
  switch (e) {
    case Encoding::kSteim1:
      return DE_STEIM1;
    case Encoding::kInt32:
      return DE_INT32;
    case Encoding::kSteim2:
      break;
  }
  return DE_STEIM2;
}

}  // namespace

RecordFlags FlagsOf(const SampleTiming& timing) {
  RecordFlags f;
  f.TimingQuality = timing.Quality;
  f.ClockLocked =
      timing.Source == TimeSource::kTimeMessage || timing.Source == TimeSource::kGpsTimeOfDay;
  f.LeapSecond = timing.LeapSecond;
  if (timing.Questionable) {
    // Off by the blocks lost or gained, perhaps: no claim of a locked clock, and a quality
    // below that of a counted second.
    f.TimingQuality = std::min<uint8_t>(f.TimingQuality, kQuestionableQuality);
    f.ClockLocked = false;
    f.TimeQuestionable = true;
  }
  return f;
}

MseedTrace::MseedTrace(StreamCode code, Micros period, const PackSettings& settings,
                       RecordSink& sink)
    : code_(std::move(code)), period_(period), settings_(settings), sink_(sink) {
  trace_ = mst_init(nullptr);
  template_ = msr_init(nullptr);
  if (!trace_ || !template_) throw std::bad_alloc();
  for (char* field : {trace_->network, template_->network}) Copy(field, 11, code_.Network);
  for (char* field : {trace_->station, template_->station}) Copy(field, 11, code_.Station);
  for (char* field : {trace_->location, template_->location}) Copy(field, 11, code_.Location);
  for (char* field : {trace_->channel, template_->channel}) Copy(field, 11, code_.Channel);
  trace_->dataquality = template_->dataquality = 'D';
  trace_->samprate = template_->samprate = static_cast<double>(kMicrosPerSecond) / period_;
  trace_->sampletype = 'i';
  // The flags live in the fixed header, so the template needs one of its own; blockette 1001
  // must be there before packing for the microseconds to be kept.
  template_->fsdh = static_cast<fsdh_s*>(std::calloc(1, sizeof(fsdh_s)));
  blkt_1000_s b1000{};
  blkt_1001_s b1001{};
  if (!template_->fsdh ||
      !msr_addblockette(template_, reinterpret_cast<char*>(&b1000), sizeof b1000, 1000, 0) ||
      !msr_addblockette(template_, reinterpret_cast<char*>(&b1001), sizeof b1001, 1001, 0)) {
    throw std::bad_alloc();
  }
  dayEnd_ = std::numeric_limits<Micros>::max();
  Reserve();
}

MseedTrace::~MseedTrace() {
  template_->datasamples = nullptr;  // the trace owns them
  msr_free(&template_);
  mst_free(&trace_);
}

void MseedTrace::Reserve() {
  // libmseed keeps only the samples it did not pack and shrinks their memory: make room again.
  void* more = std::realloc(trace_->datasamples, kBatch * sizeof(int32_t));
  if (!more) throw std::bad_alloc();
  trace_->datasamples = more;
  data_ = static_cast<int32_t*>(more);
  capacity_ = kBatch;
}

void MseedTrace::StartSegment(Micros time, const RecordFlags& flags) {
  if (held_ > 0) Pack(true);
  segmentStart_ = time;
  packedInSegment_ = 0;
  clipped_.clear();
  trace_->starttime = time;
  flags_ = flags;
  template_->fsdh->io_flags = flags.ClockLocked ? 0x20 : 0;
  template_->fsdh->act_flags = flags.LeapSecond ? 0x10 : 0;
  template_->fsdh->dq_flags = flags.TimeQuestionable ? 0x80 : 0;
  template_->Blkt1001->timing_qual = flags.TimingQuality;
  day_ = DayStart(time);
  dayEnd_ = settings_.SplitAtMidnight ? day_ + kMicrosPerDay : std::numeric_limits<Micros>::max();
  if (flags.LeapSecond) {
    // A leap second (23:59:60) has no instant of its own: its samples are dated from the next
    // midnight on, in records of their own flagged so, and filed with the day it ends, as the
    // field files it.
    day_ = DayStart(time - kMicrosPerSecond);
    dayEnd_ = std::numeric_limits<Micros>::max();
  }
}

void MseedTrace::Pack(bool flush) {
  if (held_ == 0) return;
  trace_->numsamples = trace_->samplecnt = held_;
  int64_t packed = 0;
  const int records =
      mst_pack(trace_, &MseedTrace::Handler, this, settings_.RecordLength,
               LibEncoding(settings_.Coding), 1, &packed, flush ? 1 : 0, 0, template_);
  if (records < 0) throw std::runtime_error("packing " + code_.Name() + " failed");
  held_ = trace_->numsamples;
  samples_ += packed;
  Reserve();
}

void MseedTrace::Flush() {
  Pack(true);
}

void MseedTrace::NoteClipping(int32_t value) {
  if (value <= kConverterMin || value >= kConverterMax)
    clipped_.push_back(packedInSegment_ + held_);
}

void MseedTrace::FlagClipping(char* record, int64_t first, int64_t count) {
  // Bit 1 of the fixed header's data quality flags (byte 38): digitizer clipping detected.
  constexpr uint8_t kDigitizerClipping = 0x02;
  bool clipped = false;
  while (!clipped_.empty() && clipped_.front() < first + count) {
    clipped = clipped || clipped_.front() >= first;
    clipped_.pop_front();
  }
  // Set or cleared: libmseed writes the header once for all records of a packing.
  const auto flags = static_cast<uint8_t>(record[38]);
  record[38] =
      static_cast<char>(clipped ? flags | kDigitizerClipping : flags & ~kDigitizerClipping);
}

void MseedTrace::Handler(char* record, int length, void* self) {
  auto* t = static_cast<MseedTrace*>(self);
  // The record's sample count is in its fixed header (big-endian, bytes 30 and 31).
  const auto* bytes = reinterpret_cast<const uint8_t*>(record);
  const int64_t count = (bytes[30] << 8) | bytes[31];
  const RecordSpan span{t->segmentStart_ + t->packedInSegment_ * t->period_, count, t->period_,
                        t->day_};
  t->FlagClipping(record, t->packedInSegment_, count);
  t->packedInSegment_ += count;
  ++t->records_;
  t->sink_.Record(t->code_, span, std::span<const char>(record, static_cast<size_t>(length)));
}

}  // namespace kuvo::archive
