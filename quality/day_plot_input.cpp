// Choosing the channels, putting their samples into their unit and filtering them into their
// days' plots.
#include "quality/day_plot_input.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "archive/stationxml.h"
#include "archive/utc_time.h"
#include "quality/ppsd_input.h"

namespace kuvo::quality {
namespace {

// Takes channels as the reader meets them and turns their samples into day plots. Channel decides
// by id whether the samples are wanted, settles their scale and filter, and returns the stream
// that takes them; the stream divides by the scale, filters, adds to the plot of the day and
// passes finished plots to the DayDone callback. Finish comes after the reading: it hands on what
// is left and turns the choices and refusals noted on the way into messages. The scale sources are
// functions made beforehand, which Channel calls through the request.
constexpr Micros kDayMicros = 86'400'000'000;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string List(const std::set<std::string>& ids) {
  std::string text;
  for (const std::string& id : ids) text += (text.empty() ? "" : ", ") + id;
  return text;
}

std::string DayText(Micros day) {
  return archive::IsoText(day, 0).substr(0, 10);
}

}  // namespace

// A chosen channel: gaps found, its samples put into its unit, the band-pass run, the samples
// put into the plot of their day.
class DayPlotInput::Stream : public SampleSink {
 public:
  Stream(std::string id, double rate, std::optional<Bandpass> filter, GroundScale scale,
         const DayPlotRequest& r, const DayDone& done)
      : done_(done),
        id_(std::move(id)),
        rate_(rate),
        period_(std::llround(1e6 / rate)),
        filter_(std::move(filter)),
        scale_(std::move(scale)),
        everyDay_(r.EveryDay),
        lineMinutes_(r.LineMinutes),
        single_(r.LineMinutes, r.Day) {}

  void Add(Micros time, int32_t value, const SampleClock&) override {
    // Within half a period of where the next sample was due, as the PPSD takes it.
    const bool follows = started_ && std::llabs(time - next_) <= period_ / 2;
    started_ = true;
    // Counted from the sample's own time, not from when it was due, so that small timing errors do
    // not add up to a false gap.
    next_ = time + period_;
    double v = value / scale_.CountsPerUnit;
    // The first sample and one after a gap go to Start, as Step would go on from a sample that is
    // not its neighbour.
    if (filter_) v = follows ? filter_->Step(v) : filter_->Start(v);
    if (!everyDay_) {
      single_.Add(time, v, follows);
      return;
    }
    const Micros day = archive::DayStart(time);
    auto it = days_.find(day);
    if (it == days_.end()) {
      // Opening the day again would hand on a second plot of it, holding only the late samples. It
      // is noted for Finish instead.
      if (handedOn_.count(day)) {
        late_.insert(day);
        return;
      }
      // The reading has gone past the days before the last one: they are done.
      while (!days_.empty() && days_.begin()->first < day - kDayMicros) HandOn(days_.begin());
      it = days_.emplace(day, std::make_unique<DayPlot>(lineMinutes_, day)).first;
    }
    it->second->Add(time, v, follows);
  }

  double Rate() const { return rate_; }
  void SetScale(GroundScale scale) { scale_ = std::move(scale); }

  // The days not handed on yet, and why one asked for is not drawn.
  void Finish(std::optional<Micros> day, std::vector<std::string>& problems) {
    if (!everyDay_) {
      if (single_.Samples() == 0) {
        problems.push_back(id_ + ": no sample" + (day ? " on " + DayText(*day) : ""));
      } else if (done_) {
        done_(id_, single_, scale_);
      }
      return;
    }
    while (!days_.empty()) HandOn(days_.begin());
    if (handedOn_.empty()) problems.push_back(id_ + ": no sample");
    for (Micros late : late_) {
      problems.push_back(id_ + ": samples of " + DayText(late) +
                         " came after its picture was drawn (give the files in the order of "
                         "their time)");
    }
  }

 private:
  void HandOn(std::map<Micros, std::unique_ptr<DayPlot>>::iterator it) {
    if (done_) done_(id_, *it->second, scale_);
    handedOn_.insert(it->first);
    // Erased last, as the callback and handedOn_ still need the entry. The plot is destroyed here,
    // so the callback must not keep a reference to it.
    days_.erase(it);
  }

  // The owner's callback, held by reference: DayPlotInput declares done_ before streams_, so it
  // outlives every stream.
  const DayDone& done_;
  std::string id_;
  double rate_;
  Micros period_;
  std::optional<Bandpass> filter_;
  GroundScale scale_;
  bool everyDay_;
  int lineMinutes_;
  DayPlot single_;  // the one day, when every day is not asked for
  std::map<Micros, std::unique_ptr<DayPlot>> days_;
  std::set<Micros> handedOn_, late_;
  bool started_ = false;
  Micros next_ = 0;
};

namespace {

// The picture's name of a ground-motion unit ("M/S**2" as m/s²) and its quantity.
void NameUnit(GroundScale& s, const std::string& units) {
  if (units == "M/S") {
    s.Unit = "m/s";
    s.Quantity = "ground velocity";
  } else if (units == "M/S**2") {
    s.Unit = "m/s\u00b2";
    s.Quantity = "ground acceleration";
  } else if (units == "M") {
    s.Unit = "m";
    s.Quantity = "ground displacement";
  } else {
    // Without a Quantity, ScaleText writes the value with this unit and no prefix.
    s.Unit = units;
  }
}

}  // namespace

ScaleSource SensorScale(const response::SensorResponse& sensor) {
  // An empty function, which Channel tests for: the samples then stay in counts.
  if (!sensor.Known()) return {};
  return [sensor](const std::string&, double rate, std::optional<int32_t> gain,
                  std::string& why) -> std::optional<GroundScale> {
    if (!gain) {
      why =
          "the recorder's gain is not known, so the samples cannot be put into ground units: "
          "give --gain";
      return std::nullopt;
    }
    const double hz = sensor.PassbandHz(rate);
    GroundScale s;
    // Volts per ground unit times counts per volt: 28 V per m/s at 400000 counts per volt make
    // 11200000 counts per m/s.
    s.CountsPerUnit = std::abs(sensor.At(hz)) * archive::CountsPerVolt(*gain);
    char at[32];
    std::snprintf(at, sizeof at, "%g", hz);
    // Stream::Add divides by this value. The negated comparison also catches NaN, which a plain
    // "<= 0" would let through.
    if (!(s.CountsPerUnit > 0) || !std::isfinite(s.CountsPerUnit)) {
      why = std::string("the sensor's response at ") + at + " Hz gives no scale";
      return std::nullopt;
    }
    NameUnit(s, sensor.Units());
    s.Source = std::string("the sensor's sensitivity at ") + at + " Hz and the recorder's gain";
    return s;
  };
}

ScaleSource InventoryScale(std::shared_ptr<const response::Inventory> inventory,
                           std::optional<Micros> day) {
  return [inventory, day](const std::string& id, double, std::optional<int32_t>,
                          std::string& why) -> std::optional<GroundScale> {
    // The state of health stays in its own units.
    if (!CarriesGroundMotion(id)) return GroundScale{};
    const response::ChannelEpoch* epoch = nullptr;
    if (day) {
      epoch = inventory->Find(id, *day);
      // An epoch that begins during the day does not hold its start, so the day's last microsecond
      // is tried too. When the response changes within the day, the epoch at its start is used.
      if (!epoch) epoch = inventory->Find(id, *day + kDayMicros - 1);
    } else if (const auto epochs = inventory->EpochsOf(id); epochs.size() == 1) {
      epoch = epochs.front();
    } else if (epochs.size() > 1) {
      why = "the inventory has " + std::to_string(epochs.size()) +
            " epochs of it: give --day for the one to draw";
      return std::nullopt;
    }
    if (!epoch) {
      why = std::string("the inventory has no response of it") + (day ? " on that day" : "");
      return std::nullopt;
    }
    if (!epoch->Resp) {
      why = "its response in the inventory cannot be used: " + epoch->Refusal;
      return std::nullopt;
    }
    const std::optional<response::GroundUnit> motion = epoch->Resp->Motion();
    if (!motion) {
      why = "its response in the inventory takes no ground motion (" +
            epoch->Resp->InputUnits() + ")";
      return std::nullopt;
    }
    const double hz = epoch->Resp->SensitivityHz();
    GroundScale s;
    s.CountsPerUnit = std::abs(epoch->Resp->At(hz, *motion));
    if (!(s.CountsPerUnit > 0) || !std::isfinite(s.CountsPerUnit)) {
      why = "its response in the inventory gives no scale";
      return std::nullopt;
    }
    NameUnit(s, response::UnitName(*motion));
    char at[32];
    std::snprintf(at, sizeof at, "%g", hz);
    s.Source = std::string("the inventory's response at ") + at + " Hz";
    return s;
  };
}

bool ChannelFits(const std::string& id, const std::string& wanted) {
  const std::string i = Upper(id), w = Upper(wanted);
  // An empty name fits nothing here; Channel treats it separately, as fitting every channel.
  if (w.empty() || w.size() > i.size()) return false;
  if (i.compare(i.size() - w.size(), w.size(), w) != 0) return false;
  if (w.size() == i.size()) return true;
  // A code's end ("Z", "HZ", "SHZ") stays within the channel code; a longer name ends at a dot.
  const size_t channelCode = i.rfind('.') + 1;
  // In "XX.K017..SHZ" the channel code starts at 9: "HZ" starts at 10 and fits. "K017..SHZ" fits
  // as a dot stands before it, while "017..SHZ" follows a "K" and does not. For an id without a
  // dot, rfind's npos plus one wraps to 0, so the whole id counts as the code.
  return w.find('.') == std::string::npos ? i.size() - w.size() >= channelCode
                                          : i[i.size() - w.size() - 1] == '.';
}

DayPlotInput::DayPlotInput(DayPlotRequest request, DayDone done)
    : request_(std::move(request)), done_(std::move(done)) {
  // One empty name stands for "whatever channel there is", so that Channel and Finish need only
  // loop over names.
  if (request_.Channels.empty()) request_.Channels.push_back("");
}

DayPlotInput::~DayPlotInput() = default;

SampleSink* DayPlotInput::Channel(const std::string& id, double rate, std::optional<int32_t> gain,
                                  std::string& why) {
  bool fits = false, wanted = false;
  for (const std::string& name : request_.Channels) {
    if (!name.empty() && !ChannelFits(id, name)) continue;
    fits = true;
    fitting_[name].insert(id);
    // try_emplace leaves an earlier entry in place, so a later channel that fits the same name is
    // not taken for it. It is still in fitting_, from which Finish sees that the name is unclear.
    wanted = wanted || taken_.try_emplace(name, id).first->second == id;
  }
  if (!fits) others_.insert(id);
  // Comes after the notes above, which Finish needs for channels not taken as well. A refused
  // channel had its reason given when it was refused, so `why` is left alone.
  if (!wanted || refused_.count(id)) return nullptr;

  std::optional<GroundScale> scale = GroundScale{};
  if (request_.Scale) {
    scale = request_.Scale(id, rate, gain, why);
    if (!scale) {
      // The right side is built from the old `why` before it is overwritten. The kept text turns
      // the channel away in later files and is repeated by Finish when no stream was made.
      why = refused_[id] = id + ": " + why;
      return nullptr;
    }
  }
  if (auto it = streams_.find(id); it != streams_.end()) {
    // The stream's period and filter were made for one rate. This refusal is not kept in refused_,
    // so a later file at the first rate is still taken.
    if (it->second->Rate() != rate) {
      why = id + " comes at " + std::to_string(rate) + " sps here and at " +
            std::to_string(it->second->Rate()) + " sps before";
      return nullptr;
    }
    // The stream goes on across files, and with it the gap finding and the filter's state; only
    // the scale is replaced, for the samples to come.
    it->second->SetScale(*scale);
    return it->second.get();
  }
  std::optional<Bandpass> filter;
  if (request_.Filter) {
    filter = Bandpass::Design(*request_.Filter, rate, why);
    if (!filter) {
      why = refused_[id] = id + ": " + why;
      return nullptr;
    }
  }
  auto stream = std::make_unique<Stream>(id, rate, std::move(filter), *scale, request_, done_);
  return streams_.emplace(id, std::move(stream)).first->second.get();
}

std::vector<std::string> DayPlotInput::Finish() {
  std::vector<std::string> problems;
  std::set<std::string> all = others_, unclear;
  for (const auto& [name, ids] : fitting_) all.insert(ids.begin(), ids.end());
  if (all.empty()) return {"no channel could be read"};
  for (const std::string& name : request_.Channels) {
    const std::set<std::string>& ids = fitting_[name];
    if (ids.empty()) {
      problems.push_back("no channel " + name + ": the files hold " + List(all));
    } else if (ids.size() > 1) {
      problems.push_back(name.empty()
                             ? "the files hold " + List(ids) + ": choose one with --channel"
                             : "--channel " + name + " fits " + List(ids) + ": give one");
      // The channel that came first is no answer to an unclear name, so it is passed over below
      // and its remaining plots are not handed on.
      unclear.insert(taken_[name]);
    }
  }
  std::set<std::string> chosen;
  for (const auto& [name, id] : taken_) chosen.insert(id);
  for (const std::string& id : chosen) {
    if (unclear.count(id)) continue;
    if (auto it = streams_.find(id); it != streams_.end()) {
      it->second->Finish(request_.Day, problems);
    } else if (auto r = refused_.find(id); r != refused_.end()) {
      // Refused before a stream was made, so there is no plot to finish, only the reason Channel
      // kept.
      problems.push_back(r->second);
    }
  }
  return problems;
}

}  // namespace kuvo::quality
