// The day plot's input: the channels chosen by name (one or several), the day or every day
// handed on as the reading leaves it, samples that come after their day was drawn, the filter
// restarted after a gap, and ground units through a sensor.
#include "quality/day_plot_input.h"

#include <gtest/gtest.h>

#include <cmath>

#include "archive/stationxml.h"
#include "archive/utc_time.h"

namespace kuvo::quality {
namespace {
using response::SensorResponse;

constexpr Micros kSecond = 1'000'000, kDayMicros = 86400 * kSecond;
const Micros kDay = archive::FromCalendar({2026, 12, 15}).value();

// The days handed on, in order.
struct Drawn {
  std::string Id;
  DayPlot Plot;
  GroundScale Scale;
};

struct Collector {
  std::vector<Drawn> Days;
  DayPlotInput::DayDone Done() {
    return [this](const std::string& id, const DayPlot& plot, const GroundScale& scale) {
      Days.push_back({id, plot, scale});
    };
  }
};

DayPlotRequest Wanting(std::vector<std::string> channels) {
  DayPlotRequest r;
  r.Channels = std::move(channels);
  return r;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

TEST(DayPlotInput, TheChannelsChosenByTheirIdsOrCodes) {
  struct Fit {
    const char* Wanted;
    bool Fits;
  } const fits[] = {{"Z", true},
                    {"hz", true},
                    {"SHZ", true},
                    {"..SHZ", false},
                    {"K017..SHZ", true},
                    {"XX.K017..SHZ", true},
                    {"xx.k017..shz", true},
                    {"N", false},
                    {"K017", false},
                    {"7..SHZ", false},
                    {"", false},
                    {"YY.XX.K017..SHZ", false}};
  for (const Fit& f : fits) EXPECT_EQ(ChannelFits("XX.K017..SHZ", f.Wanted), f.Fits) << f.Wanted;

  const char* const ids[] = {"XX.K017..SHE", "XX.K017..SHN", "XX.K017..SHZ"};
  struct Case {
    std::vector<std::string> Channels;
    std::vector<std::string> Drawn;
    const char* Says;  // what the problems say, in full
  } const cases[] = {
      {{"Z"}, {"XX.K017..SHZ"}, ""},
      {{"Z", "N"}, {"XX.K017..SHN", "XX.K017..SHZ"}, ""},
      // A name given twice, or two names of one channel: one picture.
      {{"Z", "SHZ"}, {"XX.K017..SHZ"}, ""},
      {{},
       {},
       "the files hold XX.K017..SHE, XX.K017..SHN, XX.K017..SHZ: choose one with --channel\n"},
      {{"X"}, {}, "no channel X: the files hold XX.K017..SHE, XX.K017..SHN, XX.K017..SHZ\n"},
      // One name that fits none does not keep the others from being drawn.
      {{"E", "X"},
       {"XX.K017..SHE"},
       "no channel X: the files hold XX.K017..SHE, XX.K017..SHN, XX.K017..SHZ\n"},
  };
  for (const Case& c : cases) {
    Collector drawn;
    DayPlotInput input(Wanting(c.Channels), drawn.Done());
    for (const char* id : ids) {
      std::string why;
      SampleSink* sink = input.Channel(id, 50, 16, why);
      EXPECT_EQ(why, "");
      if (sink) sink->Add(kDay, 1, {});
    }
    EXPECT_EQ(Joined(input.Finish()), c.Says);
    std::vector<std::string> got;
    for (const Drawn& d : drawn.Days) got.push_back(d.Id);
    EXPECT_EQ(got, c.Drawn);
  }
  // Two stations' Z: the component is not enough, and neither is drawn; the other name is.
  Collector drawn;
  DayPlotInput two(Wanting({"Z", "K017..SHN"}), drawn.Done());
  std::string why;
  two.Channel("XX.K017..SHZ", 50, 16, why)->Add(kDay, 1, {});
  two.Channel("XX.K017..SHN", 50, 16, why)->Add(kDay, 1, {});
  EXPECT_EQ(two.Channel("XX.K018..SHZ", 50, 16, why), nullptr);
  EXPECT_EQ(Joined(two.Finish()), "--channel Z fits XX.K017..SHZ, XX.K018..SHZ: give one\n");
  ASSERT_EQ(drawn.Days.size(), 1u);
  EXPECT_EQ(drawn.Days[0].Id, "XX.K017..SHN");
}

TEST(DayPlotInput, EveryDayIsHandedOnAsTheReadingLeavesIt) {
  DayPlotRequest request = Wanting({"Z"});
  request.EveryDay = true;
  Collector drawn;
  DayPlotInput input(request, drawn.Done());
  std::string why;
  SampleSink* z = input.Channel("XX.K017..SHZ", 1, 16, why);
  // A sample a minute over four days, the third day without any.
  for (int day : {0, 1, 3}) {
    for (int minute = 0; minute < 1440; ++minute) {
      z->Add(kDay + day * kDayMicros + minute * 60 * kSecond, day * 100 + 1, {});
    }
    // The day before the last one read is held (files may overlap at midnight); those before
    // it are drawn once the reading has gone past them.
    EXPECT_EQ(drawn.Days.size(), day == 3 ? 2u : 0u) << day;
  }
  EXPECT_EQ(Joined(input.Finish()), "");
  ASSERT_EQ(drawn.Days.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const Micros day = kDay + std::vector<int>{0, 1, 3}[i] * kDayMicros;
    EXPECT_EQ(drawn.Days[i].Plot.Day(), day) << i;
    EXPECT_EQ(drawn.Days[i].Plot.Samples(), 1440) << i;
  }

  // Samples of a day already drawn are not lost in silence.
  Collector again;
  DayPlotInput late(request, again.Done());
  z = late.Channel("XX.K017..SHZ", 1, 16, why);
  z->Add(kDay, 1, {});
  z->Add(kDay + 2 * kDayMicros, 1, {});
  z->Add(kDay + 60 * kSecond, 1, {});
  EXPECT_EQ(Joined(late.Finish()),
            "XX.K017..SHZ: samples of 2026-12-15 came after its picture was drawn (give the "
            "files in the order of their time)\n");
  EXPECT_EQ(again.Days.size(), 2u);
}

TEST(DayPlotInput, RefusesADayWithoutDataAndABandAboveNyquist) {
  DayPlotRequest request = Wanting({"Z"});
  request.Day = kDay + kDayMicros;
  Collector drawn;
  DayPlotInput input(request, drawn.Done());
  std::string why;
  input.Channel("XX.K017..SHZ", 50, 16, why)->Add(kDay, 1, {});
  EXPECT_EQ(Joined(input.Finish()), "XX.K017..SHZ: no sample on 2026-12-16\n");

  request.Day = kDay;
  request.Filter = Band{1, 25};
  DayPlotInput filtered(request, drawn.Done());
  EXPECT_EQ(filtered.Channel("XX.K017..SHZ", 50, 16, why), nullptr);
  EXPECT_NE(why.find("XX.K017..SHZ: the band's upper corner (25 Hz) is not below the Nyquist"),
            std::string::npos)
      << why;
  EXPECT_EQ(Joined(filtered.Finish()), why + "\n");
  EXPECT_TRUE(drawn.Days.empty());

  // A gap restarts the filter at the new offset: no ringing after it.
  request.Filter = Band{1, 10};
  DayPlotInput steps(request, drawn.Done());
  SampleSink* sink = steps.Channel("XX.K017..SHZ", 50, 16, why);
  for (int i = 0; i < 500; ++i) sink->Add(kDay + i * 20'000, 1000, {});
  for (int i = 600; i < 1100; ++i) sink->Add(kDay + i * 20'000, 90000, {});
  EXPECT_EQ(Joined(steps.Finish()), "");
  ASSERT_EQ(drawn.Days.size(), 1u);
  const DayPlot& plot = drawn.Days[0].Plot;
  for (int column = 0; column < plot.Columns(); ++column) {
    EXPECT_LT(std::abs(plot.At(0, column).Max), 1e-3) << column;
  }
}

TEST(DayPlotInput, GroundUnitsThroughTheSensorAndTheGain) {
  // A velocity sensor flat at 28.8 V per m/s, gain 16: counts / (28.8 x counts per volt) m/s.
  DayPlotRequest request = Wanting({"Z"});
  request.Scale = SensorScale(SensorResponse::Flat(28.8));
  Collector drawn;
  DayPlotInput input(request, drawn.Done());
  std::string why;
  const double perUnit16 = 28.8 * archive::CountsPerVolt(16);
  SampleSink* z = input.Channel("XX.K017..SHZ", 50, 16, why);
  ASSERT_NE(z, nullptr) << why;
  z->Add(kDay, 1'000'000, {});
  // The next file at another gain: its counts are put into the same unit.
  z = input.Channel("XX.K017..SHZ", 50, 32, why);
  z->Add(kDay + 3600 * kSecond, 2'000'000, {});
  EXPECT_EQ(Joined(input.Finish()), "");
  ASSERT_EQ(drawn.Days.size(), 1u);
  const Drawn& d = drawn.Days[0];
  EXPECT_EQ(d.Scale.Unit, "m/s");
  EXPECT_EQ(d.Scale.Quantity, "ground velocity");
  EXPECT_NEAR(d.Scale.CountsPerUnit, 2 * perUnit16, 1e-6 * perUnit16);
  EXPECT_EQ(d.Scale.Source, "the sensor's sensitivity at 1 Hz and the recorder's gain");
  EXPECT_NEAR(d.Plot.At(0, 0).Max, 1e6 / perUnit16, 1e-6 * 1e6 / perUnit16);
  EXPECT_NEAR(d.Plot.At(4, 0).Max, 1e6 / perUnit16, 1e-6 * 1e6 / perUnit16);

  // An accelerometer gives acceleration; a geophone's sensitivity is taken in its passband.
  struct Case {
    SensorResponse Sensor;
    const char* Unit;
    double Hz;
  } const cases[] = {{SensorResponse::Flat(2.5, "M/S**2"), "m/s\u00b2", 1},
                     {SensorResponse::Geophone(4.5, 0.7, 28.8), "m/s", 18}};
  for (const Case& c : cases) {
    const std::optional<GroundScale> s = SensorScale(c.Sensor)("XX.K017..SHZ", 100, 1, why);
    ASSERT_TRUE(s) << why;
    EXPECT_EQ(s->Unit, c.Unit);
    EXPECT_NEAR(s->CountsPerUnit, std::abs(c.Sensor.At(c.Hz)) * archive::CountsPerVolt(1),
                1e-9 * s->CountsPerUnit);
  }
  // Without a sensor, counts; without the gain (miniSEED), no ground units.
  EXPECT_FALSE(SensorScale(SensorResponse()));
  DayPlotInput noGain(request, drawn.Done());
  EXPECT_EQ(noGain.Channel("XX.K017..SHZ", 50, std::nullopt, why), nullptr);
  EXPECT_NE(why.find("the recorder's gain is not known"), std::string::npos) << why;
  EXPECT_NE(Joined(noGain.Finish()).find("give --gain"), std::string::npos);
}

TEST(DayPlotInput, GroundUnitsThroughAStationXmlInventory) {
  // The station's own StationXML: a geophone, gain 16 on the first day and 32 on the second.
  const SensorResponse geophone = SensorResponse::Geophone(4.5, 0.7, 28.8);
  archive::StationEntry station{"XX", "K017"};
  for (int day = 0; day < 2; ++day) {
    archive::ChannelEpoch e;
    e.Code = {"XX", "K017", "", "SHZ"};
    e.SampleRate = 100;
    e.Gain = 16 << day;
    e.Start = kDay + day * 86'400 * kSecond;
    e.End = e.Start + 86'400 * kSecond - kSecond;
    station.Channels.push_back(e);
  }
  std::string error;
  const std::optional<response::Inventory> read =
      response::Inventory::Parse(archive::StationXml({station}, geophone, kDay, "test"), error);
  ASSERT_TRUE(read) << error;
  const auto inventory = std::make_shared<const response::Inventory>(*read);

  // The scale is the response's at its sensitivity's frequency, as the sensor's in its passband.
  std::string why;
  const std::optional<GroundScale> bySensor = SensorScale(geophone)("XX.K017..SHZ", 100, 16, why);
  ASSERT_TRUE(bySensor) << why;
  for (int day = 0; day < 2; ++day) {
    const std::optional<GroundScale> s =
        InventoryScale(inventory, kDay + day * 86'400 * kSecond)("XX.K017..SHZ", 100, {}, why);
    ASSERT_TRUE(s) << why;
    EXPECT_EQ(s->Unit, "m/s");
    EXPECT_NEAR(s->CountsPerUnit, bySensor->CountsPerUnit * (1 << day),
                1e-6 * s->CountsPerUnit);
  }
  // The state of health stays in counts; what the document cannot tell is refused with why.
  EXPECT_EQ(InventoryScale(inventory, kDay)("XX.K017..LCE", 1, {}, why)->Unit, "counts");
  struct Case {
    std::optional<Micros> Day;
    const char* Id;
    const char* Says;
  } const cases[] = {
      {std::nullopt, "XX.K017..SHZ", "the inventory has 2 epochs of it: give --day"},
      {kDay, "XX.K018..SHZ", "the inventory has no response of it on that day"},
      {kDay + 5 * 86'400 * kSecond, "XX.K017..SHZ", "no response of it on that day"},
  };
  for (const Case& c : cases) {
    why.clear();
    EXPECT_FALSE(InventoryScale(inventory, c.Day)(c.Id, 100, {}, why)) << c.Id;
    EXPECT_NE(why.find(c.Says), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace kuvo::quality
