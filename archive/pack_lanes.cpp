// Packing lanes and the ordered hand-over of their records to the sink.
#include "archive/pack_lanes.h"

#include <sched.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace kuvo::archive {
namespace {

struct NoSink : RecordSink {
  void Record(const StreamCode&, const RecordSpan&, std::span<const char>) override {}
};

}  // namespace

bool PackLanes::Worthwhile() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}

void PackLanes::Batch::Add(uint64_t key, const StreamCode& code, const RecordSpan& span,
                           std::span<const char> bytes) {
  Records.push_back({key, &code, span, Bytes.size(), static_cast<uint32_t>(bytes.size())});
  Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
}

void PackLanes::InlineTagger::Record(const StreamCode& code, const RecordSpan& span,
                                     std::span<const char> bytes) {
  Owner->inlineBatch_.Add(Owner->fill_.InlineEvent * kKeysPerEvent + Owner->lanes_.size() + Stream,
                          code, span, bytes);
}

PackLanes::PackLanes(const std::vector<StreamCode>& codes, Micros period,
                     const PackSettings& settings, size_t inlineStreams, RecordSink& sink)
    : sink_(sink), period_(period) {
  if (codes.empty() || codes.size() + inlineStreams > kKeysPerEvent) {
    throw std::invalid_argument("no lanes, or too many");
  }
  {
    // libmseed reads its byte-order settings from the environment into globals at its first
    // packing: done here, before the lanes, so that they only ever read them.
    NoSink none;
    MseedTrace first(StreamCode{"XX", "X", "", "X"}, period, settings, none);
    first.Append(0, 0, {});
    first.Flush();
  }
  for (const StreamCode& code : codes) {
    auto lane = std::make_unique<Lane>();
    lane->Trace.emplace(code, period, settings, lane->Tags);
    lane->Trace->MarkClipping();
    lanes_.push_back(std::move(lane));
  }
  for (size_t k = 0; k < inlineStreams; ++k) {
    inlineSinks_.push_back(std::make_unique<InlineTagger>());
    inlineSinks_.back()->Owner = this;
    inlineSinks_.back()->Stream = k;
  }
  sources_.resize(lanes_.size() + 1);
  for (size_t i = 0; i < kChunks; ++i) {
    auto c = std::make_unique<Chunk>();
    c->Samples.resize(kChunkBlocks * lanes_.size());
    chunks_.push_back(std::move(c));
  }
  fill_.Into = chunks_.front().get();
  fill_.Lanes = lanes_.size();
  try {
    for (size_t l = 0; l < lanes_.size(); ++l) {
      lanes_[l]->Thread = std::thread([this, l] { RunLane(l); });
    }
    writer_ = std::thread([this] { RunWriter(); });
  } catch (...) {
    Stop();
    throw;
  }
}

PackLanes::~PackLanes() {
  try {
    Drain();
  } catch (...) {
    // Told where it was first thrown, or lost with the output it would have gone to.
  }
  Stop();
}

void PackLanes::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  laneWake_.notify_all();
  writerWake_.notify_all();
  for (auto& lane : lanes_) {
    if (lane->Thread.joinable()) lane->Thread.join();
  }
  if (writer_.joinable()) writer_.join();
}

void PackLanes::Rethrow() {
  // Under mutex_.
  if (error_) std::rethrow_exception(error_);
}

void PackLanes::Publish() {
  if (!inlineBatch_.Records.empty()) {
    Source& s = sources_.back();
    s.Waiting += inlineBatch_.Bytes.size();
    s.Output.push_back(std::move(inlineBatch_));
    inlineBatch_ = {};
  }
  published_ = fill_.Next;
  if (writerWaiting_) writerWake_.notify_one();
}

void PackLanes::Dispatch() {
#if defined(__SSE2__)
  _mm_sfence();  // the samples written past the cache are there before the lanes look
#endif
  std::unique_lock lock(mutex_);
  Rethrow();
  fill_.Into->Count = fill_.Count;
  fill_.Into->Users = lanes_.size();
  for (auto& lane : lanes_) lane->Input.push_back(fill_.Into);
  Publish();
  if (lanesWaiting_ > 0) laneWake_.notify_all();
  // The next chunk to fill: one that every lane has packed.
  const auto free = [&] {
    for (auto& c : chunks_) {
      if (c->Users == 0) return c.get();
    }
    return static_cast<Chunk*>(nullptr);
  };
  callerWaiting_ = true;
  callerWake_.wait(lock, [&] { return error_ || free(); });
  callerWaiting_ = false;
  Rethrow();
  Chunk& next = *free();
  next.Times.clear();
  next.Flags.clear();
  next.Skips.clear();
  next.Flush = false;
  fill_.Into = &next;
  fill_.Count = 0;
}

void PackLanes::Flush() {
  fill_.Into->Flush = true;
  fill_.Into->FlushEvent = fill_.Next++;
  Dispatch();
  Drain();
}

void PackLanes::Drain() {
  if (fill_.Count > 0) Dispatch();
  std::unique_lock lock(mutex_);
  Publish();
  callerWaiting_ = true;
  callerWake_.wait(lock, [&] {
    if (error_) return true;
    for (const auto& lane : lanes_) {
      if (lane->Busy || !lane->Input.empty()) return false;
    }
    for (const Source& s : sources_) {
      if (!s.Output.empty()) return false;
    }
    return !writerHolding_;
  });
  callerWaiting_ = false;
  Rethrow();
}

uint64_t PackLanes::Frontier(size_t s) const {
  // A lane with nothing to do gives nothing before the next event handed out; one at work
  // nothing before the events it has not packed yet. The inline traces' records are all
  // published up to what has been handed out.
  if (s == lanes_.size()) return published_ * kKeysPerEvent;
  const Lane& lane = *lanes_[s];
  const uint64_t from = lane.Busy || !lane.Input.empty() ? lane.DoneThrough : published_;
  return from * kKeysPerEvent;
}

void PackLanes::RunLane(size_t l) {
  Lane& lane = *lanes_[l];
  Source& source = sources_[l];
  std::unique_lock lock(mutex_);
  for (;;) {
    ++lanesWaiting_;
    laneWake_.wait(lock, [&] {
      return stop_ || error_ || (!lane.Input.empty() && source.Waiting <= kBytesWaiting);
    });
    --lanesWaiting_;
    if (stop_ || error_) return;
    const Chunk& chunk = *lane.Input.front();
    lane.Busy = true;
    lock.unlock();
    uint64_t event = chunk.FirstEvent;
    Batch out;
    lane.Tags.Into = &out;
    std::exception_ptr failed;
    try {
      // The chunk's marks are read one after the other: the next of each is kept at hand
      // (none: past the chunk's end).
      const size_t count = chunk.Count;
      const auto* times = chunk.Times.data();
      const auto* flagChanges = chunk.Flags.data();
      const auto* skips = chunk.Skips.data();
      const auto* const timesEnd = times + chunk.Times.size();
      const auto* const flagsEnd = flagChanges + chunk.Flags.size();
      const auto* const skipsEnd = skips + chunk.Skips.size();
      const int32_t* samples = chunk.Samples.data() + l * kChunkBlocks;
      const Micros period = period_;
      Micros time = 0;
      RecordFlags flags;
      for (size_t j = 0; j < count; ++j, ++event, time += period, ++samples) {
        if (skips != skipsEnd && skips->first == j) event += (skips++)->second;
        if (times != timesEnd && times->first == j) time = (times++)->second;
        if (flagChanges != flagsEnd && flagChanges->first == j) flags = (flagChanges++)->second;
        lane.Tags.Key = event * kKeysPerEvent + l;
        lane.Trace->Append(time, *samples, flags);
      }
      if (chunk.Flush) {
        lane.Tags.Key = chunk.FlushEvent * kKeysPerEvent + l;
        lane.Trace->Flush();
      }
    } catch (...) {
      failed = std::current_exception();
    }
    lane.Tags.Into = nullptr;
    lock.lock();
    if (chunk.Flush) {
      lane.DoneThrough = chunk.FlushEvent + 1;
    } else if (chunk.Count > 0) {
      lane.DoneThrough = event;
    }
    --lane.Input.front()->Users;
    lane.Input.pop_front();
    lane.Busy = false;
    if (failed && !error_) error_ = failed;
    if (!out.Records.empty()) {
      source.Waiting += out.Bytes.size();
      source.Output.push_back(std::move(out));
    }
    if (writerWaiting_) writerWake_.notify_one();
    if (callerWaiting_) callerWake_.notify_one();
  }
}

void PackLanes::RunWriter() {
  const size_t n = sources_.size();
  std::vector<std::deque<Batch>> held(n);
  std::vector<uint64_t> frontier(n);
  std::vector<size_t> released(n);
  std::unique_lock lock(mutex_);
  for (;;) {
    bool any = false;
    for (size_t s = 0; s < n; ++s) {
      while (!sources_[s].Output.empty()) {
        held[s].push_back(std::move(sources_[s].Output.front()));
        sources_[s].Output.pop_front();
        any = true;
      }
      frontier[s] = Frontier(s);
    }
    if (any) writerHolding_ = true;
    lock.unlock();
    // The record of the smallest key goes next, once no source can still give a smaller one.
    std::fill(released.begin(), released.end(), 0);
    std::exception_ptr failed;
    for (;;) {
      size_t best = n;
      uint64_t key = std::numeric_limits<uint64_t>::max();
      for (size_t s = 0; s < n; ++s) {
        if (held[s].empty()) continue;
        const Batch& b = held[s].front();
        if (b.Records[b.Next].Key < key) {
          best = s;
          key = b.Records[b.Next].Key;
        }
      }
      if (best == n) break;
      bool ready = true;
      for (size_t s = 0; s < n && ready; ++s) {
        ready = s == best || !held[s].empty() || frontier[s] > key;
      }
      if (!ready) break;
      Batch& b = held[best].front();
      const Batch::Entry& e = b.Records[b.Next++];
      if (!failed) {
        try {
          sink_.Record(*e.Code, e.Span, std::span<const char>(b.Bytes.data() + e.Offset, e.Length));
        } catch (...) {
          failed = std::current_exception();
        }
      }
      if (b.Empty()) {
        released[best] += b.Bytes.size();
        held[best].pop_front();
      }
    }
    lock.lock();
    if (failed && !error_) error_ = failed;
    bool freed = false;
    for (size_t s = 0; s < n; ++s) {
      freed = freed || released[s] > 0;
      sources_[s].Waiting -= released[s];
    }
    writerHolding_ =
        std::any_of(held.begin(), held.end(), [](const auto& d) { return !d.empty(); });
    if (freed && lanesWaiting_ > 0) laneWake_.notify_all();
    if (callerWaiting_) callerWake_.notify_one();
    // Wait for new records, or for a frontier to move past what is held.
    const auto moved = [&] {
      if (stop_) return true;
      for (size_t s = 0; s < n; ++s) {
        if (!sources_[s].Output.empty() || Frontier(s) != frontier[s]) return true;
      }
      return false;
    };
    writerWaiting_ = true;
    writerWake_.wait(lock, moved);
    writerWaiting_ = false;
    if (stop_) return;  // after Drain, or a failure: what is held has nowhere to go
  }
}

}  // namespace kuvo::archive
