// Choosing the channel and filtering its samples into the day plot.
#include "quality/day_plot_input.h"

#include <cctype>
#include <cmath>

#include "archive/utc_time.h"

namespace kuvo::quality {

// The chosen channel: gaps found, the band-pass run, the samples put into the plot.
class DayPlotInput::Stream : public SampleSink {
 public:
  Stream(double rate, std::optional<Bandpass> filter, const DayPlotRequest& r)
      : rate_(rate),
        period_(std::llround(1e6 / rate)),
        filter_(std::move(filter)),
        plot_(r.LineMinutes, r.Day) {}

  // The filter runs over samples of other days too, since only the plot drops them; it is thus
  // already under way when the wanted day begins in the middle of a run.
  void Add(Micros time, int32_t value, const SampleClock&) override {
    // Within half a period of where the next sample was due, as the PPSD takes it.
    const bool follows = started_ && std::llabs(time - next_) <= period_ / 2;
    started_ = true;
    // Counted from the sample's own time, so small timing errors do not add up over a run.
    next_ = time + period_;
    double v = value;
    // The first sample and one after a gap go through Start, so the filter is not stepped across
    // missing time.
    if (filter_) v = follows ? filter_->Step(v) : filter_->Start(v);
    plot_.Add(time, v, follows);
  }
  double Rate() const { return rate_; }
  const DayPlot& Plot() const { return plot_; }

 private:
  double rate_;
  Micros period_;
  std::optional<Bandpass> filter_;
  DayPlot plot_;
  bool started_ = false;
  Micros next_ = 0;
};

namespace {

std::string Upper(std::string s) {
  // The cast matters: toupper is undefined for a negative char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string List(const std::set<std::string>& ids) {
  std::string text;
  for (const std::string& id : ids) text += (text.empty() ? "" : ", ") + id;
  return text;
}

}  // namespace

// For "XX.K017..SHZ", "hz" fits as an end of the channel code and "K017..SHZ" because a dot stands
// before it; "17..SHZ" does not, as it would cut the station code in two.
bool ChannelFits(const std::string& id, const std::string& wanted) {
  const std::string i = Upper(id), w = Upper(wanted);
  if (w.empty() || w.size() > i.size()) return false;
  if (i.compare(i.size() - w.size(), w.size(), w) != 0) return false;
  if (w.size() == i.size()) return true;
  // A code's end ("Z", "HZ", "SHZ") stays within the channel code; a longer name ends at a dot.
  const size_t channelCode = i.rfind('.') + 1;
  return w.find('.') == std::string::npos ? i.size() - w.size() >= channelCode
                                          : i[i.size() - w.size() - 1] == '.';
}

DayPlotInput::DayPlotInput(DayPlotRequest request) : request_(std::move(request)) {}
DayPlotInput::~DayPlotInput() = default;

// Returns null for a channel that is not wanted, and sets `why` only when a fitting one is refused
// for its rate or its filter. Each fitting id is noted even after one is chosen, so that Plot can
// tell that the request was ambiguous.
SampleSink* DayPlotInput::Channel(const std::string& id, double rate, std::optional<int32_t>,
                                  std::string& why) {
  const bool fits = request_.Channel.empty() || ChannelFits(id, request_.Channel);
  (fits ? fitting_ : others_).insert(id);
  if (!fits || (!chosen_.empty() && id != chosen_)) return nullptr;
  if (stream_) {
    // The filter and the sample period were made for one rate, so the same channel at another rate
    // cannot go into this stream.
    if (stream_->Rate() == rate) return stream_.get();
    why = id + " comes at " + std::to_string(rate) + " sps here and at " +
          std::to_string(stream_->Rate()) + " sps before";
    return nullptr;
  }
  std::optional<Bandpass> filter;
  if (request_.Filter) {
    filter = Bandpass::Design(*request_.Filter, rate, why);
    if (!filter) {
      // chosen_ stays empty here, so a later call may still open a stream; the reason is kept for
      // Plot, which is asked after the reading.
      why = refused_ = id + ": " + why;
      return nullptr;
    }
  }
  chosen_ = id;
  stream_ = std::make_unique<Stream>(rate, std::move(filter), request_);
  return stream_.get();
}

const DayPlot* DayPlotInput::Plot(std::string& why) const {
  if (fitting_.empty()) {
    why = others_.empty() ? "no channel could be read"
                          : "no channel " + request_.Channel + ": the files hold " + List(others_);
    return nullptr;
  }
  // Several fitting channels give no plot even though the first one's samples were kept.
  if (fitting_.size() > 1) {
    why = request_.Channel.empty()
              ? "the files hold " + List(fitting_) + ": choose one with --channel"
              : "--channel " + request_.Channel + " fits " + List(fitting_) + ": give one";
    return nullptr;
  }
  // A refusal counts only while no stream exists: a channel refused at one rate and taken at
  // another is still drawn.
  if (!stream_ && !refused_.empty()) {
    why = refused_;
    return nullptr;
  }
  if (!stream_ || stream_->Plot().Samples() == 0) {
    why = chosen_ + ": no sample";
    if (request_.Day) why += " on " + archive::IsoText(*request_.Day, 0).substr(0, 10);
    return nullptr;
  }
  return &stream_->Plot();
}

}  // namespace kuvo::quality
