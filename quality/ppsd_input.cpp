// Reading recordings and miniSEED files into PPSDs.
#include "quality/ppsd_input.h"

#include <libmseed.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <numbers>

#include "archive/mseed_trace.h"
#include "archive/stationxml.h"
#include "platform/files/regular_file.h"

namespace kuvo::quality {
namespace {

// Beyond any seismic recorder's rate; a segment there already holds 72 MB of samples.
constexpr int kHighestRate = 5000;

// Every good block's samples to the wanted channels' sinks (empty for the others).
class SinkOutput : public archive::TimedOutput {
 public:
  explicit SinkOutput(std::vector<SampleSink*> channels) : channels_(std::move(channels)) {}
  void Block(const archive::TimedBlock& block) override {
    const archive::RecordFlags flags = archive::FlagsOf(block.Timing);
    const SampleClock clock{flags.TimingQuality, flags.ClockLocked};
    for (size_t c = 0; c < channels_.size(); ++c) {
      if (channels_[c]) channels_[c]->Add(block.Time, block.Samples[c], clock);
    }
  }

 private:
  std::vector<SampleSink*> channels_;
};

std::string Trimmed(const char* text) {
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

ChannelPpsd::PowerFactor GroundMotionFactor(const SensorResponse& sensor, double countsPerVolt) {
  if (!sensor.Known()) return [](double) { return 1.0; };
  const int derivatives = DerivativesToAcceleration(sensor.Units()).value_or(1);
  return [sensor, countsPerVolt, derivatives](double hz) {
    const double counts = std::abs(sensor.At(hz)) * countsPerVolt;
    return std::pow(2 * std::numbers::pi * hz, 2 * derivatives) / (counts * counts);
  };
}

PpsdSettings PpsdSettingsFor(const SensorResponse& sensor) {
  return sensor.Known() ? AccelerationSettings() : CountsSettings();
}

PpsdCollection::PpsdCollection(SensorResponse sensor, std::optional<PpsdSettings> settings)
    : sensor_(std::move(sensor)) {
  settings_ = settings.value_or(PpsdSettingsFor(sensor_));
}

std::string PpsdCollection::Unit() const {
  return sensor_.Known() ? "M/S**2" : "COUNTS";
}

PpsdChannel* PpsdCollection::Channel(const std::string& id, double rate,
                                     std::optional<int32_t> gain, std::string& why) {
  if (sensor_.Known() && !gain) {
    why = "the recorder's gain is not known, so the response cannot be removed: give --gain";
    return nullptr;
  }
  if (!(rate * settings_.SegmentSeconds >= 64) || !(rate <= kHighestRate)) {
    why = id + ": a rate of " + std::to_string(rate) +
          " sps is not taken (from 64 samples a segment to " + std::to_string(kHighestRate) +
          " sps)";
    return nullptr;
  }
  const double countsPerVolt = archive::CountsPerVolt(gain.value_or(1));
  auto [found, added] = channels_.try_emplace(id);
  if (added) {
    PpsdChannel* made = &found->second;
    made->Id = id;
    made->Ppsd =
        std::make_unique<ChannelPpsd>(rate, GroundMotionFactor(sensor_, countsPerVolt), settings_);
    made->Gain = gain;
    if (keepDays_) {
      made->Days = std::make_unique<ChannelDayMetrics>(
          rate,
          sensor_.Known() ? std::optional(ModelsInBand(made->Ppsd->Periods())) : std::nullopt);
    }
    made->Ppsd->OnSegment([this, made](Micros start, std::span<const double> db) {
      if (made->Days) made->Days->AddSegment(start, BandPowerDb(made->Ppsd->Periods(), db));
      if (observer_) observer_(made->Id, start, db);
    });
  }
  PpsdChannel& c = found->second;
  if (c.Ppsd->Rate() != rate) {
    why = id + " comes at " + std::to_string(rate) + " sps here and at " +
          std::to_string(c.Ppsd->Rate()) + " sps before";
    return nullptr;
  }
  if (sensor_.Known() && c.Gain != gain) {
    c.Ppsd->SetFactor(GroundMotionFactor(sensor_, countsPerVolt));
    c.Gain = gain;
  }
  return &c;
}

bool IsMseedFile(const std::filesystem::path& file) {
  char head[512] = {};
  // A pipe or a device is no miniSEED file, and is never waited for.
  const platform::RegularFile in = platform::RegularFile::Open(file);
  if (!in) return false;
  ssize_t got = 0;
  while ((got = ::read(in.Fd(), head, sizeof head)) < 0 && errno == EINTR) {
  }
  return got >= 48 && ms_detect(head, static_cast<int>(got)) > 0;
}

PpsdReading AddRecording(const std::filesystem::path& file,
                         const archive::CaptureParameters& capture, const CodesOf& codes,
                         ChannelSinks& into, const archive::ReadProgress& progress) {
  PpsdReading r;
  std::unique_ptr<SinkOutput> output;
  const archive::RecordingSummary s = archive::ReadRecording(
      file, capture,
      [&](const archive::RecordingSummary& plan) -> archive::TimedOutput* {
        const archive::RecordingParameters& p = *plan.Parameters;
        const std::optional<archive::RecordingCodes> streams = codes(p, r.Failure);
        if (!streams) return nullptr;
        const std::optional<int32_t> gain =
            archive::KnownGain(p.Gain) ? std::optional(p.Gain) : std::nullopt;
        std::vector<SampleSink*> channels;
        for (const archive::StreamCode& code : streams->Data) {
          SampleSink* c = into.Channel(code.Name(), p.SampleRate, gain, r.Failure);
          // A recording that goes on where the last one ended joins its run; any other
          // starts a new one as its first sample is out of step.
          if (!r.Failure.empty()) return nullptr;
          channels.push_back(c);
        }
        output = std::make_unique<SinkOutput>(std::move(channels));
        return output.get();
      },
      progress);
  if (r.Failure.empty()) r.Failure = s.Failure;
  r.Warnings = s.Warnings;
  return r;
}

PpsdReading AddMseed(const std::filesystem::path& file, std::optional<int32_t> gain,
                     ChannelSinks& into) {
  PpsdReading r;
  // The library opens the file by its name: a pipe or a device is refused before that.
  if (const platform::RegularFile f = platform::RegularFile::Open(file); !f) {
    r.Failure = "cannot open it: " + f.Error();
    return r;
  }
  MSFileParam* param = nullptr;
  MSRecord* msr = nullptr;
  int status;
  int64_t otherSamples = 0;
  while ((status = ms_readmsr_r(&param, &msr, file.c_str(), 0, nullptr, nullptr, 1, 1, 0)) ==
         MS_NOERROR) {
    if (msr->numsamples <= 0) continue;
    if (msr->sampletype != 'i') {
      otherSamples += msr->numsamples;
      continue;
    }
    const std::string id = Trimmed(msr->network) + "." + Trimmed(msr->station) + "." +
                           Trimmed(msr->location) + "." + Trimmed(msr->channel);
    SampleSink* c = into.Channel(id, msr->samprate, gain, r.Failure);
    if (!r.Failure.empty()) break;
    if (!c) continue;
    // The clock as blockette 1001 and the "clock locked" I/O flag tell it.
    SampleClock clock;
    if (msr->Blkt1001) clock.Quality = msr->Blkt1001->timing_qual;
    clock.Locked = msr->fsdh && (msr->fsdh->io_flags & 0x20) != 0;
    const auto* samples = static_cast<const int32_t*>(msr->datasamples);
    for (int64_t i = 0; i < msr->numsamples; ++i) {
      c->Add(msr->starttime + std::llround(i * 1e6 / msr->samprate), samples[i], clock);
    }
  }
  ms_readmsr_r(&param, &msr, nullptr, 0, nullptr, nullptr, 0, 0, 0);
  if (r.Failure.empty() && status != MS_ENDOFFILE) {
    r.Failure = std::string("cannot be read as miniSEED past this point: ") + ms_errorstr(status);
  }
  if (otherSamples > 0) {
    r.Warnings.push_back(std::to_string(otherSamples) +
                         " samples that are no integers (text or floating point) left out");
  }
  return r;
}

}  // namespace kuvo::quality
