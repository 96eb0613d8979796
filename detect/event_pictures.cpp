// Drawing and writing the event pictures as their windows are read.
#include "detect/event_pictures.h"

#include <algorithm>

#include "detect/event_cut.h"

namespace kuvo::detect {

// Keeps the order of the pictures' windows, so the index that traces_ later passes to Draw also
// finds the right entry in windows_.
std::vector<TimeWindow> EventPictures::Spans(const std::vector<PictureWindow>& windows) {
  std::vector<TimeWindow> spans;
  for (const PictureWindow& w : windows) spans.push_back(w.Window);
  return spans;
}

// traces_ is built from windows_ and settings_, not from the parameters, which have been moved
// from by then; both members must therefore stay declared before it.
EventPictures::EventPictures(std::vector<PictureWindow> windows, std::vector<Trigger> triggers,
                             TriggerSettings settings,
                             std::function<bool(const std::string& id)> takes)
    : windows_(std::move(windows)),
      triggers_(std::move(triggers)),
      settings_(std::move(settings)),
      traces_(Spans(windows_), settings_.Filter,
              [this](size_t window, std::vector<ChannelTrace> traces) {
                Draw(window, std::move(traces));
              }) {
  // OthersIn searches by bisection and relies on this order.
  std::sort(triggers_.begin(), triggers_.end());
  for (const Trigger& t : triggers_) longest_ = std::max(longest_, t.Off - t.On);
  traces_.Takes = std::move(takes);
}

quality::SampleSink* EventPictures::Open(size_t window, const std::string& id, double rate) {
  return traces_.Open(window, id, rate);
}

void EventPictures::Close(size_t window, const std::string& id) {
  traces_.Close(window, id);
}

std::vector<Trigger> EventPictures::OthersIn(const PictureWindow& w) const {
  // In the order of their on times: those that can reach the window begin at most the longest
  // trigger's length before it.
  Trigger from;
  // With a longest trigger of 30 s and a window from 100 s, the search starts at 70 s: one that
  // came on at 69 s was off by 99 s.
  from.On = w.Window.From - longest_;
  std::vector<Trigger> others;
  for (auto t = std::lower_bound(triggers_.begin(), triggers_.end(), from);
       t != triggers_.end() && t->On <= w.Window.To; ++t) {
    // A trigger going off exactly at the window's start still counts, as the window includes both
    // its ends.
    if (t->Off < w.Window.From) continue;
    if (std::find(w.Subject.Triggers.begin(), w.Subject.Triggers.end(), *t) !=
        w.Subject.Triggers.end()) {
      continue;
    }
    others.push_back(*t);
  }
  return others;
}

void EventPictures::Draw(size_t window, std::vector<ChannelTrace> traces) {
  // No file is written and no failure noted for a window without samples.
  if (traces.empty()) return;
  const PictureWindow& w = windows_.at(window);
  EventPictureLabels labels;
  labels.Window = w.Window;
  labels.Subject = w.Subject;
  labels.OfEvent = w.OfEvent;
  labels.Others = OthersIn(w);
  labels.Settings = settings_;
  for (const std::filesystem::path& file : w.Files) {
    const std::optional<picture::Format> format = picture::FormatOf(file);
    if (!format) {
      failures_.push_back(file.string() + ": no picture's name (.png, .svg, .pdf)");
      continue;
    }
    // Drawn anew for each file, since the drawing depends on the format.
    EventPicture drawn = DrawEventPicture(traces, labels, *format);
    std::string bytes, failure;
    // Nothing is written unless the canvas finishes; a failure of either step is noted and the
    // next file still gets its turn.
    if (!drawn.Canvas.Finish(bytes, failure) || !WriteNewFile(file, bytes, failure)) {
      failures_.push_back(file.string() + ": " + failure);
    } else {
      written_.push_back(file);
    }
  }
}

}  // namespace kuvo::detect
