// kuvo trigger end to end on the simulated recorder: the bursts of several recorders found where
// the characteristic function (summed anew from the band-passed samples) crosses the threshold,
// one event each; nothing in pure noise at the defaults; the same triggers from a recording,
// its miniSEED and its SDS archive; the cut-outs and the pictures; the output and the refusals a
// user meets.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "archive/utc_time.h"
#include "detect/sta_lta.h"
#include "quality/bandpass.h"
#include "tests/archive/recording_fixture.h"
#include "tests/picture/layout_checks.h"

namespace kuvo::detect {
namespace {

using namespace archive::testing;
using Json = nlohmann::ordered_json;

class TriggerCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir =
        fs::path(::testing::TempDir()) /
        ("trigger." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // A recorder of three channels with a burst every 45 s from 20 s on, 4 s long.
  sim::SimOptions Recorder(int number, int32_t rate, double moveout) {
    sim::SimOptions o = Sim(3, rate, "2026-12-15T12:00:00", 20 + number);
    o.Header = true;
    o.DeviceNo = "02" + std::to_string(number);
    o.Wave = sim::Signal::kEvents;
    o.Amplitude = 4000;
    o.Frequency = 8;
    o.Events = {20, 45, 4, moveout};
    return o;
  }
  Json Triggers(const std::string& args) {
    const CommandResult r = Kuvo(dir, "trigger " + args + " --json");
    EXPECT_EQ(r.Status, 0) << r.Err;
    return Json::parse(r.Out, nullptr, false);
  }
  fs::path dir;
};

// The time of a JSON trigger's field.
archive::Micros TimeOf(const Json& text) {
  archive::CalendarTime c;
  double seconds = 0;
  std::sscanf(text.get<std::string>().c_str(), "%d-%d-%dT%d:%d:%lfZ", &c.Year, &c.Month, &c.Day,
              &c.Hour, &c.Minute, &seconds);
  c.Second = static_cast<int32_t>(seconds);
  c.Microsecond = static_cast<int32_t>(std::llround((seconds - c.Second) * 1e6));
  return *archive::FromCalendar(c);
}

TEST_F(TriggerCliTest, EveryBurstOfEveryRecorderAtTheFunctionsCrossingAndOneEventEach) {
  constexpr int32_t kRate = 200;
  constexpr int kSeconds = 200;
  const double moveouts[] = {0, 0.43};
  std::string files;
  std::vector<std::vector<sim::Burst>> bursts;
  for (int k = 0; k < 2; ++k) {
    const sim::SimOptions o = Recorder(k, kRate, moveouts[k]);
    const std::string name = "r" + std::to_string(k) + "." + o.DeviceNo;
    WriteCapture(o, kSeconds, dir / name);
    ASSERT_EQ(Kuvo(dir, "mseed " + name + " --out ms").Status, 0);
    files += " " + name;
    bursts.push_back(sim::EventBursts(o, kSeconds));
  }
  ASSERT_EQ(bursts[0].size(), 4u);  // 20, 65, 110, 155 s
  const Json j = Triggers(files + " --method classic --coincidence 6");
  ASSERT_TRUE(j.is_object()) << j;

  // Each channel's samples band-passed as the trigger's default (2-20 Hz), and the classic
  // function from sums over its windows (prefix sums, not the trigger's running ones).
  const int64_t nsta = kRate / 2, nlta = 10 * kRate;
  const archive::Micros noon = *archive::FromCalendar({2026, 12, 15, 12, 0, 0, 0});
  const archive::Micros period = 1'000'000 / kRate;
  size_t channels = 0;
  for (int k = 0; k < 2; ++k) {
    for (const char* c : {"Z", "N", "E"}) {
      const std::string id = "XX.K02" + std::to_string(k) + "..EH" + c;
      std::vector<double> x;
      for (const ReadRecord& r :
           ReadMseed(dir / "ms" /
                     (id + ".r" + std::to_string(k) + ".02" + std::to_string(k) + ".mseed"))) {
        for (const int32_t v : r.Samples) x.push_back(v);
      }
      ASSERT_EQ(x.size(), static_cast<size_t>(kSeconds * kRate)) << id;
      std::string why;
      quality::Bandpass f = *quality::Bandpass::Design({2, 20}, kRate, why);
      std::vector<long double> sums(x.size() + 1, 0);
      for (size_t i = 0; i < x.size(); ++i) {
        const double y = i == 0 ? f.Start(x[i]) : f.Step(x[i]);
        sums[i + 1] = sums[i] + static_cast<long double>(y) * y;
      }
      const auto cf = [&](int64_t i) {
        if (i < nlta - 1) return 0.0L;
        const long double sta = (sums[i + 1] - sums[i + 1 - nsta]) / nsta;
        const long double lta = (sums[i + 1] - sums[std::max<int64_t>(i + 1 - nlta, 0)]) / nlta;
        return sta / lta;
      };
      std::vector<archive::Micros> ons;
      for (const Json& t : j["triggers"]) {
        if (t["id"] == id) ons.push_back(TimeOf(t["on"]));
      }
      ASSERT_EQ(ons.size(), bursts[k].size()) << id;
      for (size_t b = 0; b < ons.size(); ++b) {
        int64_t crossing = bursts[k][b].First;
        while (cf(crossing) < 3.5) ++crossing;
        const int64_t on = (ons[b] - noon) / period;
        EXPECT_LE(std::abs(on - crossing), 1) << id << " burst " << b;
        // The band-pass takes a few samples to let the burst through.
        EXPECT_LE(crossing - bursts[k][b].First, 10) << id << " burst " << b;
      }
      ++channels;
    }
  }
  EXPECT_EQ(channels, 6u);
  ASSERT_EQ(j["events"].size(), 4u);
  for (size_t e = 0; e < 4; ++e) {
    EXPECT_EQ(j["events"][e]["ids"].size(), 6u) << e;
    EXPECT_EQ(j["events"][e]["coincidence_sum"], 6) << e;
    const archive::Micros first = noon + bursts[0][e].First * period;
    EXPECT_NEAR(static_cast<double>(TimeOf(j["events"][e]["time"]) - first), 0, 10 * period);
    // The last channel's trigger ends after its burst, 0.43 s later.
    EXPECT_GT(j["events"][e]["duration"].get<double>(), 4.43);
  }
}

TEST_F(TriggerCliTest, NoTriggerInPureNoiseAtTheDefaults) {
  for (const int32_t rate : {100, 800}) {
    sim::SimOptions o = Sim(1, rate, "2026-12-15T12:00:00", 3);
    o.Header = true;
    o.Wave = sim::Signal::kNoise;
    const std::string name = "noise" + std::to_string(rate) + ".017";
    WriteCapture(o, 1800, dir / name);
    const CommandResult r = Kuvo(dir, "trigger " + name);
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "kind,id,on,off,duration,peak,coincidence_sum,ids\n") << rate;
    for (const char* method : {"classic", "recursive"}) {
      const CommandResult filtered = Kuvo(dir, "trigger " + name + " --method " + method);
      EXPECT_EQ(filtered.Out, r.Out) << rate << " " << method;
    }
  }
}

// The files of a folder and their bytes.
std::map<std::string, std::string> Files(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    files[e.path().filename().string()] = ReadText(e.path());
  }
  return files;
}

TEST_F(TriggerCliTest, TheSameTriggersAndPicturesFromARecordingItsMiniseedAndItsArchive) {
  sim::SimOptions o = Recorder(7, 100, 0.2);
  o.Fault.LostSeconds = {66};  // a gap within the second burst
  WriteCapture(o, 150, dir / "r.027");
  ASSERT_EQ(Kuvo(dir, "mseed r.027 --out ms").Status, 0);
  ASSERT_EQ(Kuvo(dir, "mseed r.027 --sds sds").Status, 0);
  const CommandResult recording = Kuvo(dir, "trigger r.027 --coincidence 2 --png recording");
  ASSERT_EQ(recording.Status, 0) << recording.Err;
  const CommandResult mseed =
      Kuvo(dir, "trigger ms/XX.K027..EH?.r.027.mseed --coincidence 2 --png mseed");
  EXPECT_EQ(mseed.Out, recording.Out);
  // The archive is read, and its pictures drawn, day by day.
  const CommandResult sds = Kuvo(dir,
                                 "trigger --sds sds --start 2026-12-15 --end 2026-12-16T00:00:00Z "
                                 "--coincidence 2 --png archive");
  EXPECT_EQ(sds.Out, recording.Out) << sds.Err;
  // The same pictures: the same samples band-passed, the same marks.
  const std::map<std::string, std::string> pictures = Files(dir / "recording");
  EXPECT_EQ(pictures.size(), 3u);
  EXPECT_EQ(Files(dir / "mseed"), pictures);
  EXPECT_EQ(Files(dir / "archive"), pictures);
  // Three bursts on three channels; the gap ends the second burst's triggers at 12:01:05.99 and
  // the function starts up again behind it, so the third burst is the next.
  const size_t rows = std::count(recording.Out.begin(), recording.Out.end(), '\n');
  EXPECT_EQ(rows, 1 + 9 + 3u) << recording.Out;
  EXPECT_NE(recording.Out.find(",2026-12-15T12:01:05.990000Z,"), std::string::npos)
      << recording.Out;
  // A span of the archive: only the first burst.
  const CommandResult part =
      Kuvo(dir, "trigger --sds sds --start 2026-12-15T12:00:00 --end 2026-12-15T12:01:00");
  EXPECT_EQ(std::count(part.Out.begin(), part.Out.end(), '\n'), 1 + 3) << part.Out;
}

TEST_F(TriggerCliTest, EachEventOrTriggerCutOutAsMiniseed) {
  for (int k = 0; k < 2; ++k) {
    WriteCapture(Recorder(k, 100, 0.3 * k), 80,
                 dir / ("r" + std::to_string(k) + ".02" + std::to_string(k)));
  }
  const Json j = Triggers("r0.020 r1.021 --coincidence 4 --cut cuts --pre 2 --post 3");
  ASSERT_EQ(j["events"].size(), 2u);  // 20 and 65 s
  for (const Json& e : j["events"]) {
    const archive::Micros time = TimeOf(e["time"]);
    const archive::CalendarTime c = archive::ToCalendar(time);
    char name[64];
    std::snprintf(name, sizeof name, "%04d%02d%02dT%02d%02d%02d.%06dZ.mseed", c.Year, c.Month,
                  c.Day, c.Hour, c.Minute, c.Second, c.Microsecond);
    const std::vector<ReadRecord> records = ReadMseed(dir / "cuts" / name);
    // Every channel of ground motion of both recorders, from 2 s before to 3 s after.
    std::map<std::string, std::pair<archive::Micros, archive::Micros>> spans;
    for (const ReadRecord& r : records) {
      auto& span = spans.try_emplace(r.Channel, r.Start, r.Start).first->second;
      span.first = std::min(span.first, r.Start);
      span.second = std::max(
          span.second, r.Start + static_cast<archive::Micros>(r.Samples.size() - 1) * r.Period);
    }
    EXPECT_EQ(spans.size(), 3u) << name;  // EHZ, EHN, EHE of each: channel codes only
    const archive::Micros end = time + std::llround(e["duration"].get<double>() * 1e6) + 3'000'000;
    for (const auto& [channel, span] : spans) {
      EXPECT_EQ(span.first, time - 2'000'000) << name << " " << channel;
      EXPECT_EQ(span.second, end) << name << " " << channel;
    }
    EXPECT_EQ(records.size() % 2, 0u);  // both recorders' records
  }
  // Again into the same folder: nothing replaced, and said.
  const CommandResult again = Kuvo(dir, "trigger r0.020 r1.021 --coincidence 4 --cut cuts");
  EXPECT_EQ(again.Status, 1);
  EXPECT_NE(again.Err.find("is there already: not replaced"), std::string::npos) << again.Err;
  // Without coincidence, each trigger: its time and channel name it.
  const Json t = Triggers("r0.020 --cut each --channel Z");
  ASSERT_EQ(t["triggers"].size(), 2u);
  size_t cut = 0;
  for (const auto& entry : fs::directory_iterator(dir / "each")) {
    EXPECT_NE(entry.path().filename().string().find("Z.XX.K020..EHZ.mseed"), std::string::npos)
        << entry.path();
    std::set<std::string> channels;
    for (const ReadRecord& r : ReadMseed(entry.path())) channels.insert(r.Channel);
    EXPECT_EQ(channels, (std::set<std::string>{"EHE", "EHN", "EHZ"}));
    ++cut;
  }
  EXPECT_EQ(cut, 2u);
}

TEST_F(TriggerCliTest, EachEventsPictureNamedAsItsCutOutInEveryFormatFromOneReading) {
  for (int k = 0; k < 2; ++k) {
    WriteCapture(Recorder(k, 100, 0.3 * k), 80,
                 dir / ("r" + std::to_string(k) + ".02" + std::to_string(k)));
  }
  const CommandResult r = Kuvo(dir,
                               "trigger r0.020 r1.021 --coincidence 4 --cut cuts --png png "
                               "--svg svg --pdf pdf --pre 2 --post 3");
  ASSERT_EQ(r.Status, 0) << r.Err;
  for (const char* says :
       {"2 cut-outs in cuts", "2 pictures in png", "2 pictures in svg", "2 pictures in pdf"}) {
    EXPECT_NE(r.Err.find(says), std::string::npos) << r.Err;
  }
  std::set<std::string> cuts;
  for (const auto& [name, bytes] : Files(dir / "cuts")) {
    cuts.insert(name.substr(0, name.size() - std::string(".mseed").size()));
  }
  ASSERT_EQ(cuts.size(), 2u);  // 20 and 65 s
  for (const char* format : {"png", "svg", "pdf"}) {
    std::set<std::string> names;
    for (const auto& [name, bytes] : Files(dir / format)) {
      names.insert(name.substr(0, name.size() - 4));
      EXPECT_EQ(name.substr(name.size() - 3), format);
      EXPECT_EQ(picture::testing::FileKind(bytes).substr(0, 4), std::string(format) + " ") << name;
    }
    EXPECT_EQ(names, cuts) << format;
  }
  // Without coincidence, each trigger's picture, named by its time and channel; only the
  // channels the trigger ran on are drawn.
  const CommandResult each = Kuvo(dir, "trigger r0.020 --channel Z --png each");
  ASSERT_EQ(each.Status, 0) << each.Err;
  const std::map<std::string, std::string> pictures = Files(dir / "each");
  ASSERT_EQ(pictures.size(), 2u);
  for (const auto& [name, bytes] : pictures) {
    EXPECT_NE(name.find("Z.XX.K020..EHZ.png"), std::string::npos) << name;
  }
}

TEST_F(TriggerCliTest, APictureNeverReplacesAFile) {
  WriteCapture(Recorder(1, 100, 0), 70, dir / "r.021");
  ASSERT_EQ(Kuvo(dir, "trigger r.021 --coincidence 3 --png png").Status, 0);
  std::map<std::string, std::string> before = Files(dir / "png");
  ASSERT_EQ(before.size(), 2u);
  // One picture there already, the other's place taken by a link to a file of the user's.
  const std::string first = before.begin()->first, second = std::next(before.begin())->first;
  std::ofstream(dir / "mine.txt") << "the user's";
  fs::remove(dir / "png" / second);
  fs::create_symlink(dir / "mine.txt", dir / "png" / second);
  const CommandResult again = Kuvo(dir, "trigger r.021 --coincidence 3 --png png");
  EXPECT_EQ(again.Status, 1);
  EXPECT_NE(again.Err.find("png/" + first + ": is there already: not replaced"), std::string::npos)
      << again.Err;
  EXPECT_NE(again.Err.find("png/" + second + ": is there already: not replaced"), std::string::npos)
      << again.Err;
  EXPECT_EQ(ReadText(dir / "png" / first), before[first]);
  EXPECT_EQ(ReadText(dir / "mine.txt"), "the user's");
  // A folder that cannot be made: said, and the cut-outs are still written.
  std::ofstream(dir / "taken");
  const CommandResult folder = Kuvo(dir, "trigger r.021 --coincidence 3 --png taken --cut cuts");
  EXPECT_EQ(folder.Status, 1);
  EXPECT_NE(folder.Err.find("cannot make the folder taken"), std::string::npos) << folder.Err;
  EXPECT_EQ(Files(dir / "cuts").size(), 2u);
}

TEST_F(TriggerCliTest, TheOutputAndTheRefusals) {
  WriteCapture(Recorder(1, 100, 0), 70, dir / "r.021");
  const CommandResult csv = Kuvo(dir, "trigger r.021 --coincidence 3");
  ASSERT_EQ(csv.Status, 0) << csv.Err;
  EXPECT_EQ(csv.Out.substr(0, csv.Out.find('\n')),
            "kind,id,on,off,duration,peak,coincidence_sum,ids");
  EXPECT_NE(csv.Out.find("\nevent,,2026-12-15T12:00:2"), std::string::npos) << csv.Out;
  const Json j = Triggers("r.021 --coincidence 3");
  std::vector<std::string> keys;
  for (const auto& [key, value] : j["triggers"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "on", "off", "peak"}));
  keys.clear();
  for (const auto& [key, value] : j["events"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"time", "duration", "ids", "coincidence_sum"}));
  EXPECT_EQ(j["events"][0]["coincidence_sum"].dump(), "3");
  // Weights: Z counts twice, E not at all.
  std::ofstream(dir / "weights.txt") << "XX.K021..EHZ 2\nXX.K021..EHN 1\n";
  const CommandResult weighted =
      Kuvo(dir, "trigger r.021 --coincidence 3 --weights weights.txt --json");
  ASSERT_EQ(weighted.Status, 0) << weighted.Err;
  const Json w = Json::parse(weighted.Out);
  ASSERT_EQ(w["events"].size(), 2u);
  EXPECT_EQ(w["events"][0]["ids"].size(), 2u);
  EXPECT_EQ(w["events"][0]["coincidence_sum"], 3);
  EXPECT_NE(weighted.Err.find("XX.K021..EHE has no weight: not in the coincidence"),
            std::string::npos)
      << weighted.Err;

  struct Case {
    const char* Args;
    int Status;
    const char* Says;
  } const cases[] = {
      {"", 2, "a recording or miniSEED file, or --sds DIR, is needed"},
      {"r.021 --method fast", 2, "--method takes classic or recursive"},
      {"r.021 --on 1 --off 2", 2, "--off (2) must not be above --on (1)"},
      {"r.021 --sta 10 --lta 5", 2, "--sta (10 s) must be shorter than --lta (5 s)"},
      {"r.021 --weights weights.txt", 2, "--weights needs --coincidence N"},
      {"r.021 --coincidence 2 --weights missing.txt", 2, "--weights missing.txt: cannot be read"},
      {"r.021 --filter 5", 2, "--filter: the band is two frequencies"},
      {"r.021 --pre 3", 2, "--pre and --post need --cut DIR, or --png, --svg or --pdf DIR"},
      {"--sds sds --start 2026-12-15", 2, "--sds needs --start and --end"},
      {"--sds sds --start 2026-12-15 --end 2026-12-14", 2, "--end must be after --start"},
      {"--sds sds --start 2026-12-15 --end 12:00", 2, "--end takes a UTC time"},
      {"--sds nothing --start 2026-12-15 --end 2026-12-16", 1, "nothing: no day file from"},
      {"r.021 --filter 2-60", 1, "XX.K021..EHZ: the band's upper corner (60 Hz) is not below"},
      {"r.021 --channel X", 1, "no channel to trigger on: none fits --channel in"},
      {"missing.021", 1, "missing.021: no such file"},
  };
  for (const Case& c : cases) {
    const CommandResult bad = Kuvo(dir, std::string("trigger ") + c.Args);
    EXPECT_EQ(bad.Status, c.Status) << c.Args;
    EXPECT_NE(bad.Err.find(c.Says), std::string::npos) << c.Args << ": " << bad.Err;
  }
}

}  // namespace
}  // namespace kuvo::detect
