// The samples of every channel within each of a list of time windows (around an event or a
// trigger), handed on channel by channel and window by window as the readers go through the
// input again: to the cut-outs' miniSEED (detect/event_cut.h), or to whatever else shows an
// event (a picture of its channels). Only the windows' own samples pass; nothing is held.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "detect/onsets.h"
#include "quality/sample_sink.h"

namespace kuvo::detect {

// From `From` to `To`, both included.
struct TimeWindow {
  Micros From = 0, To = 0;
};

class WindowConsumer {
 public:
  virtual ~WindowConsumer() = default;
  // Channel `id` (at `rate`) has samples in window `window` (its index): where they go, or null
  // for none.
  virtual quality::SampleSink* Open(size_t window, const std::string& id, double rate) = 0;
  // Its samples there have all come.
  virtual void Close(size_t window, const std::string& id) = 0;
};

// Two consumers of one reading (the cut-outs and the pictures): each (window, channel) that
// either takes goes to it, the samples to both where both take them.
class WindowTee : public WindowConsumer {
 public:
  WindowTee(WindowConsumer& first, WindowConsumer& second) : first_(first), second_(second) {}
  quality::SampleSink* Open(size_t window, const std::string& id, double rate) override;
  void Close(size_t window, const std::string& id) override;

 private:
  struct Both : quality::SampleSink {
    quality::SampleSink* First = nullptr;
    quality::SampleSink* Second = nullptr;
    void Add(Micros time, int32_t value, const quality::SampleClock& clock) override {
      First->Add(time, value, clock);
      Second->Add(time, value, clock);
    }
  };
  WindowConsumer& first_;
  WindowConsumer& second_;
  std::map<std::pair<size_t, std::string>, Both> both_;
};

class EventWindows : public quality::ChannelSinks {
 public:
  EventWindows(std::vector<TimeWindow> windows, WindowConsumer& consumer);
  ~EventWindows() override;

  quality::SampleSink* Channel(const std::string& id, double rate, std::optional<int32_t> gain,
                               std::string& why) override;
  // The input has ended: every window still open is closed.
  void Finish();
  // Only the channels this takes are handed on (all when it is empty).
  std::function<bool(const std::string& id)> Takes;

  const std::vector<TimeWindow>& Windows() const { return windows_; }

 private:
  struct Stream;

  std::vector<TimeWindow> windows_;
  std::vector<size_t> byStart_;  // the windows' indices by their start
  WindowConsumer& consumer_;
  std::map<std::string, std::unique_ptr<Stream>> streams_;
};

}  // namespace kuvo::detect
