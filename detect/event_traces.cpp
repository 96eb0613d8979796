// Keeping the windows' traces per pixel column.
#include "detect/event_traces.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kuvo::detect {

double ChannelTrace::Reach() const {
  const double mean = Mean();
  double reach = 0;
  for (const quality::DayPlotColumn& c : Columns) {
    if (c.Samples == 0) continue;
    reach = std::max({reach, std::abs(c.Max - mean), std::abs(c.Min - mean)});
  }
  return reach;
}

// A channel's samples in one window.
struct EventTraces::Trace : quality::SampleSink {
  Trace(std::string id, double rate, std::optional<quality::Bandpass> filter, TimeWindow window,
        int columns)
      : Filter(std::move(filter)), Period(std::llround(1e6 / rate)), Window(window) {
    Data.Id = std::move(id);
    Data.Rate = rate;
    Data.Columns.resize(static_cast<size_t>(columns));
  }

  void Add(Micros time, int32_t value, const quality::SampleClock&) override {
    if (Gone) return;
    // Within half a period of where it was due, as the trigger takes it; else a gap lies before.
    const bool follows = Started && std::llabs(time - Next) <= Period / 2;
    Started = true;
    Next = time + Period;
    double v = value;
    if (Filter) v = follows ? Filter->Step(v) : Filter->Start(v);
    const int column = ColumnOf(Window, time, static_cast<int>(Data.Columns.size()));
    Data.Columns[static_cast<size_t>(column)].Take(static_cast<float>(v), follows);
    Data.Sum += v;
    ++Data.Samples;
  }

  ChannelTrace Data;
  std::optional<quality::Bandpass> Filter;
  Micros Period;
  TimeWindow Window;
  bool Started = false;
  Micros Next = 0;
  // Handed on (its columns gone with it: a sample that still comes is let go), and closed by
  // the reading (which then holds it no more).
  bool Gone = false, Closed = false;
};

EventTraces::EventTraces(std::vector<TimeWindow> windows, std::optional<quality::Band> filter,
                         WindowDone done, int columns)
    : windows_(std::move(windows)),
      filter_(filter),
      done_(std::move(done)),
      columns_(std::max(columns, 1)),
      gone_(windows_.size(), false) {
  byEnd_.resize(windows_.size());
  std::iota(byEnd_.begin(), byEnd_.end(), size_t{0});
  std::stable_sort(byEnd_.begin(), byEnd_.end(),
                   [&](size_t a, size_t b) { return windows_[a].To < windows_[b].To; });
}

EventTraces::~EventTraces() = default;

int EventTraces::ColumnOf(const TimeWindow& window, Micros time, int columns) {
  const Micros span = window.To - window.From;
  if (span <= 0 || time <= window.From) return 0;
  // The products stay far within 64 bits: a window of three years at 10,000 columns is 1e18.
  const Micros column = (time - window.From) * columns / span;
  return static_cast<int>(std::min<Micros>(column, columns - 1));
}

quality::SampleSink* EventTraces::Open(size_t window, const std::string& id, double rate) {
  if (window >= windows_.size() || gone_[window] || (Takes && !Takes(id))) return nullptr;
  std::unique_ptr<Trace>& trace = traces_[window][id];
  if (!trace) {
    std::optional<quality::Bandpass> filter;
    if (filter_) {
      std::string why;
      filter = quality::Bandpass::Design(*filter_, rate, why);
      // A band the rate cannot hold: the trigger left the channel out, and so does its picture.
      if (!filter) {
        traces_[window].erase(id);
        return nullptr;
      }
    }
    trace = std::make_unique<Trace>(id, rate, std::move(filter), windows_[window], columns_);
  }
  return trace.get();
}

// A trace stays until its window is handed on (the channel's samples in the window have all
// come, those of other channels may not have), and until the reading has closed it.
void EventTraces::Close(size_t window, const std::string& id) {
  const auto found = traces_.find(window);
  if (found == traces_.end()) return;
  const auto trace = found->second.find(id);
  if (trace == found->second.end()) return;
  trace->second->Closed = true;
  if (trace->second->Gone) found->second.erase(trace);
  if (found->second.empty()) traces_.erase(found);
}

void EventTraces::Through(Micros time) {
  while (handedOn_ < byEnd_.size() && windows_[byEnd_[handedOn_]].To < time) {
    HandOn(byEnd_[handedOn_++]);
  }
}

void EventTraces::Finish() {
  while (handedOn_ < byEnd_.size()) HandOn(byEnd_[handedOn_++]);
}

void EventTraces::HandOn(size_t window) {
  gone_[window] = true;
  std::vector<ChannelTrace> traces;
  if (const auto found = traces_.find(window); found != traces_.end()) {
    for (auto t = found->second.begin(); t != found->second.end();) {
      Trace& trace = *t->second;
      traces.push_back(std::move(trace.Data));
      trace.Data = {};
      trace.Gone = true;
      t = trace.Closed ? found->second.erase(t) : std::next(t);
    }
    if (found->second.empty()) traces_.erase(found);
  }
  if (done_) done_(window, std::move(traces));
}

}  // namespace kuvo::detect
