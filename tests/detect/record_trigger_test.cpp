// kuvo record --trigger on the simulated recorder over a pseudo-terminal, sending bursts: the
// log's lines and triggers.jsonl hold what kuvo trigger finds in the run's archive afterwards,
// trigger for trigger and event for event; and the refusals of options that do not fit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "tests/archive/recording_fixture.h"
#include "tests/station/process.h"

namespace kuvo::detect {
namespace {

namespace fs = std::filesystem;
using station::testing::Process;
using station::testing::WaitFor;
using Json = nlohmann::json;

class RecordTriggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::path(::testing::TempDir()) / "record_trigger" /
          (std::string(test->name()) + "." + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir);
  }
  fs::path dir;
};

// "2026-12-15T12:00:15.010000Z" as the log gives it: "12:00:15.01" (times of 100 sps).
std::string Clock(const std::string& iso) {
  return iso.substr(11, 11);
}

TEST_F(RecordTriggerTest, TheLogAndTriggersJsonlHoldWhatTheArchiveGivesAfterwards) {
  // A minute at 100 sps, three channels, a burst every 20 s from 15 s on, sent ten times as fast.
  Process sim(dir, "sim",
              {"sim",         "--pty", "--link",        "tty",    "--start-on-input", "--header",
               "--rate",      "100",   "--signal",      "events", "--amplitude",      "5000",
               "--frequency", "8",     "--event-first", "15",     "--event-every",    "20",
               "--seconds",   "60",    "--speed",       "10"});
  ASSERT_TRUE(WaitFor([&] { return fs::is_symlink(dir / "tty") && !sim.Out().empty(); }, 5000))
      << sim.Err();
  Process record(dir, "record",
                 {"record", "--port", (dir / "tty").string(), "--data", "data", "--sds", "sds",
                  "--latency", "2", "--no-ext-header", "--station", "TEST", "--trigger",
                  "--coincidence", "2", "--sta", "0.3", "--lta", "5"});
  ASSERT_TRUE(
      WaitFor([&] { return record.Err().find("waiting for KUVO") != std::string::npos; }, 5000))
      << record.Err();
  sim.Send("go");
  ASSERT_TRUE(WaitFor([&] { return sim.Out().find("sent") != std::string::npos; }, 30000));
  // The last second is in the archive within its latency.
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  record.Signal(SIGTERM);
  ASSERT_TRUE(record.Ended(15000));
  ASSERT_EQ(record.Wait(), 0) << record.Err();

  const archive::testing::CommandResult after = archive::testing::Kuvo(
      dir,
      "trigger --sds sds --start 2026-12-15 --end 2026-12-16 --coincidence 2 --sta 0.3 "
      "--lta 5 --json");
  ASSERT_EQ(after.Status, 0) << after.Err;
  const Json found = Json::parse(after.Out);
  ASSERT_EQ(found["triggers"].size(), 9u);  // 15, 35 and 55 s on three channels
  ASSERT_EQ(found["events"].size(), 3u);

  // triggers.jsonl: a line for each, in the order the station told them.
  std::vector<Json> triggers, events;
  std::istringstream lines(archive::testing::ReadText(dir / "data" / "triggers.jsonl"));
  for (std::string line; std::getline(lines, line);) {
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\r');
    const Json j = Json::parse(line);
    ASSERT_EQ(j.size(), 1u) << line;
    (j.contains("trigger") ? triggers : events)
        .push_back(j.contains("trigger") ? j["trigger"] : j["event"]);
  }
  const auto ordered = [](std::vector<Json> list) {
    std::sort(list.begin(), list.end(), [](const Json& a, const Json& b) {
      return std::tie(a["on"], a["id"]) < std::tie(b["on"], b["id"]);
    });
    return Json(list);
  };
  EXPECT_EQ(ordered(triggers), ordered(found["triggers"]));
  EXPECT_EQ(Json(events), found["events"]);

  // The log: a line for each trigger as it ends, and for each coincidence.
  const std::string log = record.Err();
  const std::regex triggerLine(R"(trigger on (\S+) at (\d\d:\d\d:\d\d\.\d\d), peak ([0-9.]+))");
  std::vector<std::string> said, expected;
  for (std::sregex_iterator m(log.begin(), log.end(), triggerLine), end; m != end; ++m) {
    said.push_back((*m)[2].str() + " " + (*m)[1].str());
    const double peak = std::stod((*m)[3].str());
    for (const Json& t : found["triggers"]) {
      if (t["id"] == (*m)[1].str() && Clock(t["on"]) == (*m)[2].str()) {
        EXPECT_NEAR(peak, t["peak"].get<double>(), 0.051) << (*m)[0];
      }
    }
  }
  for (const Json& t : found["triggers"]) {
    expected.push_back(Clock(t["on"]) + " " + t["id"].get<std::string>());
  }
  std::sort(said.begin(), said.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(said, expected) << log;
  for (const Json& e : found["events"]) {
    std::string ids;
    for (const Json& id : e["ids"]) ids += (ids.empty() ? "" : ", ") + id.get<std::string>();
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.2f", e["duration"].get<double>());
    const std::string line = "coincidence at " + Clock(e["time"]) + " for " + duration +
                             " s, sum " + e["coincidence_sum"].dump() + ": " + ids;
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

TEST_F(RecordTriggerTest, OptionsThatDoNotFitAreRefused) {
  struct Case {
    const char* Args;
    const char* Says;
  } const cases[] = {
      {"--data data --trigger", "--trigger needs --sds DIR or --seedlink"},
      {"--data data --sds sds --station K017 --sta 1", "the trigger's options need --trigger"},
      {"--data data --sds sds --station K017 --trigger --on 1 --off 2",
       "--off (2) must not be above --on (1)"},
  };
  for (const Case& c : cases) {
    const auto r = archive::testing::Kuvo(
        dir, std::string("record --port ") + (dir / "none").string() + " " + c.Args);
    EXPECT_EQ(r.Status, 2) << c.Args;
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << c.Args << ": " << r.Err;
  }
}

}  // namespace
}  // namespace kuvo::detect
