// A recording's data channels packed into miniSEED on threads of their own, one lane a channel,
// while the reading goes on; one more thread gives the records to the sink. Each record goes to
// the sink in exactly the place where packing the channels one after another on the reading's
// thread would have put it (every call into a trace is an event numbered in the reading's
// order, and each record keeps the number of the call that made it), so every file gets the
// same bytes, and a sink that mixes the streams the same order across them. Bounded: a few
// chunks of blocks are in flight, a few MB of records per lane wait for the sink.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "archive/mseed_trace.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kuvo::archive {

class PackLanes {
 public:
  // One lane per data channel (`codes`), each packing a recorder's data (its clipping marked);
  // `inlineStreams`: how many traces the caller packs on its own thread through InlineSink.
  PackLanes(const std::vector<StreamCode>& codes, Micros period, const PackSettings& settings,
            size_t inlineStreams, RecordSink& sink);
  // Gives the sink what has been packed (nothing more is flushed) and ends the threads.
  ~PackLanes();
  PackLanes(const PackLanes&) = delete;
  PackLanes& operator=(const PackLanes&) = delete;

  // The next block's samples, one per lane, as MseedTrace::Append takes them. Throws what a
  // lane or the sink threw before.
  void Block(Micros time, const int32_t* samples, const RecordFlags& flags) {
    Filling& f = fill_;
    Chunk& c = *f.Into;
    // Only what does not follow from the block before is noted: a time that is not the one
    // before plus a period, other flags, the calls into inline traces in between.
    if (f.Count == 0) {
      c.FirstEvent = f.Next;
      c.Times.push_back({0, time});
      c.Flags.push_back({0, flags});
    } else {
      if (time != f.NextTime) c.Times.push_back({f.Count, time});
      if (!(flags == f.LastFlags)) c.Flags.push_back({f.Count, flags});
    }
    ++f.Next;
    f.NextTime = time + period_;
    f.LastFlags = flags;
    int32_t* column = c.Samples.data() + f.Count;
    for (size_t l = 0; l < f.Lanes; ++l, column += kChunkBlocks) {
      // Past this processor's cache: the lanes read the samples on others, from which every
      // line kept here would have to be fetched back when the chunk is filled again.
#if defined(__SSE2__)
      _mm_stream_si32(column, samples[l]);
#else
      *column = samples[l];
#endif
    }
    if (++f.Count == kChunkBlocks) Dispatch();
  }
  // The sink of the k-th trace packed on the caller's thread, and the start of each call into
  // such traces (an event of its own): their records take their place among the lanes'.
  RecordSink& InlineSink(size_t k) {
    return *inlineSinks_.at(k);
  }
  void BeginInline() {
    Filling& f = fill_;
    f.InlineEvent = f.Next++;
    if (f.Count == 0) return;  // the chunk's first block is numbered after it
    auto& skips = f.Into->Skips;
    if (skips.empty() || skips.back().first != f.Count) skips.push_back({f.Count, 0});
    ++skips.back().second;
  }
  // Every lane's trace flushed (an event); returns once every record is with the sink.
  void Flush();
  // Returns once every record packed so far is with the sink.
  void Drain();

  size_t Lanes() const {
    return lanes_.size();
  }
  // A lane's trace: its counts are read after Flush or Drain.
  const MseedTrace& Trace(size_t lane) const {
    return *lanes_[lane]->Trace;
  }

  // Whether this process may run on more than one processor (its affinity), so that threads
  // of packing can gain anything.
  static bool Worthwhile();

 private:
  static constexpr size_t kChunkBlocks = 16'384;    // 20 s at 800 sps
  static constexpr size_t kChunks = 4;              // being filled, and waiting or being packed
  static constexpr size_t kBytesWaiting = 4 << 20;  // of records per lane, for the sink
  // Keys order the records: event x 8 + the lane (or inline stream) that made it.
  static constexpr uint64_t kKeysPerEvent = 8;
  // What threads write often is kept on cache lines of its own.
  static constexpr size_t kLine = 64;

  // Blocks for the lanes: their samples, and from which block on the times, the flags and the
  // events' numbers do not follow from the block before.
  struct alignas(kLine) Chunk {
    size_t Count = 0;              // blocks, set when it is handed out
    std::vector<int32_t> Samples;  // a lane's after the other's, kChunkBlocks each
    uint64_t FirstEvent = 0;
    std::vector<std::pair<size_t, Micros>> Times;
    std::vector<std::pair<size_t, RecordFlags>> Flags;
    std::vector<std::pair<size_t, uint64_t>> Skips;  // events of inline traces before a block
    bool Flush = false;  // after the blocks, the traces are flushed at FlushEvent
    uint64_t FlushEvent = 0;
    size_t Users = 0;  // lanes that have yet to pack it (under mutex_)
  };
  // The reading thread's chunk being filled.
  struct alignas(kLine) Filling {
    Chunk* Into = nullptr;
    size_t Count = 0;
    size_t Lanes = 0;
    uint64_t Next = 0;    // the next event's number
    Micros NextTime = 0;  // of a block that follows the last one
    RecordFlags LastFlags;
    uint64_t InlineEvent = 0;  // of the call into an inline trace being made
  };
  // Records waiting for the sink, in the order of their keys.
  struct Batch {
    struct Entry {
      uint64_t Key;
      const StreamCode* Code;
      RecordSpan Span;
      size_t Offset;
      uint32_t Length;
    };
    std::vector<char> Bytes;
    std::vector<Entry> Records;
    size_t Next = 0;  // the first not yet given to the sink
    bool Empty() const { return Next == Records.size(); }
    void Add(uint64_t key, const StreamCode& code, const RecordSpan& span,
             std::span<const char> bytes);
  };
  // Tags the records a trace makes with the key of the call being made, into a batch.
  struct Tagger : RecordSink {
    uint64_t Key = 0;
    Batch* Into = nullptr;
    void Record(const StreamCode& code, const RecordSpan& span,
                std::span<const char> bytes) override {
      Into->Add(Key, code, span, bytes);
    }
  };
  struct alignas(kLine) Lane {
    std::optional<MseedTrace> Trace;
    Tagger Tags;
    std::thread Thread;
    // Shared, under mutex_, on lines of their own.
    alignas(kLine) std::deque<Chunk*> Input;
    bool Busy = false;
    uint64_t DoneThrough = 0;  // events before it are packed
  };
  struct InlineTagger : RecordSink {
    PackLanes* Owner = nullptr;
    uint64_t Stream = 0;
    void Record(const StreamCode& code, const RecordSpan& span,
                std::span<const char> bytes) override;
  };
  // A source of records for the sink: a lane, or the inline traces (the last one).
  struct Source {
    std::deque<Batch> Output;  // under mutex_
    size_t Waiting = 0;        // bytes in Output and with the writer
  };

  void Dispatch();
  void Publish();  // under mutex_: the inline records, and what has been handed out
  void RunLane(size_t lane);
  void RunWriter();
  // The smallest key source s may still give, under mutex_.
  uint64_t Frontier(size_t s) const;
  void Rethrow();
  void Stop();

  Filling fill_;
  RecordSink& sink_;
  Micros period_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::vector<std::unique_ptr<InlineTagger>> inlineSinks_;
  std::vector<std::unique_ptr<Chunk>> chunks_;
  Batch inlineBatch_;  // the inline traces' records not yet published

  alignas(kLine) std::mutex mutex_;
  std::condition_variable laneWake_, writerWake_, callerWake_;
  std::vector<Source> sources_;  // the lanes', then the inline one
  uint64_t published_ = 0;       // every event before it is handed out
  bool writerHolding_ = false;   // records taken that are not yet with the sink
  // Who waits, so that nobody is woken for nothing.
  size_t lanesWaiting_ = 0;
  bool writerWaiting_ = false, callerWaiting_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
  std::thread writer_;
};

}  // namespace kuvo::archive
