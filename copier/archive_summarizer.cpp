// Summaries of the card's recordings from the recording reader.
#include "copier/archive_summarizer.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

#include "archive/recording_summary.h"
#include "archive/stationxml.h"
#include "platform/files/regular_file.h"
#include "quality/ppsd_input.h"
#include "stream/stream_reader.h"

namespace kuvo::copier {
namespace {

constexpr double kSecondsPerMicro = 1e-6;

// Follows the timed samples and notes every stretch between two of them that holds no sample.
// A later sample more than half a period beyond its due time leaves a gap; an overlap (a second
// dated twice) is no missing data and is not counted here.
class CoverageOutput : public archive::TimedOutput {
 public:
  explicit CoverageOutput(int32_t sampleRate) : period_(archive::kMicrosPerSecond / sampleRate) {}

  void Block(const archive::TimedBlock& block) override {
    if (last_ && block.Time - (*last_ + period_) > period_ / 2) {
      gaps_.push_back({(*last_ + period_) * kSecondsPerMicro, block.Time * kSecondsPerMicro});
    }
    if (!last_ || block.Time > *last_) last_ = block.Time;
  }
  std::vector<TimeSpan> TakeGaps() { return std::move(gaps_); }

 private:
  archive::Micros period_;
  std::optional<archive::Micros> last_;
  std::vector<TimeSpan> gaps_;
};

// Each channel's samples per UTC day and its PPSD segments' 1-10 Hz power, the PPSDs carried
// over from the file before when this one goes on where it ended. With a sensor the PPSDs are
// in acceleration through it and the recording's gain; without that gain they are left out.
class NoiseOutput {
 public:
  NoiseOutput(int channels, double rate, std::optional<int32_t> gain,
              const response::SensorResponse& sensor, std::unique_ptr<CarriedSpectra>& carried)
      : channels_(channels), rate_(rate), gain_(gain), sensor_(sensor), carried_(carried) {}

  void Block(const archive::TimedBlock& block) {
    if (!started_) Start(block.Time);
    const int64_t day = archive::DayStart(block.Time);
    if (day != day_) {
      day_ = day;
      for (int c = 0; c < channels_; ++c) today_[c] = &Entry(c, day);
    }
    for (int c = 0; c < channels_; ++c) today_[c]->Samples.Add(block.Samples[c]);
    if (!carried_) return;
    for (int c = 0; c < channels_; ++c) carried_->Channels[c]->Add(block.Time, block.Samples[c]);
    carried_->Next = block.Time + period_;
  }

  std::vector<ChannelDayNoise> Take() {
    std::vector<ChannelDayNoise> all;
    for (auto& [key, noise] : noise_) all.push_back(std::move(noise));
    return all;
  }

 private:
  void Start(archive::Micros time) {
    started_ = true;
    period_ = std::llround(1e6 / rate_);
    today_.assign(channels_, nullptr);
    if (sensor_.Known() && !gain_) {
      carried_.reset();  // the next file starts afresh
      return;
    }
    // Counts do not depend on the gain: without a sensor a new gain does not end the run.
    const int32_t gain = sensor_.Known() ? *gain_ : 0;
    const bool goesOn = carried_ && carried_->Rate == rate_ && carried_->Gain == gain &&
                        static_cast<int>(carried_->Channels.size()) == channels_ &&
                        std::abs(time - carried_->Next) <= period_ / 2;
    if (!goesOn) {
      carried_ = std::make_unique<CarriedSpectra>();
      carried_->Rate = rate_;
      carried_->Gain = gain;
      for (int c = 0; c < channels_; ++c) {
        carried_->Channels.push_back(std::make_unique<quality::ChannelPpsd>(
            rate_, quality::GroundMotionFactor(sensor_, archive::CountsPerVolt(gain_.value_or(1))),
            quality::PpsdSettingsFor(sensor_)));
      }
    }
    if (sensor_.Known()) models_ = quality::ModelsInBand(carried_->Channels[0]->Periods());
    for (int c = 0; c < channels_; ++c) {
      quality::ChannelPpsd& ppsd = *carried_->Channels[c];
      ppsd.OnSegment([this, c, &ppsd](archive::Micros start, std::span<const double> db) {
        const double power = quality::BandPowerDb(ppsd.Periods(), db);
        if (std::isfinite(power))
          Entry(c, archive::DayStart(start)).SegmentPowerDb.push_back(power);
      });
    }
  }
  ChannelDayNoise& Entry(int channel, archive::Micros day) {
    ChannelDayNoise& n = noise_[{channel, day}];
    n.Channel = channel + 1;
    n.Day = static_cast<double>(day) * kSecondsPerMicro;
    n.Models = models_;
    return n;
  }

  int channels_;
  double rate_;
  std::optional<int32_t> gain_;
  const response::SensorResponse& sensor_;
  std::optional<quality::ModelBand> models_;
  std::unique_ptr<CarriedSpectra>& carried_;
  bool started_ = false;
  archive::Micros period_ = 0;
  int64_t day_ = -1;
  std::vector<ChannelDayNoise*> today_;
  std::map<std::pair<int, archive::Micros>, ChannelDayNoise> noise_;  // std::map: stable
};

// What one reading of a recording is told.
class SummaryOutput : public archive::TimedOutput {
 public:
  SummaryOutput(const archive::RecordingParameters& p, const response::SensorResponse& sensor,
                std::unique_ptr<CarriedSpectra>& carried)
      : coverage_(p.SampleRate) {
    // A header's rate the recorder does not know would make a segment of any size.
    if (archive::KnownSampleRate(p.SampleRate) && archive::KnownChannelCount(p.ChannelCount)) {
      noise_.emplace(p.ChannelCount, p.SampleRate,
                     archive::KnownGain(p.Gain) ? std::optional(p.Gain) : std::nullopt, sensor,
                     carried);
    }
  }
  void Block(const archive::TimedBlock& block) override {
    coverage_.Block(block);
    if (noise_) noise_->Block(block);
  }
  std::vector<TimeSpan> TakeGaps() { return coverage_.TakeGaps(); }
  std::vector<ChannelDayNoise> TakeNoise() {
    return noise_ ? noise_->Take() : std::vector<ChannelDayNoise>();
  }

 private:
  CoverageOutput coverage_;
  std::optional<NoiseOutput> noise_;
};

// A text of the recorder's (a GPS log, a list): printable single-byte characters and line
// ends. Anything else without a readable header is a recording that could not be read.
bool IsText(const std::string& path) {
  // A pipe or a device is never waited for.
  const platform::RegularFile in = platform::RegularFile::Open(path);
  if (!in) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(in.Fd(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t i = 0; i < got; ++i) {
      const auto c = static_cast<unsigned char>(buffer[i]);
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A) return false;
      if (c == 0x7F) return false;
    }
  }
}

bool BeginsWithHeaderBlock(const std::string& path) {
  const platform::RegularFile in = platform::RegularFile::Open(path);
  uint8_t first = 0;
  return in && ::read(in.Fd(), &first, 1) == 1 && first == stream::kHeaderLead;
}

}  // namespace

ArchiveSummarizer::ArchiveSummarizer(response::SensorResponse sensor)
    : sensor_(std::move(sensor)) {}
ArchiveSummarizer::~ArchiveSummarizer() = default;

SummaryResult ArchiveSummarizer::Summarize(const std::string& path) {
  std::unique_ptr<SummaryOutput> coverage;
  const archive::RecordingSummary read = archive::ReadRecording(
      path, {}, [&](const archive::RecordingSummary& so) -> archive::TimedOutput* {
        coverage = std::make_unique<SummaryOutput>(*so.Parameters, sensor_, spectra_);
        return coverage.get();
      });

  SummaryResult result;
  if (!read.Parameters) {
    // A text (a GPS log, a list) is counted in files and bytes only. A header block cut short
    // or naming no channel count, or bytes that are no text, are a recording not read.
    if (!BeginsWithHeaderBlock(path) && IsText(path)) return result;
    result.Status = SummaryStatus::Unreadable;
    result.Error = read.Failure.empty() ? "not a KUVO recording" : read.Failure;
    return result;
  }
  if (!read.FirstSample || !read.LastSample) {
    result.Status = SummaryStatus::Unreadable;
    result.Error = read.Failure.empty() ? "no samples" : read.Failure;
    return result;
  }
  result.Status = SummaryStatus::Ok;
  RecordingSummary& s = result.Summary;
  s.FirstSample = *read.FirstSample * kSecondsPerMicro;
  s.LastSample = *read.LastSample * kSecondsPerMicro;
  s.SampleRate = read.Parameters->SampleRate;
  if (coverage) {
    s.Gaps = coverage->TakeGaps();
    s.Noise = coverage->TakeNoise();
    if (sensor_.Known() && !s.Noise.empty() && !archive::KnownGain(read.Parameters->Gain)) {
      s.NoiseRefused =
          "its header gives no gain from 1 to 64 (P_AMPL), so the sensor's "
          "response cannot be removed from its spectra";
    }
  }
  s.GpsTimedShare = read.GpsTimedShare();
  s.BadBlocks = static_cast<uint64_t>(read.BadBlocks);
  return result;
}

}  // namespace kuvo::copier
