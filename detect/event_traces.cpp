// Keeping the windows' traces per pixel column.
#include "detect/event_traces.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kuvo::detect {

ChannelTrace ChannelTrace::Pack(std::string id, double rate,
                                const std::vector<quality::DayPlotColumn>& columns, double sum,
                                int64_t samples) {
  ChannelTrace t;
  t.Id = std::move(id);
  t.Rate = rate;
  t.Samples = samples;
  t.Mean = samples > 0 ? sum / static_cast<double>(samples) : 0;
  for (const quality::DayPlotColumn& c : columns) {
    if (c.Samples == 0) continue;
    t.Reach = std::max({t.Reach, std::abs(c.Max - t.Mean), std::abs(c.Min - t.Mean)});
  }
  const double per = t.Reach > 0 ? kFull / t.Reach : 0;
  const auto pack = [&](float v) {
    return static_cast<int16_t>(std::clamp(std::lround((v - t.Mean) * per), -32767L, 32767L));
  };
  t.Columns.reserve(columns.size());
  for (const quality::DayPlotColumn& c : columns) {
    Column p;
    if (c.Samples > 0) p = {pack(c.Min), pack(c.Max), pack(c.First), pack(c.Last), true, c.Joined};
    t.Columns.push_back(p);
  }
  return t;
}

std::vector<quality::DayPlotColumn> ChannelTrace::Unpacked() const {
  std::vector<quality::DayPlotColumn> columns(Columns.size());
  for (size_t i = 0; i < Columns.size(); ++i) {
    const Column& p = Columns[i];
    if (!p.Taken) continue;
    columns[i] = {static_cast<float>(p.Min / kFull),
                  static_cast<float>(p.Max / kFull),
                  static_cast<float>(p.First / kFull),
                  static_cast<float>(p.Last / kFull),
                  1,
                  p.Joined};
  }
  return columns;
}

// A channel's samples in one window.
struct EventTraces::Trace : quality::SampleSink {
  Trace(std::string id, double rate, std::optional<quality::Bandpass> filter, TimeWindow window,
        int columns)
      : Id(std::move(id)),
        Rate(rate),
        Columns(static_cast<size_t>(columns)),
        Filter(std::move(filter)),
        Period(std::llround(1e6 / rate)),
        Window(window) {}

  void Add(Micros time, int32_t value, const quality::SampleClock&) override {
    if (Done) return;
    // Within half a period of where it was due, as the trigger takes it; else a gap lies before.
    const bool follows = Started && std::llabs(time - Next) <= Period / 2;
    Started = true;
    Next = time + Period;
    double v = value;
    if (Filter) v = follows ? Filter->Step(v) : Filter->Start(v);
    const int column = ColumnOf(Window, time, static_cast<int>(Columns.size()));
    Columns[static_cast<size_t>(column)].Take(static_cast<float>(v), follows);
    Sum += v;
    ++Samples;
  }
  // Its samples have all come: packed, the values let go.
  void Pack() {
    if (Done) return;
    Done = true;
    Packed = ChannelTrace::Pack(Id, Rate, Columns, Sum, Samples);
    std::vector<quality::DayPlotColumn>().swap(Columns);
    Filter.reset();
  }

  std::string Id;
  double Rate;
  std::vector<quality::DayPlotColumn> Columns;
  double Sum = 0;
  int64_t Samples = 0;
  std::optional<quality::Bandpass> Filter;
  Micros Period;
  TimeWindow Window;
  bool Started = false;
  Micros Next = 0;
  bool Done = false;  // packed: a sample that still comes is let go
  ChannelTrace Packed;
  // Handed on (a sample that still comes is let go), and closed by the reading (which then
  // holds it no more).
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
  trace->second->Pack();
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
      trace.Pack();
      traces.push_back(std::move(trace.Packed));
      trace.Packed = {};
      trace.Gone = true;
      t = trace.Closed ? found->second.erase(t) : std::next(t);
    }
    if (found->second.empty()) traces_.erase(found);
  }
  if (done_) done_(window, std::move(traces));
}

}  // namespace kuvo::detect
