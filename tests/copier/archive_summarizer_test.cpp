// The offload report's reader of recordings, on recordings made the way a viewer makes them:
// the simulated recorder's stream recorded by kuvo decode.
#include "copier/archive_summarizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "fakes.h"
#include "response/sensor_response.h"
#include "sim/simulator.h"

namespace kuvo::copier::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kStart = 1'797'336'000;  // 2026-12-15 12:00:00 UTC

// Records `seconds` seconds of the simulated recorder (1 channel, 50 sps, from kStart) into a
// data file in dir; its path.
fs::path Record(const fs::path& dir, int seconds, const std::string& faults) {
  fs::create_directories(dir);
  const std::string kuvo = std::string(KUVO_BINARY_DIR) + "/cli/kuvo";
  const std::string command = "cd '" + dir.string() + "' && '" + kuvo +
                              "' sim --channels 1 --rate 50 --header " +
                              "--start 2026-12-15T12:00:00 --seconds " + std::to_string(seconds) +
                              " " + faults + " --out capture.bin && '" + kuvo +
                              "' decode capture.bin --save-stream >/dev/null && rm capture.bin";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  for (const auto& entry : fs::directory_iterator(dir)) return entry.path();
  return {};
}

TEST(ArchiveSummarizerTest, ARecordingIsSummedUpInUtc) {
  TempDir temp;
  ArchiveSummarizer summarizer;
  const SummaryResult whole = summarizer.Summarize(Record(temp / "whole", 20, "").string());
  ASSERT_EQ(whole.Status, SummaryStatus::Ok) << whole.Error;
  EXPECT_DOUBLE_EQ(whole.Summary.FirstSample, kStart);
  EXPECT_NEAR(whole.Summary.LastSample, kStart + 19.98, 1e-6);
  EXPECT_EQ(whole.Summary.SampleRate, 50);
  EXPECT_TRUE(whole.Summary.Gaps.empty());
  EXPECT_DOUBLE_EQ(whole.Summary.GpsTimedShare, 1.0);
  EXPECT_EQ(whole.Summary.BadBlocks, 0u);

  // Seconds the recorder did not send are gaps of a second, where they were.
  const SummaryResult holes =
      summarizer.Summarize(Record(temp / "holes", 30, "--missing-seconds 0.2 --seed 5").string());
  ASSERT_EQ(holes.Status, SummaryStatus::Ok) << holes.Error;
  ASSERT_FALSE(holes.Summary.Gaps.empty());
  for (const TimeSpan& gap : holes.Summary.Gaps) {
    EXPECT_NEAR(gap.End - gap.Start, 1.0, 1e-6);
    EXPECT_DOUBLE_EQ(gap.Start, std::round(gap.Start));  // a whole second was lost
    EXPECT_GT(gap.Start, holes.Summary.FirstSample);
    EXPECT_LT(gap.End, holes.Summary.LastSample);
  }
}

// A simulated recorder's capture (1 channel, 50 sps, from kStart) with its header block.
std::string Capture(int seconds, sim::Signal wave, double amplitude, double noise) {
  sim::SimOptions o;
  o.ChannelCount = 1;
  o.SampleRate = 50;
  o.Header = true;
  o.Wave = wave;
  o.Amplitude = amplitude;
  o.NoiseCounts = noise;
  const std::vector<uint8_t> bytes = sim::Simulator(o).Generate(seconds);
  return {bytes.begin(), bytes.end()};
}

std::vector<double> Powers(const SummaryResult& r) {
  std::vector<double> all;
  for (const ChannelDayNoise& n : r.Summary.Noise) {
    all.insert(all.end(), n.SegmentPowerDb.begin(), n.SegmentPowerDb.end());
  }
  return all;
}

TEST(ArchiveSummarizerTest, NoiseOfEachChannelDayAndSegmentsAcrossFiles) {
  TempDir temp;
  const std::string bytes = Capture(4000, sim::Signal::kNoise, 3000, 40);
  std::ofstream(temp / "whole.017", std::ios::binary) << bytes;
  // The same capture in two files, the second going on at a second mark with the header again.
  const size_t header = bytes.find_first_of("\x80\x90\x9F"),
               middle = bytes.find('\x90', bytes.size() / 2);
  std::ofstream(temp / "first.017", std::ios::binary) << bytes.substr(0, middle + 1);
  std::ofstream(temp / "second.017", std::ios::binary)
      << bytes.substr(0, header) + bytes.substr(middle);

  ArchiveSummarizer summarizer;
  const SummaryResult whole = summarizer.Summarize(temp / "whole.017");
  ASSERT_EQ(whole.Status, SummaryStatus::Ok) << whole.Error;
  ASSERT_EQ(whole.Summary.Noise.size(), 1u);
  const ChannelDayNoise& n = whole.Summary.Noise[0];
  EXPECT_EQ(n.Channel, 1);
  EXPECT_DOUBLE_EQ(n.Day, kStart - 12 * 3600);
  EXPECT_EQ(n.Samples.Count(), 4000 * 50);
  EXPECT_FALSE(n.Samples.Dead());
  // One hour from 12:00 (12:30 would need data to 13:30): white noise of sigma 1000, in counts.
  ASSERT_EQ(n.SegmentPowerDb.size(), 1u);
  EXPECT_NEAR(n.SegmentPowerDb[0], 10 * std::log10(2 * 1000.0 * 1000 / 50), 1);

  // Neither half holds an hour; read one after the other they give that hour, and read again
  // (another offload) they give it again.
  for (int round = 0; round < 2; ++round) {
    const SummaryResult first = summarizer.Summarize(temp / "first.017");
    const SummaryResult second = summarizer.Summarize(temp / "second.017");
    EXPECT_TRUE(Powers(first).empty()) << round;
    EXPECT_EQ(Powers(second), n.SegmentPowerDb) << round;
    EXPECT_EQ(first.Summary.Noise[0].Samples.Count() + second.Summary.Noise[0].Samples.Count(),
              n.Samples.Count());
  }

  // A channel that holds its offset is dead.
  std::ofstream(temp / "dead.017", std::ios::binary) << Capture(20, sim::Signal::kSine, 0, 0);
  const SummaryResult dead = summarizer.Summarize(temp / "dead.017");
  ASSERT_EQ(dead.Summary.Noise.size(), 1u);
  EXPECT_TRUE(dead.Summary.Noise[0].Samples.Dead());
}

TEST(ArchiveSummarizerTest, WithASensorTheNoiseIsInAccelerationThroughEachHeadersGain) {
  TempDir temp;
  const std::string bytes = Capture(4000, sim::Signal::kNoise, 3000, 40);
  const size_t header = bytes.find_first_of("\x80\x90\x9F"),
               middle = bytes.find('\x90', bytes.size() / 2);
  auto withGain = [&](const std::string& gain) {
    std::string head = bytes.substr(0, header);
    head.replace(head.find("P_AMPL=16"), 9, gain);
    return head;
  };
  std::ofstream(temp / "whole.017", std::ios::binary) << bytes;
  std::ofstream(temp / "first.017", std::ios::binary) << bytes.substr(0, middle + 1);
  std::ofstream(temp / "second.017", std::ios::binary)
      << withGain("P_AMPL=16") + bytes.substr(middle);
  std::ofstream(temp / "regained.017", std::ios::binary)
      << withGain("P_AMPL=32") + bytes.substr(middle);
  std::ofstream(temp / "gainless.017", std::ios::binary)
      << withGain("P_XXXX=16") + bytes.substr(header);

  const std::optional<response::SensorResponse> sensor = [] {
    std::string error;
    return response::ParseSensor("geophone:4.5:0.7:28.8", error);
  }();
  ArchiveSummarizer counts, acceleration(*sensor);
  EXPECT_FALSE(counts.Sensor().Known());
  EXPECT_EQ(acceleration.Sensor().Description(), sensor->Description());
  const SummaryResult inCounts = counts.Summarize(temp / "whole.017");
  const SummaryResult whole = acceleration.Summarize(temp / "whole.017");
  ASSERT_EQ(Powers(whole).size(), 1u);
  const ChannelDayNoise& n = whole.Summary.Noise[0];
  ASSERT_TRUE(n.Models);
  EXPECT_FALSE(inCounts.Summary.Noise[0].Models);
  // Peterson's models lie some 60 dB apart at 0.1-1 s; the noise is far from counts' figure.
  EXPECT_NEAR(n.Models->Nhnm - n.Models->Nlnm, 60, 10);
  EXPECT_GT(std::abs(Powers(whole)[0] - Powers(inCounts)[0]), 100);
  EXPECT_TRUE(whole.Summary.NoiseRefused.empty());

  // Split in two, the halves make the hour when their gains agree; another gain is another
  // response, so the hour is not made across it.
  EXPECT_TRUE(Powers(acceleration.Summarize(temp / "first.017")).empty());
  EXPECT_EQ(Powers(acceleration.Summarize(temp / "second.017")), Powers(whole));
  acceleration.Summarize(temp / "first.017");
  EXPECT_TRUE(Powers(acceleration.Summarize(temp / "regained.017")).empty());

  // A header without a gain: its samples count, its spectra are left out and it says why.
  const SummaryResult gainless = acceleration.Summarize(temp / "gainless.017");
  ASSERT_EQ(gainless.Status, SummaryStatus::Ok) << gainless.Error;
  EXPECT_TRUE(Powers(gainless).empty());
  EXPECT_EQ(gainless.Summary.Noise[0].Samples.Count(), n.Samples.Count());
  EXPECT_FALSE(gainless.Summary.NoiseRefused.empty());
  EXPECT_EQ(Powers(counts.Summarize(temp / "gainless.017")), Powers(inCounts));  // counts need none
}

TEST(ArchiveSummarizerTest, OtherFilesAreCountedAndBrokenRecordingsNamed) {
  TempDir temp;
  ArchiveSummarizer summarizer;
  std::ofstream(temp / "GPS.TXT") << "$GPGGA,120000.00,4807.350,N\r\n";
  EXPECT_EQ(summarizer.Summarize(temp / "GPS.TXT").Status, SummaryStatus::NotRecording);

  // A recording cut off after its header block holds no sample to report.
  const fs::path recording = Record(temp / "cut", 5, "");
  std::string bytes;
  {
    std::ifstream in(recording, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(temp / "cut.017", std::ios::binary) << bytes.substr(0, bytes.find('\x90') + 1);
  const SummaryResult cut = summarizer.Summarize(temp / "cut.017");
  EXPECT_EQ(cut.Status, SummaryStatus::Unreadable);
  EXPECT_FALSE(cut.Error.empty());

  // Neither is a file that no header block makes readable, unless it is a text.
  std::string noise(4096, '\0');
  std::mt19937 random(1);
  for (char& c : noise) c = static_cast<char>(random());
  std::string noChannels = bytes;
  noChannels.replace(noChannels.find("CH_NUM="), 7, "CH_XXX=");
  for (const auto& [name, content] :
       {std::pair<std::string, std::string>{"header.017", bytes.substr(0, 40)},
        {"noise.017", noise},
        {"nochannels.017", noChannels}}) {
    std::ofstream(temp / name, std::ios::binary) << content;
    const SummaryResult result = summarizer.Summarize(temp / name);
    EXPECT_EQ(result.Status, SummaryStatus::Unreadable) << name;
    EXPECT_FALSE(result.Error.empty()) << name;
  }
}

}  // namespace
}  // namespace kuvo::copier::testing
