// One channel's samples into its triggers, worked out by hand: a burst that a gap cuts ends at
// the gap and is not found again behind it (the function starts up anew); a gap is no event,
// even where the recorder's offset changed across it; samples read twice are left out.
#include "detect/channel_trigger.h"

#include <gtest/gtest.h>

#include <random>

namespace kuvo::detect {
namespace {

constexpr Micros kPeriod = 10'000;  // 100 sps

struct Channel {
  std::unique_ptr<ChannelTrigger> Of;
  std::vector<Trigger> Found;
  explicit Channel(const TriggerSettings& s) {
    std::string why;
    Of = ChannelTrigger::Make("XX.K017..EHZ", 100, s, why);
    EXPECT_TRUE(Of) << why;
    Of->Found = [this](const Trigger& t) { Found.push_back(t); };
  }
  void Add(int64_t sample, double value) {
    Of->Add(sample * kPeriod, static_cast<int32_t>(value), {});
  }
};

TEST(ChannelTrigger, AGapEndsATriggerAndTheFunctionStartsAgainBehindIt) {
  // Classic, windows of 10 and 100 samples, on above 3, off at 1.5: a square of 1 throughout
  // but for the burst (a square of 100) from sample 300; samples 350 to 399 are missing.
  TriggerSettings s;
  s.Kind = Method::kClassic;
  s.StaSeconds = 0.1;
  s.LtaSeconds = 1;
  s.Filter.reset();
  s.On = 3;
  s.Off = 1.5;
  Channel run(s);
  for (int64_t i = 0; i < 700; ++i) {
    if (i >= 350 && i < 400) continue;
    const double sign = i % 2 == 0 ? 1 : -1;
    run.Add(i, sign * (i >= 300 && i < 450 ? 10 : 1));
  }
  run.Of->End();
  // On at the burst's first sample: (9 + 100) / 10 over (99 + 100) / 100 = 5.48. Its peak when
  // the short window is full of the burst, at sample 309: 100 over (90 + 1000) / 100. Off at
  // the last sample before the gap. Behind it the function starts up again and the burst's
  // rest lies in its first long window.
  ASSERT_EQ(run.Found.size(), 1u);
  EXPECT_EQ(run.Found[0].Id, "XX.K017..EHZ");
  EXPECT_EQ(run.Found[0].On, 300 * kPeriod);
  EXPECT_EQ(run.Found[0].Off, 349 * kPeriod);
  EXPECT_DOUBLE_EQ(run.Found[0].Peak, 100 / 10.9);
}

TEST(ChannelTrigger, AGapIsNoEventWhereTheOffsetChangedAcrossIt) {
  // Noise about an offset of 100,000 counts, and 250,000 behind a gap of a minute: the stretch
  // behind the gap starts the band-pass (in its steady state) and the function anew. Joined
  // across the gap, the step would ring the filter into a trigger.
  std::mt19937 random(5);
  std::normal_distribution<double> noise(0, 50);
  Channel run(TriggerSettings{});
  for (int64_t i = 0; i < 6000; ++i) run.Add(i, 100'000 + noise(random));
  for (int64_t i = 12'000; i < 18'000; ++i) run.Add(i, 250'000 + noise(random));
  run.Of->End();
  EXPECT_TRUE(run.Found.empty()) << run.Found.size() << " triggers, the first at "
                                 << run.Found[0].On;
}

TEST(ChannelTrigger, SamplesReadTwiceAreLeftOut) {
  TriggerSettings s;
  s.Filter.reset();
  s.StaSeconds = 0.1;
  s.LtaSeconds = 1;
  Channel once(s), twice(s);
  const auto burst = [](int64_t i) { return (i % 2 ? 1 : -1) * (i >= 300 && i < 330 ? 50 : 1); };
  for (int64_t i = 0; i < 500; ++i) once.Add(i, burst(i));
  // The same samples, the second half given again (an overlapping file).
  for (int64_t i = 0; i < 500; ++i) twice.Add(i, burst(i));
  for (int64_t i = 250; i < 500; ++i) twice.Add(i, burst(i));
  once.Of->End();
  twice.Of->End();
  ASSERT_EQ(once.Found.size(), 1u);
  EXPECT_EQ(twice.Found, once.Found);
  EXPECT_EQ(twice.Of->Repeated(), 250);
}

TEST(ChannelTrigger, SettingsThatDoNotFitTheRateAreRefused) {
  struct Case {
    double Rate, Sta, Lta;
    std::optional<quality::Band> Filter;
    const char* Says;
  } const cases[] = {
      {1, 0.5, 10, std::nullopt,
       "at 1 sps an STA window of 0.5 s and an LTA window of 10 s hold 0"},
      {50, 0.5, 10, quality::Band{2, 30}, "not below the Nyquist frequency of 50 sps"},
  };
  for (const Case& c : cases) {
    TriggerSettings s;
    s.StaSeconds = c.Sta;
    s.LtaSeconds = c.Lta;
    s.Filter = c.Filter;
    std::string why;
    EXPECT_FALSE(ChannelTrigger::Make("XX.K017..LHZ", c.Rate, s, why));
    EXPECT_NE(why.find(c.Says), std::string::npos) << why;
    EXPECT_EQ(why.rfind("XX.K017..LHZ: ", 0), 0u) << why;
  }
}

}  // namespace
}  // namespace kuvo::detect
