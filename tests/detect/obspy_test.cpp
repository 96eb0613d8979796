// The trigger against ObsPy's own functions on the same samples: classic_sta_lta and
// recursive_sta_lta, with and without the band-pass; trigger_onset on the hand-made table and on
// a long function, with lengths cut; and kuvo trigger on simulated recorders' miniSEED (events
// with move-out, a gap in the middle of one) against trigger_onset and coincidence_trigger on
// the traces ObsPy reads from it. Skipped, with the reason, where ObsPy cannot be built.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "detect/onsets.h"
#include "detect/sta_lta.h"
#include "quality/bandpass.h"
#include "tests/archive/recording_fixture.h"
#include "tests/common/field_tools.h"
#include "tests/detect/onsets_test_cases.h"

namespace kuvo::detect {
namespace {

namespace fs = std::filesystem;
using archive::testing::CommandResult;
using archive::testing::Kuvo;

class ObspyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools = kuvo::testing::FindFieldTools(true);
    if (tools.Python.empty()) GTEST_SKIP() << tools.Missing;
    dir = fs::path(::testing::TempDir()) /
          ("obspy_trigger." +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // Runs the reference script; its status.
  int Reference(const std::string& args) {
    const fs::path script =
        fs::path(KUVO_TEST_DATA_DIR).parent_path() / "detect" / "obspy_reference.py";
    const auto r =
        kuvo::testing::RunShell("cd '" + dir.string() + "' && '" + tools.Python.string() + "' '" +
                                script.string() + "' " + args + " 2>reference.err");
    EXPECT_EQ(r.Status, 0) << archive::testing::ReadText(dir / "reference.err");
    return r.Status;
  }
  template <typename T>
  void Write(const fs::path& file, const std::vector<T>& values) {
    std::ofstream(dir / file, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()),
               static_cast<std::streamsize>(values.size() * sizeof(T)));
  }
  template <typename T>
  std::vector<T> Read(const fs::path& file) {
    const std::string bytes = archive::testing::ReadText(dir / file);
    std::vector<T> values(bytes.size() / sizeof(T));
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
  }
  kuvo::testing::FieldTools tools;
  fs::path dir;
};

// Counts of noise with bursts, starting at zero: the band-pass's steady state for the first
// sample is then ObsPy's start from rest.
std::vector<double> NoiseWithBursts(size_t n) {
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0, 300);
  std::vector<double> x(n);
  for (size_t i = 1; i < n; ++i) {
    x[i] = std::round(noise(random) + ((i / 3000) % 3 == 1 && i % 3000 < 400
                                           ? 20000 * std::sin(0.5 * static_cast<double>(i))
                                           : 0));
  }
  return x;
}

TEST_F(ObspyTest, CharacteristicFunctionsAsObspyComputesThem) {
  const std::vector<double> x = NoiseWithBursts(30000);
  Write("samples.bin", x);
  struct Case {
    Method Kind;
    int64_t Nsta, Nlta;
    std::optional<quality::Band> Filter;
    double Tolerance;  // relative
  } const cases[] = {
      {Method::kClassic, 50, 1000, std::nullopt, 1e-13},
      {Method::kRecursive, 50, 1000, std::nullopt, 1e-13},
      {Method::kClassic, 28, 613, quality::Band{2, 20}, 1e-9},
      {Method::kRecursive, 28, 613, quality::Band{2, 20}, 1e-9},
  };
  for (const Case& c : cases) {
    std::string args = std::string("cf samples.bin cf.bin ") + MethodName(c.Kind) + " " +
                       std::to_string(c.Nsta) + " " + std::to_string(c.Nlta);
    std::optional<quality::Bandpass> filter;
    if (c.Filter) {
      std::string why;
      filter = quality::Bandpass::Design(*c.Filter, 100, why);
      args += " 2 20 100";
    }
    ASSERT_EQ(Reference(args), 0);
    const std::vector<double> theirs = Read<double>("cf.bin");
    ASSERT_EQ(theirs.size(), x.size());
    StaLta ours(c.Kind, c.Nsta, c.Nlta);
    double worst = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      const double input = filter ? (i == 0 ? filter->Start(x[i]) : filter->Step(x[i])) : x[i];
      const double v = ours.Step(input);
      if (i < static_cast<size_t>(c.Nlta - 1)) {
        ASSERT_EQ(v, 0.0) << i;  // the start-up, ObsPy's too
        ASSERT_EQ(theirs[i], 0.0) << i;
      } else {
        worst = std::max(worst, std::abs(v - theirs[i]) / std::abs(theirs[i]));
      }
    }
    EXPECT_LE(worst, c.Tolerance) << MethodName(c.Kind) << (c.Filter ? " band-passed" : "");
    std::printf("%s%s: largest relative difference %.3g\n", MethodName(c.Kind),
                c.Filter ? " band-passed" : "", worst);
  }
}

TEST_F(ObspyTest, OnsetsAsTriggerOnsetFindsThem) {
  // The hand-made table.
  for (const testing::OnsetCase& c : testing::OnsetCases()) {
    Write("cf.bin", c.Function);
    ASSERT_EQ(Reference("onsets cf.bin picks.bin 3 1.5 " +
                        std::string(std::isinf(c.MaxSamples) ? "0" : std::to_string(c.MaxSamples))),
              0);
    const std::vector<int64_t> picks = Read<int64_t>("picks.bin");
    ASSERT_EQ(picks.size(), 2 * c.Expected.size()) << c.Name;
    for (size_t k = 0; k < c.Expected.size(); ++k) {
      EXPECT_EQ(picks[2 * k], c.Expected[k].On) << c.Name;
      EXPECT_EQ(picks[2 * k + 1], c.Expected[k].Off) << c.Name;
    }
  }
  // A long function of noise with bursts, with and without a length that cuts triggers.
  const std::vector<double> x = NoiseWithBursts(30000);
  StaLta f(Method::kRecursive, 20, 500);
  std::vector<double> cf;
  for (const double v : x) cf.push_back(f.Step(v));
  Write("cf.bin", cf);
  for (const double maxSamples : {0.0, 150.0, 37.5}) {
    ASSERT_EQ(Reference("onsets cf.bin picks.bin 2.5 0.9 " + std::to_string(maxSamples)), 0);
    const std::vector<int64_t> picks = Read<int64_t>("picks.bin");
    OnsetFinder finder(2.5, 0.9,
                       maxSamples > 0 ? maxSamples : std::numeric_limits<double>::infinity());
    std::vector<int64_t> ours;
    finder.Found = [&](const Onset& o) {
      ours.push_back(o.On);
      ours.push_back(o.Off);
    };
    for (size_t i = 0; i < cf.size(); ++i) finder.Add(static_cast<Micros>(i), cf[i]);
    finder.End();
    EXPECT_EQ(ours, picks) << maxSamples;
    EXPECT_GE(picks.size(), 6u);  // a trigger a burst at least
  }
}

TEST_F(ObspyTest, ANetworksTriggersAndEventsAsCoincidenceTriggerFindsThem) {
  // Three recorders of three channels at 100 sps, five minutes, a burst every minute reaching
  // them 0, 0.37 and 0.81 s apart; the second loses a second in the middle of its second burst.
  std::string files;
  const double moveouts[] = {0, 0.37, 0.81};
  for (int k = 0; k < 3; ++k) {
    sim::SimOptions o = archive::testing::Sim(3, 100, "2026-12-15T12:00:00", 7 + k);
    o.Header = true;
    o.DeviceNo = "01" + std::to_string(k + 1);
    o.Wave = sim::Signal::kEvents;
    o.Amplitude = 3000;
    o.Frequency = 6;
    o.Events = {30, 60, 4, moveouts[k]};
    if (k == 1) o.Fault.LostSeconds = {92};
    const std::string name = "r" + std::to_string(k) + "." + o.DeviceNo;
    archive::testing::WriteCapture(o, 300, dir / name);
    ASSERT_EQ(Kuvo(dir, "mseed " + name + " --out ms").Status, 0);
  }
  for (const auto& entry : fs::directory_iterator(dir / "ms")) {
    if (entry.path().string().find("..EH") != std::string::npos)
      files += " " + entry.path().string();
  }
  struct Case {
    const char* Method;
    double MaxLength;
    double Sum;
  } const cases[] = {{"recursive", 60, 5}, {"classic", 2, 7}};
  for (const Case& c : cases) {
    const std::string options = std::string("--method ") + c.Method + " --sta 0.3 --lta 8" +
                                " --on 3 --off 1.2 --max-length " + std::to_string(c.MaxLength) +
                                " --coincidence " + std::to_string(c.Sum) + " --filter 2-20";
    const CommandResult ours = Kuvo(dir, "trigger" + files + " " + options + " --json");
    ASSERT_EQ(ours.Status, 0) << ours.Err;
    ASSERT_EQ(
        Reference("events theirs.json " + std::string(c.Method) + " 0.3 8 3 1.2 " +
                  std::to_string(c.MaxLength) + " " + std::to_string(c.Sum) + " 2 20" + files),
        0);
    const nlohmann::json j = nlohmann::json::parse(ours.Out);
    const nlohmann::json t = nlohmann::json::parse(archive::testing::ReadText(dir / "theirs.json"));
    // The triggers, in one order.
    const auto sorted = [](nlohmann::json list) {
      std::vector<std::string> rows;
      for (const auto& x : list) {
        rows.push_back(x["on"].get<std::string>() + " " + x["id"].get<std::string>() + " " +
                       x["off"].get<std::string>() + " " + nlohmann::json(x["peak"]).dump());
      }
      std::sort(rows.begin(), rows.end());
      return rows;
    };
    EXPECT_EQ(sorted(j["triggers"]), sorted(t["triggers"])) << c.Method;
    EXPECT_GE(j["triggers"].size(), 30u) << c.Method;
    ASSERT_EQ(j["events"].size(), t["events"].size()) << c.Method << "\n"
                                                      << j["events"].dump() << "\n"
                                                      << t["events"].dump();
    for (size_t e = 0; e < j["events"].size(); ++e) {
      const auto& a = j["events"][e];
      const auto& b = t["events"][e];
      EXPECT_EQ(a["time"], b["time"]) << c.Method << " " << e;
      EXPECT_NEAR(a["duration"].get<double>(), b["duration"].get<double>(), 1e-6) << e;
      EXPECT_EQ(a["ids"], b["ids"]) << c.Method << " " << e;
      EXPECT_EQ(a["coincidence_sum"].get<double>(), b["coincidence_sum"].get<double>()) << e;
    }
    // One a burst; a trigger cut at 2 s is followed by the next as the function rises again.
    EXPECT_EQ(j["events"].size() == 5u, c.MaxLength > 4) << c.Method << ": " << j["events"].size();
  }
}

}  // namespace
}  // namespace kuvo::detect
