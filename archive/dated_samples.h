// What a live archive can show of the samples it dates, as it dates them, to whoever watches the
// station's data live (a trigger): each run's data channels before its first block, every good
// block with its time as the archive files it, and the run's end. Called on the archive's own
// thread, in the order of the stream: a watcher must take little time.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/mseed_trace.h"
#include "archive/timing_rule.h"

namespace kuvo::archive {

class DatedSamples {
 public:
  virtual ~DatedSamples() = default;
  // The run's data channels (the first channel first) and its rate; again when a header block
  // changes them.
  virtual void Channels(const std::vector<StreamCode>& codes, int32_t rate) = 0;
  // A good block: one sample per channel, at the time the archive gives it.
  virtual void Block(const TimedBlock& block) = 0;
  // The run ended (the port was lost, the line fell silent, the recorder started again, the
  // station stops): its last block has come.
  virtual void RunEnded() = 0;
};

}  // namespace kuvo::archive
