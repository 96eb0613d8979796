// Summaries of the card's recordings from the recording reader.
#include "copier/archive_summarizer.h"

#include <fstream>
#include <memory>
#include <optional>

#include "archive/recording_summary.h"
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

// A text of the recorder's (a GPS log, a list): printable single-byte characters and line
// ends. Anything else without a readable header is a recording that could not be read.
bool IsText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      const auto c = static_cast<unsigned char>(buffer[i]);
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A) return false;
      if (c == 0x7F) return false;
    }
  }
  return in.eof();
}

bool BeginsWithHeaderBlock(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return in.get() == stream::kHeaderLead;
}

}  // namespace

SummaryResult ArchiveSummarizer::Summarize(const std::string& path) {
  std::unique_ptr<CoverageOutput> coverage;
  const archive::RecordingSummary read = archive::ReadRecording(
      path, {}, [&coverage](const archive::RecordingSummary& so) -> archive::TimedOutput* {
        coverage = std::make_unique<CoverageOutput>(so.Parameters->SampleRate);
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
  if (coverage) s.Gaps = coverage->TakeGaps();
  s.GpsTimedShare = read.GpsTimedShare();
  s.BadBlocks = static_cast<uint64_t>(read.BadBlocks);
  return result;
}

}  // namespace kuvo::copier
