// Reading recordings and miniSEED files into PPSDs.
#include "quality/ppsd_input.h"

#include <libmseed.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>

#include "archive/mseed_trace.h"
#include "archive/stationxml.h"
#include "archive/utc_time.h"
#include "platform/files/regular_file.h"

namespace kuvo::quality {
namespace {

// Beyond any seismic recorder's rate; a segment there already holds 72 MB of samples.
constexpr int kHighestPpsdRate = 5000;

// Every good block's samples to the wanted channels' sinks (empty for the others).
class SinkOutput : public archive::TimedOutput {
 public:
  explicit SinkOutput(std::vector<SampleSink*> channels) : channels_(std::move(channels)) {}
  void Block(const archive::TimedBlock& block) override {
    // The flags change with the timing only, a few times a recording at most.
    if (!started_ || !(block.Timing == timing_)) {
      timing_ = block.Timing;
      flags_ = archive::FlagsOf(timing_);
    }
    // Each second the timing rule dates is a record of its own, as no record of the miniSEED
    // written of it mixes two seconds' timing.
    const bool start = !started_ || block.Time < second_ || block.Time >= second_ + kSecond;
    if (start) second_ = block.Time - ((block.Time % kSecond) + kSecond) % kSecond;
    started_ = true;
    const SampleClock clock{flags_.TimingQuality, flags_.ClockLocked, start};
    for (size_t c = 0; c < channels_.size(); ++c) {
      if (channels_[c]) channels_[c]->Add(block.Time, block.Samples[c], clock);
    }
  }

 private:
  static constexpr Micros kSecond = archive::kMicrosPerSecond;
  std::vector<SampleSink*> channels_;
  bool started_ = false;
  Micros second_ = 0;  // the start of the UTC second of the last block
  archive::SampleTiming timing_;
  archive::RecordFlags flags_;
};

// Only trailing spaces go. A location of blanks becomes empty, and an id built from it keeps both
// dots, as in NET.STA..CHA.
std::string Trimmed(const char* text) {
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

ChannelPpsd::PowerFactor GroundMotionFactor(const response::SensorResponse& sensor,
                                            double countsPerVolt) {
  if (!sensor.Known()) return [](double) { return 1.0; };
  const int derivatives = response::DerivativesToAcceleration(sensor.Units()).value_or(1);
  return [sensor, countsPerVolt, derivatives](double hz) {
    const double counts = std::abs(sensor.At(hz)) * countsPerVolt;
    return std::pow(2 * std::numbers::pi * hz, 2 * derivatives) / (counts * counts);
  };
}

ChannelPpsd::PowerFactor GroundMotionFactor(const response::Response& response) {
  return [response](double hz) {
    const double counts = std::abs(response.At(hz, response::GroundUnit::kAcceleration));
    return 1 / (counts * counts);
  };
}

PpsdSettings PpsdSettingsFor(const response::SensorResponse& sensor) {
  return sensor.Known() ? AccelerationSettings() : CountsSettings();
}

bool CarriesGroundMotion(const std::string& id) {
  const std::string channel = id.substr(id.rfind('.') + 1);
  if (channel == archive::kShiftChannel || channel == archive::kSatellitesChannel) return false;
  if (channel.size() != 3) return true;
  // SEED's instrument codes of tilt, creep, calibration input, pressure, test points,
  // magnetic field, humidity, rotation, temperature, mass position, water current, electric
  // potential, rainfall, strain, tide, bolometer, wind, and derived or synthesized channels.
  static constexpr std::string_view kOther = "ABCDEFIJKMOQRSTUVWXZ";
  return kOther.find(channel[1]) == std::string_view::npos;
}

void PpsdChannel::Note(const std::string& text) {
  if (std::find(Notes.begin(), Notes.end(), text) == Notes.end()) Notes.push_back(text);
}

bool PpsdChannel::Respond(Micros time) {
  Ppsd->Break();
  const response::ChannelEpoch* e = inventory_->Find(Id, time);
  if (!e) {
    // None until the next epoch begins.
    std::optional<Micros> next;
    for (const response::ChannelEpoch* later : inventory_->EpochsOf(Id)) {
      if (later->Start > time) {
        next = later->Start;
        break;
      }
    }
    usable_ = false;
    from_ = time;
    to_ = next ? *next - 1 : std::numeric_limits<Micros>::max();
    Note(Id + ": the inventory has no response for " + archive::IsoText(time, 0) +
         (next ? " to " + archive::IsoText(*next, 0) : std::string(" on")) +
         ": those samples are left out of its spectra");
    return false;
  }
  from_ = e->Start;
  to_ = e->End.value_or(std::numeric_limits<Micros>::max());
  const std::string epoch = " (the epoch from " + archive::IsoText(e->Start, 0) + ")";
  if (!e->Resp) {
    usable_ = false;
    Note(Id + ": its response in the inventory" + epoch + " cannot be used: " + e->Refusal +
         "; those samples are left out of its spectra");
    return false;
  }
  if (!e->Resp->Motion()) {
    usable_ = false;
    Note(Id + ": its response" + epoch + " takes " +
         (e->Resp->InputUnits().empty() ? std::string("no unit") : e->Resp->InputUnits()) +
         ", no ground motion: no spectrum of it");
    return false;
  }
  usable_ = true;
  Ppsd->SetFactor(GroundMotionFactor(*e->Resp));
  for (const std::string& n : e->Resp->Notes()) Note(Id + epoch + ": " + n);
  return true;
}

PpsdCollection::PpsdCollection(response::SensorResponse sensor,
                               std::optional<PpsdSettings> settings)
    : sensor_(std::move(sensor)) {
  settings_ = settings.value_or(PpsdSettingsFor(sensor_));
}

PpsdCollection::PpsdCollection(const response::Inventory& inventory,
                               std::optional<PpsdSettings> settings)
    : inventory_(&inventory) {
  settings_ = settings.value_or(AccelerationSettings());
}

std::string PpsdCollection::Unit() const {
  return sensor_.Known() || inventory_ ? "M/S**2" : "COUNTS";
}

uint64_t PpsdCollection::ChannelBytes(double rate, const PpsdSettings& settings, bool days) {
  const double samples = std::max(16.0, std::round(rate * settings.SegmentSeconds));
  double window = 1;
  while (window * 2 <= std::floor(samples / 4)) window *= 2;
  // The segment's samples; the Welch window's input, output, taper, power, factor and the
  // transform's plan; the histogram of some eight periods an octave.
  const double periods = 8 * std::log2(window) + 2;
  double bytes = samples * 4 + window * 64 + periods * 200 * 8;
  // The day metrics: the median's table of pages and its first page, the day's sums.
  if (days) bytes += 64 * 1024;
  return static_cast<uint64_t>(bytes) + 4096;
}

PpsdChannel* PpsdCollection::Channel(const std::string& id, double rate,
                                     std::optional<int32_t> gain, std::string& why) {
  const bool motion = CarriesGroundMotion(id);
  if (motion && sensor_.Known() && !inventory_ && !gain) {
    why = "the recorder's gain is not known, so the response cannot be removed: give --gain";
    return nullptr;
  }
  if (motion && (!(rate * settings_.SegmentSeconds >= 64) || !(rate <= kHighestPpsdRate))) {
    why = id + ": a rate of " + std::to_string(rate) +
          " sps is not taken (from 64 samples a segment to " + std::to_string(kHighestPpsdRate) +
          " sps)";
    return nullptr;
  }
  const double countsPerVolt = archive::CountsPerVolt(gain.value_or(1));
  auto found = channels_.find(id);
  if (found == channels_.end()) {
    const uint64_t bytes = ChannelBytes(motion ? rate : 0, settings_, keepDays_);
    if (used_ + bytes > limit_) {
      why = id + ": one channel more than the memory limit allows (" +
            std::to_string(channels_.size()) + " channels take about " +
            std::to_string(used_ >> 20) + " MB of the " + std::to_string(limit_ >> 20) +
            " MB; read fewer streams at a time)";
      return nullptr;
    }
    used_ += bytes;
    found = channels_.try_emplace(id).first;
    PpsdChannel* made = &found->second;
    made->Id = id;
    made->Gain = gain;
    made->inventory_ = inventory_;
    if (motion) {
      made->Ppsd = std::make_unique<ChannelPpsd>(rate, GroundMotionFactor(sensor_, countsPerVolt),
                                                 settings_);
    }
    const bool acceleration = sensor_.Known() || inventory_;
    if (keepDays_) {
      made->Days = std::make_unique<ChannelDayMetrics>(
          rate,
          motion && acceleration ? std::optional(ModelsInBand(made->Ppsd->Periods()))
                                 : std::nullopt,
          motion);
    }
    if (made->Ppsd) {
      made->Ppsd->OnSegment([this, made](Micros start, std::span<const double> db) {
        if (made->Days) made->Days->AddSegment(start, BandPowerDb(made->Ppsd->Periods(), db));
        if (observer_) observer_(made->Id, start, db);
      });
    }
  }
  PpsdChannel& c = found->second;
  if (c.Days && c.Days->Rate() != rate) {
    why = id + " comes at " + std::to_string(rate) + " sps here and at " +
          std::to_string(c.Days->Rate()) + " sps before";
    return nullptr;
  }
  if (c.Ppsd && c.Ppsd->Rate() != rate) {
    why = id + " comes at " + std::to_string(rate) + " sps here and at " +
          std::to_string(c.Ppsd->Rate()) + " sps before";
    return nullptr;
  }
  if (c.Ppsd && sensor_.Known() && !inventory_ && c.Gain != gain) {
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
  // Owned out here because the callback hands out only a raw pointer, which has to stay valid
  // while ReadRecording runs.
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
          // Unwanted channels are added as null, so that the indexes still match the block's
          // samples.
          channels.push_back(c);
        }
        output = std::make_unique<SinkOutput>(std::move(channels));
        return output.get();
      },
      progress);
  // A reason found in the callback is the more exact one and is kept over the reader's own.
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
  int64_t otherSamples = 0, untimed = 0, undecoded = 0;
  // The headers are read first and the samples unpacked here, so that a record whose data do
  // not hold the samples its header counts is told rather than passed over.
  while ((status = ms_readmsr_r(&param, &msr, file.c_str(), 0, nullptr, nullptr, 1, 0, 0)) ==
         MS_NOERROR) {
    if (msr->samplecnt <= 0) continue;
    const bool bigEndianData = !msr->Blkt1000 || msr->Blkt1000->byteorder != 0;
    const int swap = bigEndianData != (ms_bigendianhost() != 0) ? 1 : 0;
    if (msr_unpack_data(msr, swap, 0) != msr->samplecnt) {
      ++undecoded;
      continue;
    }
    msr->numsamples = msr->samplecnt;
    if (msr->sampletype != 'i') {
      otherSamples += msr->numsamples;
      continue;
    }
    // A rate of 0 (or none a recorder has) gives the samples no times.
    if (!(msr->samprate >= kLowestRate && msr->samprate <= kHighestRate)) {
      ++untimed;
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
      clock.RecordStart = i == 0;
      c->Add(msr->starttime + std::llround(static_cast<double>(i) * 1e6 / msr->samprate),
             samples[i], clock);
    }
  }
  ms_readmsr_r(&param, &msr, nullptr, 0, nullptr, nullptr, 0, 0, 0);
  if (r.Failure.empty() && status != MS_ENDOFFILE) {
    r.Failure = std::string("cannot be read as miniSEED past this point: ") + ms_errorstr(status);
  }
  if (undecoded > 0) {
    r.Warnings.push_back(std::to_string(undecoded) + (undecoded == 1 ? " record" : " records") +
                         " whose data do not hold the samples their header counts left out");
  }
  if (untimed > 0) {
    r.Warnings.push_back(std::to_string(untimed) + (untimed == 1 ? " record" : " records") +
                         " with a sample rate no recorder has (from one sample a day to 100000 "
                         "sps; 0 among them) left out: their samples have no times");
  }
  if (otherSamples > 0) {
    r.Warnings.push_back(std::to_string(otherSamples) +
                         " samples that are no integers (text or floating point) left out");
  }
  return r;
}

}  // namespace kuvo::quality
