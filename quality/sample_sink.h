// Where the readers of recordings and miniSEED files put a channel's samples: a PPSD, a day
// plot, triggers. The reader asks for each channel's sink once it knows the channel's id and
// rate.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kuvo::quality {

using Micros = int64_t;

// How a sample was timed, as its record says: the timing quality (0 to 100 %) when known, and
// whether the clock was locked. `RecordStart` marks the first sample of a record (of a miniSEED
// record; of each second the timing rule dates in a recording), for the metrics taken per
// record.
struct SampleClock {
  std::optional<uint8_t> Quality;
  bool Locked = false;
  bool RecordStart = false;
};

class SampleSink {
 public:
  virtual ~SampleSink() = default;
  // The channel's next sample at its time, in the order of the input.
  virtual void Add(Micros time, int32_t value, const SampleClock& clock) = 0;
};

class ChannelSinks {
 public:
  virtual ~ChannelSinks() = default;
  // The sink of channel `id` (NET.STA.LOC.CHA) at `rate` sps recorded with the pre-amplifier
  // `gain` (when known). Empty when the channel is not wanted; empty with `why` set when the
  // channel cannot be taken, which ends the reading of the file.
  virtual SampleSink* Channel(const std::string& id, double rate, std::optional<int32_t> gain,
                              std::string& why) = 0;
};

// The channels `main` takes, each also handed to `alongside` (when it takes it too), which gets
// every sample first: whatever `main` does on a sample (draw a day it has read past), what
// `alongside` makes of the same samples (the triggers in them) is there already.
class SinksAlongside : public ChannelSinks {
 public:
  SinksAlongside(ChannelSinks& main, ChannelSinks& alongside)
      : main_(main), alongside_(alongside) {}

  SampleSink* Channel(const std::string& id, double rate, std::optional<int32_t> gain,
                      std::string& why) override {
    SampleSink* first = main_.Channel(id, rate, gain, why);
    if (!first) return nullptr;
    std::string ignored;
    SampleSink* second = alongside_.Channel(id, rate, gain, ignored);
    if (!second) return first;
    Both& both = both_[id];
    both.Main = first;
    both.Alongside = second;
    return &both;
  }

 private:
  struct Both : SampleSink {
    SampleSink* Main = nullptr;
    SampleSink* Alongside = nullptr;
    void Add(Micros time, int32_t value, const SampleClock& clock) override {
      Alongside->Add(time, value, clock);
      Main->Add(time, value, clock);
    }
  };
  ChannelSinks& main_;
  ChannelSinks& alongside_;
  std::map<std::string, Both> both_;
};

}  // namespace kuvo::quality
