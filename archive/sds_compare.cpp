// New records against a day file's held samples.
#include "archive/sds_compare.h"

#include <libmseed.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>

#include "archive/channel_codes.h"

namespace kuvo::archive {
namespace {

using Held = SdsDayFile::Held;

// A record's samples and what its header says of them.
struct Unpacked {
  std::vector<int32_t> Samples;
  RecordFlags Flags;
  int32_t Length = 0;
  int8_t Coding = DE_STEIM2;
};

bool Unpack(std::span<const char> bytes, Unpacked& out) {
  std::vector<char> copy(bytes.begin(), bytes.end());
  MSRecord* record = nullptr;
  const bool ok = msr_parse(copy.data(), static_cast<int>(copy.size()), &record,
                            static_cast<int>(copy.size()), 1, 0) == 0 &&
                  record->sampletype == 'i';
  if (ok) {
    const auto* samples = static_cast<const int32_t*>(record->datasamples);
    out.Samples.assign(samples, samples + record->numsamples);
    out.Flags.ClockLocked = record->fsdh && (record->fsdh->io_flags & 0x20) != 0;
    out.Flags.TimeQuestionable = record->fsdh && (record->fsdh->dq_flags & 0x80) != 0;
    out.Flags.TimingQuality = record->Blkt1001 ? record->Blkt1001->timing_qual : 0;
    out.Length = record->reclen;
    out.Coding = record->encoding;
  }
  msr_free(&record);
  return ok;
}

// The held records that reach into a stretch of time: ordered by start, with the latest
// sample reached by each and those before it, so that the first one that reaches far enough
// is found by bisection.
class HeldIndex {
 public:
  explicit HeldIndex(const std::vector<Held>& held) : held_(held) {
    reach_.reserve(held.size());
    Micros reach = std::numeric_limits<Micros>::min();
    for (const Held& h : held) reach_.push_back(reach = std::max(reach, h.Last));
  }
  template <typename Each>
  void Reaching(Micros from, Micros to, const Each& each) const {
    for (auto i = static_cast<size_t>(std::lower_bound(reach_.begin(), reach_.end(), from) -
                                      reach_.begin());
         i < held_.size() && held_[i].Start <= to; ++i) {
      if (held_[i].Last >= from && held_[i].Last >= held_[i].Start) each(held_[i]);
    }
  }
  bool Any(Micros from, Micros to) const {
    bool any = false;
    Reaching(from, to, [&](const Held&) { any = true; });
    return any;
  }

 private:
  const std::vector<Held>& held_;
  std::vector<Micros> reach_;
};

// The samples of the held records last looked at.
class HeldSamples {
 public:
  explicit HeldSamples(const SdsDayFile& file) : file_(file) {}
  const Unpacked* Of(const Held& h) {
    for (const auto& [offset, samples] : cache_) {
      if (offset == h.Offset) return samples.get();
    }
    auto samples = std::make_unique<Unpacked>();
    if (!file_.Read(h, bytes_) || !Unpack(bytes_, *samples)) return nullptr;
    if (cache_.size() == 4) cache_.pop_front();
    cache_.emplace_back(h.Offset, std::move(samples));
    return cache_.back().second.get();
  }

 private:
  const SdsDayFile& file_;
  std::vector<char> bytes_;
  std::deque<std::pair<uint64_t, std::unique_ptr<Unpacked>>> cache_;
};

// Packs the new samples of partly held records again, as they were packed before.
class Repacker : public RecordSink {
 public:
  Repacker(const StreamCode& code, RecordBatch& out) : code_(code), out_(out) {}
  void Append(Micros time, int32_t value, Micros period, const Unpacked& from) {
    if (!trace_ || period != period_ || from.Length != length_ || from.Coding != coding_) {
      Flush();
      PackSettings settings;
      settings.RecordLength = from.Length;
      settings.Coding = from.Coding == DE_STEIM1  ? Encoding::kSteim1
                        : from.Coding == DE_INT32 ? Encoding::kInt32
                                                  : Encoding::kSteim2;
      settings.SplitAtMidnight = true;
      trace_ = std::make_unique<MseedTrace>(code_, period, settings, *this);
      // A data channel's records flag clipping as their first packing did.
      if (code_.Channel != kShiftChannel && code_.Channel != kSatellitesChannel) {
        trace_->MarkClipping();
      }
      period_ = period;
      length_ = from.Length;
      coding_ = from.Coding;
    }
    trace_->Append(time, value, from.Flags);
  }
  void Flush() {
    if (trace_) trace_->Flush();
  }
  void Record(const StreamCode&, const RecordSpan& span, std::span<const char> bytes) override {
    out_.Add(bytes, span);
  }

 private:
  const StreamCode& code_;
  RecordBatch& out_;
  std::unique_ptr<MseedTrace> trace_;
  Micros period_ = 0;
  int32_t length_ = 0;
  int8_t coding_ = 0;
};

}  // namespace

RecordBatch NewRecords(const StreamCode& code, RecordBatch batch, SdsDayFile& file,
                       const OwnTime& own, const SampleVerdict& verdict) {
  // The usual case, checked without an index (a station's records every few seconds): all of
  // the batch comes after all the file holds.
  const bool after = std::all_of(
      batch.Records.begin(), batch.Records.end(),
      [&](const RecordBatch::Entry& e) { return e.Start - e.Period / 2 > file.LastHeld(); });
  static const std::vector<Held> kNone;
  const HeldIndex index(after ? kNone : file.Records());
  auto reachesHeld = [&](const RecordBatch::Entry& e) {
    return index.Any(e.Start - e.Period / 2, e.Last + e.Period / 2);
  };
  if (after || std::none_of(batch.Records.begin(), batch.Records.end(), reachesHeld)) {
    for (const RecordBatch::Entry& e : batch.Records) verdict(e.Start, e.Period, HeldAs::kNew);
    return batch;
  }

  RecordBatch out;
  Repacker repacker(code, out);
  HeldSamples held(file);
  Unpacked unpacked;
  for (const RecordBatch::Entry& e : batch.Records) {
    if (!reachesHeld(e) || !Unpack(batch.Of(e), unpacked)) {
      verdict(e.Start, e.Period, HeldAs::kNew);
      out.Add(batch.Of(e), e.Start, e.Last, e.Period);
      continue;
    }
    const Micros tolerance = e.Period / 2;
    for (size_t k = 0; k < unpacked.Samples.size(); ++k) {
      const Micros t = e.Start + static_cast<Micros>(k) * e.Period;
      const int32_t value = unpacked.Samples[k];
      // Held when a held record reaches within half a sample of it; the same when one of them
      // has a sample of the same rate at that time with the same value.
      bool covered = false, same = false;
      index.Reaching(t - tolerance, t + tolerance, [&](const Held& h) {
        covered = true;
        if (same || h.Period != e.Period || h.Period <= 0) return;
        const Unpacked* samples = held.Of(h);
        if (!samples) return;
        const Micros i = (t - h.Start + tolerance) / h.Period;
        if (i < 0 || i >= static_cast<Micros>(samples->Samples.size())) return;
        const Micros off = h.Start + i * h.Period - t;
        same = off <= tolerance && off >= -tolerance &&
               samples->Samples[static_cast<size_t>(i)] == value;
      });
      const HeldAs v = !covered || (!same && own(t)) ? HeldAs::kNew
                       : same                        ? HeldAs::kSame
                                                     : HeldAs::kConflict;
      verdict(t, e.Period, v);
      if (v == HeldAs::kNew) repacker.Append(t, value, e.Period, unpacked);
    }
  }
  repacker.Flush();
  return out;
}

}  // namespace kuvo::archive
