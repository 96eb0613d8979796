// A day of a station's life through kuvo record's live archive, every archived sample read back
// against its true time: the simulated recorder (800 sps, 3 channels, its counter signal), its
// GPS cycled as its duty cycle does (5 min on, 55 min off each hour), its clock drifting by the
// specified 0.5 ppm while the GPS is off (one hour fast, the next slow), and a fault every ten
// minutes, in turn: a second lost on the line, a mark damaged into a data block, a data block's
// lead byte damaged into a mark, a lead byte lost, a silence of 6 s, a time message a second late
// (a card sector zeroed where the GPS is off). The bytes reach the station at the line's pace.
// Usage: bench_timing_day [HOURS] [RATE] [CHANNELS] [DIR]   (24, 800, 3, a temporary folder)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audit_stream.h"

using namespace kuvo;
using namespace kuvo::archive;
using namespace kuvo::archive::audit;

namespace {

constexpr int64_t kHour = 3600, kGpsOn = 300, kFaultEvery = 600, kFaultAt = 123;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

const char* const kFaults[] = {"lost second",    "damaged mark",
                               "fake mark",      "lost lead byte",
                               "silence of 6 s", "time message 1 s late / zeroed sector"};

}  // namespace

int main(int argc, char** argv) {
  const int64_t hours = argc > 1 ? std::atoll(argv[1]) : 24;
  sim::SimOptions o;
  o.SampleRate = argc > 2 ? std::atoi(argv[2]) : 800;
  o.ChannelCount = argc > 3 ? std::atoi(argv[3]) : 3;
  o.Wave = sim::Signal::kCounter;
  o.Header = true;
  o.Year = 2026, o.Month = 12, o.Day = 15, o.Hour = 0, o.Minute = 0, o.Second = 0;
  const fs::path dir = argc > 4 ? fs::path(argv[4]) : fs::temp_directory_path() / "kuvo_timing_day";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const int64_t seconds = hours * kHour;
  const int32_t rate = o.SampleRate;

  AuditStream stream(o);
  for (int64_t h = 0; h < hours; ++h) {
    stream.Drift(h * kHour + kGpsOn, (h + 1) * kHour, h % 2 == 0 ? 0.5e-6 : -0.5e-6);
  }
  int64_t faults = 0;
  stream.Edit = [&](int64_t s, SecondBytes& b) {
    const bool gpsOn = s % kHour < kGpsOn;
    if (!gpsOn) b.RemoveGps();
    const int64_t k = (s - kFaultAt) / kFaultEvery;
    const int64_t into = s - kFaultAt - k * kFaultEvery;  // seconds since the fault began
    if (s < kFaultAt || into >= 6) return;
    const int64_t kind = k % 6;
    if (into == 0) ++faults;
    if (kind == 4) return b.Drop();  // six seconds of silence
    if (into != 0) return;
    switch (kind) {
      case 0:
        return b.Drop();
      case 1:
        return b.SetLead(0, 0x80);
      case 2:
        return b.SetLead(rate * 7 / 10, 0x90);
      case 3:
        return b.Erase(b.Block(rate / 2), b.Block(rate / 2) + 1);
      default:
        if (gpsOn) return b.SetGps(GpsText(o, StartSecond(o) + s + 1));
        return b.Zero(b.Block(rate / 3), 512);
    }
  };

  const auto wall = std::chrono::steady_clock::now();
  StationFeed feed;
  feed.Dir = dir;
  feed.SaveStream = false;
  StationFeeder feeder(feed);
  std::vector<SampleBits> sent(static_cast<size_t>(o.ChannelCount));
  for (SampleBits& bits : sent) bits.resize(static_cast<size_t>(seconds * rate));
  int64_t second = -1;
  stream.Generate(seconds, [&](const Bytes& bytes, const std::vector<Micros>& times) {
    AddSentIndices(bytes, o.ChannelCount, sent, std::max<int64_t>(second, 0) * rate);
    feeder.Feed(bytes, times);
    ++second;
  });
  feeder.Finish();
  const double fed = CpuSeconds();
  const Finding f = Audit(dir / "live", stream, sent, false);
  const double wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();

  int64_t sentSamples = 0;
  for (const SampleBits& bits : sent) sentSamples += std::count(bits.begin(), bits.end(), true);
  std::printf(
      "%lld h at %d sps x %d, GPS %lld min on / %lld min off each hour, drift 0.5 ppm, "
      "%lld faults (one every %lld min, in turn:",
      static_cast<long long>(hours), rate, o.ChannelCount, static_cast<long long>(kGpsOn / 60),
      static_cast<long long>((kHour - kGpsOn) / 60), static_cast<long long>(faults),
      static_cast<long long>(kFaultEvery / 60));
  for (const char* kind : kFaults) std::printf(" %s;", kind);
  std::printf(")\n");
  std::printf("samples sent %lld, archived %lld; lost %lld, doubled %lld, never sent %lld\n",
              static_cast<long long>(sentSamples), static_cast<long long>(f.Samples),
              static_cast<long long>(f.Lost), static_cast<long long>(f.Duplicates),
              static_cast<long long>(f.Extra));
  std::printf(
      "flagged (time tag questionable, TQ < 50): %lld samples, %.2f %%\n",
      static_cast<long long>(f.Flagged),
      f.Samples ? 100.0 * static_cast<double>(f.Flagged) / static_cast<double>(f.Samples) : 0.0);
  std::printf("largest error among unflagged samples: %.3f ms (half a sample: %.3f ms)\n",
              static_cast<double>(f.LargestUnflagged) / 1000.0, 500.0 / rate);
  std::printf("unflagged samples beyond half a sample: %lld%s%s\n",
              static_cast<long long>(f.Unflagged),
              f.FirstOff.empty() ? "" : ", first: ", f.FirstOff.c_str());
  std::printf("largest error of any sample: %.3f ms; clock locked but off: %lld\n",
              static_cast<double>(f.LargestError) / 1000.0, static_cast<long long>(f.LockedOff));
  std::printf("records %lld, questionable %lld, clock locked %lld\n",
              static_cast<long long>(f.Records), static_cast<long long>(f.QuestionableRecords),
              static_cast<long long>(f.LockedRecords));
  std::printf("CPU %.1f s generating and recording, %.1f s in all; %.1f s wall\n", fed,
              CpuSeconds(), wallSeconds);
  return f.Unflagged == 0 && f.LockedOff == 0 && f.Lost == 0 && f.Duplicates == 0 ? 0 : 1;
}
