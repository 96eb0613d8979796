// Triggers found in small characteristic functions worked out by hand (the same table goes to
// ObsPy's trigger_onset in obspy_test.cpp), and network coincidence: chains of overlapping
// triggers, a channel met twice, parts of an event, weights, and the live order of deciding
// against the whole list at once.
#include "detect/onsets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

#include "detect/coincidence.h"
#include "tests/detect/onsets_test_cases.h"

namespace kuvo::detect {
namespace {

constexpr Micros kSecond = 1'000'000;

TEST(Onsets, TheTableOfSmallFunctions) {
  for (const testing::OnsetCase& c : testing::OnsetCases()) {
    OnsetFinder finder(c.On, c.Off, c.MaxSamples);
    std::vector<Onset> found;
    finder.Found = [&](const Onset& o) { found.push_back(o); };
    for (size_t i = 0; i < c.Function.size(); ++i) {
      finder.Add(static_cast<Micros>(i) * 1000, c.Function[i]);
    }
    finder.End();
    ASSERT_EQ(found.size(), c.Expected.size()) << c.Name;
    for (size_t k = 0; k < found.size(); ++k) {
      EXPECT_EQ(found[k].On, c.Expected[k].On * 1000) << c.Name << " " << k;
      EXPECT_EQ(found[k].Off, c.Expected[k].Off * 1000) << c.Name << " " << k;
      EXPECT_EQ(found[k].Peak, c.Expected[k].Peak) << c.Name << " " << k;
    }
  }
}

Trigger T(const char* id, double on, double off) {
  return {id, std::llround(on * kSecond), std::llround(off * kSecond), 5};
}

std::vector<std::string> Ids(const Event& e) {
  std::vector<std::string> ids;
  for (const Trigger& t : e.Triggers) ids.push_back(t.Id);
  return ids;
}

TEST(Coincidence, TheCasesOfTheCount) {
  struct Expected {
    double Time, End, Sum;
    std::vector<std::string> Ids;
  };
  struct Case {
    const char* Name;
    std::vector<Trigger> Triggers;
    double Threshold;
    Weights ChannelWeights;
    std::vector<Expected> Events;
  } const cases[] = {
      {"A overlaps B, B overlaps C: one event of all three, its parts left out",
       {T("A", 0, 10), T("B", 5, 12), T("C", 11, 20)},
       2,
       {},
       {{0, 20, 3, {"A", "B", "C"}}}},
      {"a channel's second trigger does not count again",
       {T("A", 0, 10), T("A", 5, 8), T("B", 6, 9)},
       2,
       {},
       {{0, 10, 2, {"A", "B"}}}},
      {"too few", {T("A", 0, 1), T("B", 2, 3)}, 2, {}, {}},
      {"a trigger that begins at another's off belongs to it",
       {T("A", 0, 1), T("B", 1, 3)},
       2,
       {},
       {{0, 3, 2, {"A", "B"}}}},
      {"two events",
       {T("A", 0, 2), T("B", 1, 3), T("A", 10, 12), T("B", 11, 13)},
       2,
       {},
       {{0, 3, 2, {"A", "B"}}, {10, 13, 2, {"A", "B"}}}},
      {"the same on: the earlier off first",
       {T("A", 0, 5), T("B", 0, 3)},
       2,
       {},
       {{0, 5, 2, {"B", "A"}}}},
      {"weights: a channel without one takes no part, not even in the chain",
       {T("A", 0, 10), T("C", 1, 50), T("B", 2, 5), T("B", 30, 40)},
       2.5,
       std::map<std::string, double>{{"A", 2}, {"B", 0.5}},
       {{0, 10, 2.5, {"A", "B"}}}},
      {"an event that is a later part of one found: left out, a longer one kept",
       {T("A", 0, 4), T("B", 1, 5), T("C", 2, 9), T("D", 3, 9)},
       3,
       {},
       {{0, 9, 4, {"A", "B", "C", "D"}}}},
  };
  for (const Case& c : cases) {
    Coincidence network(c.Threshold, c.ChannelWeights);
    for (const Trigger& t : c.Triggers) network.Add(t);
    const std::vector<Event> events = network.Finish();
    ASSERT_EQ(events.size(), c.Events.size()) << c.Name;
    for (size_t k = 0; k < events.size(); ++k) {
      EXPECT_EQ(events[k].Time, std::llround(c.Events[k].Time * kSecond)) << c.Name;
      EXPECT_EQ(events[k].End, std::llround(c.Events[k].End * kSecond)) << c.Name;
      EXPECT_EQ(events[k].CoincidenceSum, c.Events[k].Sum) << c.Name;
      EXPECT_EQ(Ids(events[k]), c.Events[k].Ids) << c.Name;
    }
    EXPECT_EQ(network.Waiting(), 0u) << c.Name;
  }
}

// A station decides its events as its samples come: each trigger once it has ended, and only
// what no trigger still on or still to come could change. The events are those of the whole
// list decided at once.
TEST(Coincidence, DecidedAsTheSamplesComeAsAtOnce) {
  std::mt19937 random(3);
  for (int round = 0; round < 50; ++round) {
    std::vector<Trigger> all;
    for (const char* id : {"A", "B", "C", "D", "E"}) {
      Micros t = 0;
      for (int k = 0; k < 30; ++k) {
        t += std::uniform_int_distribution<Micros>(1, 20)(random) * kSecond / 4;
        const Micros length = std::uniform_int_distribution<Micros>(0, 12)(random) * kSecond / 4;
        all.push_back({id, t, t + length, 1});
        t += length;
      }
    }
    const double threshold = 2 + round % 3;
    Coincidence atOnce(threshold, {});
    for (const Trigger& t : all) atOnce.Add(t);
    const std::vector<Event> expected = atOnce.Finish();

    Coincidence live(threshold, {});
    std::vector<Event> decided;
    std::vector<bool> added(all.size(), false);
    for (Micros now = 0; now < 400 * kSecond; now += kSecond / 4) {
      Micros settled = now;
      for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].Off < now && !added[i]) {
          live.Add(all[i]);
          added[i] = true;
        } else if (all[i].On <= now && all[i].Off >= now) {
          settled = std::min(settled, all[i].On - 1);  // still on
        }
      }
      for (Event& e : live.Decide(settled)) decided.push_back(std::move(e));
    }
    for (Event& e : live.Finish()) decided.push_back(std::move(e));
    EXPECT_EQ(decided, expected) << round;
    EXPECT_FALSE(expected.empty());
  }
}

TEST(Coincidence, AWeightsFileAndItsRefusals) {
  const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "weights.txt";
  const auto read = [&](const std::string& text, std::string& why) {
    std::ofstream(file) << text;
    return ReadWeights(file, why);
  };
  std::string why;
  const Weights w =
      read("# the network's weights\nXX.K017..DHZ 2\r\nXX.K018..DHZ,0.5  # far\n\n", why);
  ASSERT_TRUE(w) << why;
  EXPECT_EQ(*w, (std::map<std::string, double>{{"XX.K017..DHZ", 2}, {"XX.K018..DHZ", 0.5}}));
  struct Bad {
    const char* Text;
    const char* Says;
  } const bad[] = {
      {"XX.K017..DHZ\n", "line 1: a channel's id and its weight"},
      {"XX.K017..DHZ -1\n", "line 1: a channel's id and its weight"},
      {"XX.K017..DHZ 1 2\n", "line 1: a channel's id and its weight"},
      {"# none\n", "names no channel"},
      {"K017 1\n", "line 1: 'K017' is no channel id"},
      {"XX.K017..DHZ 1\nXX.K017..DHZ 2\n", "line 2: XX.K017..DHZ is named twice"},
  };
  for (const Bad& b : bad) {
    std::string said;
    EXPECT_FALSE(read(b.Text, said)) << b.Text;
    EXPECT_NE(said.find(b.Says), std::string::npos) << b.Text << ": " << said;
  }
}

}  // namespace
}  // namespace kuvo::detect
