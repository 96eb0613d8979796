// The pictures of kuvo trigger --png, --svg and --pdf: each window's traces (detect/event_traces.h)
// drawn (detect/event_picture.h) and written as soon as every sample before the window's end has
// come, so that only the windows still being read are held. Each picture's marks are its event's
// triggers (or its one trigger), and fainter every other trigger that overlaps its window. A
// file is always new: one that is there already, or a symbolic link in its place, is never
// written.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "detect/event_picture.h"
#include "detect/event_traces.h"

namespace kuvo::detect {

struct PictureWindow {
  TimeWindow Window;
  Event Subject;  // an event, or one trigger as an event of its one channel
  bool OfEvent = true;
  std::vector<std::filesystem::path> Files;  // its pictures, the format by each one's extension
};

class EventPictures : public WindowConsumer {
 public:
  // `triggers`: all of them, in the coincidence's order (TriggerCollection::Finish); `takes`:
  // the channels drawn (those the trigger ran on).
  EventPictures(std::vector<PictureWindow> windows, std::vector<Trigger> triggers,
                TriggerSettings settings, std::function<bool(const std::string& id)> takes);

  quality::SampleSink* Open(size_t window, const std::string& id, double rate) override;
  void Close(size_t window, const std::string& id) override;
  // Every sample before `time` has come: the windows ending before it are drawn.
  void Through(Micros time) { traces_.Through(time); }
  // The input has ended: the rest are drawn.
  void Finish() { traces_.Finish(); }

  // The files written, and why those that could not be written were not ("<file>: is there
  // already: not replaced"). A window without any sample has no picture.
  const std::vector<std::filesystem::path>& Written() const { return written_; }
  const std::vector<std::string>& Failures() const { return failures_; }

  // The triggers other than the subject's that overlap the window.
  std::vector<Trigger> OthersIn(const PictureWindow& w) const;

 private:
  void Draw(size_t window, std::vector<ChannelTrace> traces);
  static std::vector<TimeWindow> Spans(const std::vector<PictureWindow>& windows);

  std::vector<PictureWindow> windows_;
  std::vector<Trigger> triggers_;
  Micros longest_ = 0;  // the longest trigger
  TriggerSettings settings_;
  EventTraces traces_;
  std::vector<std::filesystem::path> written_;
  std::vector<std::string> failures_;
};

}  // namespace kuvo::detect
