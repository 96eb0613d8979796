// A day's triggers as its day plot's marks.
#include "detect/day_plot_marks.h"

#include "archive/utc_time.h"
#include "detect/event_picture.h"

namespace kuvo::detect {

// Copies the on and off times of one channel's triggers in one day into the plot's marks, and
// words their count and the settings as the note beside them. A day without triggers still gets
// its note.
quality::DayPlotMarks DayMarks(const TriggerCollection& found, const std::string& id, Micros day) {
  quality::DayPlotMarks marks;
  for (const Trigger& t : found.Within(id, day, day + archive::kMicrosPerDay)) {
    marks.Spans.emplace_back(t.On, t.Off);
  }
  const size_t n = marks.Spans.size();
  marks.About = (n == 0   ? std::string("No trigger")
                 : n == 1 ? std::string("1 trigger")
                          : std::to_string(n) + " triggers") +
                " (" + SettingsText(found.Settings()) + ")";
  return marks;
}

}  // namespace kuvo::detect
