// Handing on the samples within the windows.
#include "detect/event_windows.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kuvo::detect {

// One channel going through the windows in time order.
struct EventWindows::Stream : quality::SampleSink {
  Stream(EventWindows& all, std::string id, double rate)
      : All(all), Id(std::move(id)), Rate(rate), Period(std::llround(1e6 / rate)) {}

  void Add(Micros time, int32_t value, const quality::SampleClock& clock) override {
    // A time read before (a file given twice) is left out, as the trigger run left it out.
    if (Started && time < Next - Period / 2) return;
    Started = true;
    Next = time + Period;
    const auto& windows = All.windows_;
    // Windows that ended before this sample are done.
    for (size_t i = 0; i < Open.size();) {
      if (windows[Open[i].first].To < time) {
        All.consumer_.Close(Open[i].first, Id);
        Open.erase(Open.begin() + static_cast<ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    // Windows that have begun by now; those that lay wholly in a gap are passed by.
    for (; Upcoming < All.byStart_.size() && windows[All.byStart_[Upcoming]].From <= time;
         ++Upcoming) {
      const size_t w = All.byStart_[Upcoming];
      if (windows[w].To < time) continue;
      if (quality::SampleSink* sink = All.consumer_.Open(w, Id, Rate)) Open.emplace_back(w, sink);
    }
    for (const auto& [w, sink] : Open) sink->Add(time, value, clock);
  }
  void Finish() {
    for (const auto& [w, sink] : Open) All.consumer_.Close(w, Id);
    Open.clear();
  }

  EventWindows& All;
  std::string Id;
  double Rate;
  Micros Period;
  bool Started = false;
  Micros Next = 0;
  size_t Upcoming = 0;  // in byStart_
  std::vector<std::pair<size_t, quality::SampleSink*>> Open;
};

EventWindows::EventWindows(std::vector<TimeWindow> windows, WindowConsumer& consumer)
    : windows_(std::move(windows)), consumer_(consumer) {
  byStart_.resize(windows_.size());
  std::iota(byStart_.begin(), byStart_.end(), size_t{0});
  std::stable_sort(byStart_.begin(), byStart_.end(),
                   [&](size_t a, size_t b) { return windows_[a].From < windows_[b].From; });
}

EventWindows::~EventWindows() = default;

quality::SampleSink* EventWindows::Channel(const std::string& id, double rate,
                                           std::optional<int32_t>, std::string& why) {
  if (Takes && !Takes(id)) return nullptr;
  auto found = streams_.find(id);
  if (found == streams_.end()) {
    found = streams_.emplace(id, std::make_unique<Stream>(*this, id, rate)).first;
  } else if (found->second->Rate != rate) {
    why = id + " comes at " + std::to_string(rate) + " sps here and at " +
          std::to_string(found->second->Rate) + " sps before";
    return nullptr;
  }
  return found->second.get();
}

void EventWindows::Finish() {
  for (auto& [id, s] : streams_) s->Finish();
}

quality::SampleSink* WindowTee::Open(size_t window, const std::string& id, double rate) {
  quality::SampleSink* first = first_.Open(window, id, rate);
  quality::SampleSink* second = second_.Open(window, id, rate);
  if (!first || !second) return first ? first : second;
  Both& both = both_[{window, id}];
  both.First = first;
  both.Second = second;
  return &both;
}

void WindowTee::Close(size_t window, const std::string& id) {
  first_.Close(window, id);
  second_.Close(window, id);
  both_.erase({window, id});
}

}  // namespace kuvo::detect
