// Reading a KUVO recording back through the stream reader.
#include "archive/recording_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/files/regular_file.h"
#include "stream/received_header.h"
#include "stream/restart_watch.h"

namespace kuvo::archive {
namespace {

constexpr size_t kChunk = 1 << 20;
// The reader keeps one block's samples at a time and no copy of the stream: room for the
// largest second (for the parameter check) and a small record buffer emptied as it fills.
constexpr stream::StreamCapacity kReaderCapacity{800 * stream::kMaxChannels, 1 << 16, 1};
// Characters an end block's text may have: one more non-lead byte and the whole is given back as
// skipped bytes.
constexpr size_t kEndTextLength = 55;

}  // namespace

std::string SettingsText(int32_t channels, int32_t rate, int32_t gain) {
  return std::to_string(channels) + (channels == 1 ? " channel" : " channels") + " at " +
         std::to_string(rate) + " sps, gain " + std::to_string(gain);
}

bool KnownChannelCount(int32_t channels) {
  return channels == 1 || channels == 3;
}

// Each of these divides a second into whole microseconds (800 sps: 1250), which the traces'
// periods rely on.
bool KnownSampleRate(int32_t rate) {
  return rate == 50 || rate == 100 || rate == 200 || rate == 400 || rate == 800;
}

bool KnownGain(int32_t gain) {
  return gain >= 1 && gain <= 64;
}

RecordingReader::RecordingReader(RecordingEvents& events, const CaptureParameters& capture)
    : events_(events),
      state_(kReaderCapacity),
      decoder_(state_, lists_),
      reader_(state_, decoder_, *this),
      check_(capture.ChannelCount, capture.SampleRate) {
  state_.ResetForRun();
  // A recording holds the stream as it was recorded: GPS blocks are read byte by byte up to
  // their 76 characters. No copy of the stream is made, and no plot window is run.
  state_.SaveStream = true;
  state_.HeaderPending = false;
  state_.PlotSeconds = 0;
  if (capture.ChannelCount) state_.ChannelCount = *capture.ChannelCount;
  if (capture.SampleRate) state_.SampleRate = *capture.SampleRate;
  if (capture.Gain) state_.Gain = *capture.Gain;
  capture_ = capture;
  decided_ = !capture.CheckStream;
  if (decided_ && capture.Shown) {
    stream_ = capture.Shown;
    state_.ChannelCount = stream_->ChannelCount;
    state_.SampleRate = stream_->SampleRate;
  }
  reader_.KeepRecord(false);
  reader_.Begin();
}

// The first reason stands, so a later failure that follows from it does not hide the cause.
// Stopping the reader makes the next Feed return false.
void RecordingReader::Fail(std::string why) {
  if (failure_.empty()) failure_ = std::move(why);
  reader_.Stop();
}

bool RecordingReader::Feed(std::span<const uint8_t> bytes) {
  if (!failure_.empty() || reader_.Stopped()) return false;
  // Nothing read and nothing held means these are the input's first bytes. Finish and
  // DataBlockHandled choose their messages by what is noted here.
  if (bytes_ == 0 && pending_.empty() && !bytes.empty()) {
    startsWithHeader_ = bytes[0] == stream::kHeaderLead;
  }
  if (decided_) {
    FeedReader(bytes);
  } else {
    // The bytes are held before the check sees them, because Decide reads everything in pending_,
    // this chunk included.
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    if (check_.Feed(bytes)) Decide(check_.Settings());
  }
  return failure_.empty() && !reader_.Stopped();
}

uint64_t RecordingReader::BytesRead() const {
  return decided_ ? bytes_ : pending_.size();
}

void RecordingReader::FeedReader(std::span<const uint8_t> bytes) {
  bytes_ += reader_.Feed(bytes);
}

// Settles the settings once and then reads the held bytes with them. Given values that differ from
// the evidence refuse the input before a byte is decoded: a rate given as 100 with a stream at 200
// fails, naming the rate. Without evidence the given values stay in force.
void RecordingReader::Decide(const std::optional<stream::StreamSettings>& evidence) {
  decided_ = true;
  stream_ = evidence;
  if (stream_) {
    std::string contradicted;
    if (capture_.ChannelCount && *capture_.ChannelCount != stream_->ChannelCount) {
      contradicted = "--channels " + std::to_string(*capture_.ChannelCount);
    } else if (capture_.SampleRate && *capture_.SampleRate != stream_->SampleRate) {
      contradicted = "--rate " + std::to_string(*capture_.SampleRate);
    }
    if (!contradicted.empty()) {
      return Fail(contradicted + " contradicts the recording: its stream is " +
                  stream::StreamSettingsText(*stream_));
    }
  }
  if (stream_) {
    // A capture is read with the stream's settings; a header block sets them again (and is
    // checked against the stream) when one comes.
    state_.ChannelCount = stream_->ChannelCount;
    state_.SampleRate = stream_->SampleRate;
  }
  // The held bytes are moved out first, so pending_ is empty from here on and bytes_ takes over
  // the count.
  std::vector<uint8_t> held;
  held.swap(pending_);
  FeedReader(held);
}

// Does nothing once the settings are decided or the input refused, so Finish can call it whether
// or not the caller already has.
void RecordingReader::Release() {
  if (decided_ || !failure_.empty()) return;
  check_.Release();
  Decide(check_.Settings());
}

void RecordingReader::Finish() {
  Release();
  if (!failure_.empty()) return;
  // This may decode one last data block, so it has to come before the end text and the block count
  // are looked at.
  EndOfInput();
  // The input stopped right after the end text, without the end-of-file byte: it still counts as
  // the end block.
  if (inEndBlock_) {
    inEndBlock_ = false;
    events_.EndBlock(endText_);
  }
  // One data block is enough to accept the input; the reasons below only tell apart how far a
  // recording without one got.
  if (dataBlocks_ > 0) return;
  if (headers_ > 0) {
    Fail("it holds no data block (cut short after its header)");
  } else if (startsWithHeader_) {
    Fail("it is cut short inside its header block");
  } else {
    Fail("not a KUVO recording: no header block and no data block");
  }
}

// An empty result means Fail has already been called, so the caller just returns. Example: a
// header with 3 channels at 100 sps over a stream shown as 3 at 200 adds a warning and returns 3
// at 200.
std::optional<stream::StreamSettings> RecordingReader::Settings(std::optional<int32_t> channels,
                                                                std::optional<int32_t> rate) {
  // Values no recorder has refuse the block; values a recorder has but this stream does not
  // show give way to the stream.
  if (!channels || !rate) {
    Fail("its header block names no " +
         std::string(!channels ? "channel count (CH_NUM)" : "sample rate (S_RATE)"));
    return std::nullopt;
  }
  if (!KnownChannelCount(*channels)) {
    Fail("unknown channel count CH_NUM=" + std::to_string(*channels) + " (a recorder has 1 or 3)");
    return std::nullopt;
  }
  if (!KnownSampleRate(*rate)) {
    Fail("unknown sample rate S_RATE=" + std::to_string(*rate) + " (50, 100, 200, 400 or 800)");
    return std::nullopt;
  }
  const stream::StreamSettings header{*channels, *rate};
  if (!stream_ || *stream_ == header) return header;
  warnings_.push_back("its header says CH_NUM=" + std::to_string(*channels) +
                      ", S_RATE=" + std::to_string(*rate) + ", but its stream is " +
                      stream::StreamSettingsText(*stream_) + ": read as the stream is");
  return stream_;
}

bool RecordingReader::HeaderBlockReceived() {
  EndTextInterrupted();
  ++headers_;
  const stream::ReceivedHeader h = stream::ReadReceivedHeader(state_.HeaderBytes);
  if (dataBlocks_ > 0 && !stream::RecorderHeader(state_.HeaderBytes)) {
    // Noise on the line that began with a header's lead byte: no settings a recorder has. Its
    // bytes belong to no block (blocks may have been lost in them).
    if (noiseHeaders_++ == 0) {
      warnings_.push_back("a header block at byte " + std::to_string(bytes_) +
                          " names no settings a recorder has (noise on the line?): left out");
    }
    events_.Skipped(stream::kHeaderLead);
    for (const char c : state_.HeaderBytes) events_.Skipped(static_cast<uint8_t>(c));
    return false;
  }
  if (dataBlocks_ > 0) {
    // The recorder repeated its header, or started again with other settings: its own values
    // are compared with those of the first header.
    const int32_t channels = h.ChannelCount.value_or(0), rate = h.SampleRate.value_or(0);
    const int32_t gain = h.Gain.value_or(0);
    if (channels != firstHeader_.ChannelCount || rate != firstHeader_.SampleRate ||
        gain != params_->Gain) {
      Fail("a header block at byte " + std::to_string(bytes_) + " changes the recording from " +
           SettingsText(params_->ChannelCount, params_->SampleRate, params_->Gain) + " to " +
           SettingsText(channels, rate, gain));
    }
    return false;
  }
  const auto settings = Settings(h.ChannelCount, h.SampleRate);
  if (!settings) return false;
  firstHeader_ = {h.ChannelCount.value_or(0), h.SampleRate.value_or(0)};
  const int32_t channels = settings->ChannelCount, rate = settings->SampleRate;
  RecordingParameters p{channels,
                        rate,
                        h.Gain.value_or(0),
                        h.DeviceNo.value_or(""),
                        h.VersionText.value_or(""),
                        HeaderFields(state_.HeaderBytes)};
  stream::ParseReceivedHeader(state_);
  state_.ChannelCount = channels;
  state_.SampleRate = rate;
  params_ = std::move(p);
  events_.Parameters(*params_);
  TakeRuns();
  return false;
}

void RecordingReader::TakeRuns() {
  // Runs once the parameters are known: the first data block sets them, or refuses the input.
  if (capture_.BlockRuns) reader_.TakeRuns(this);
}

void RecordingReader::DataBlockHandled() {
  EndTextInterrupted();
  if (!params_) {
    const auto channels = stream_ ? stream_->ChannelCount : capture_.ChannelCount;
    const auto rate = stream_ ? stream_->SampleRate : capture_.SampleRate;
    if (!channels || !rate) {
      Fail(startsWithHeader_ ? "its header block is not complete"
                             : "no header block before the first data block, and too little of "
                               "its stream to tell its rate: give --channels and --rate");
      return;
    }
    if (stream_ && (!capture_.ChannelCount || !capture_.SampleRate)) {
      warnings_.push_back("no header block: " + stream::StreamSettingsText(*stream_) +
                          ", from the stream");
    }
    firstHeader_ = {*channels, *rate};
    params_ = RecordingParameters{*channels, *rate, capture_.Gain.value_or(0), "", "", {}};
    events_.Parameters(*params_);
    TakeRuns();
  }
  ++dataBlocks_;
  const int32_t channels = state_.ChannelCount;
  const bool good = !state_.BlockErrorSeen && state_.SampleFill >= channels;
  events_.DataBlock(good ? &state_.SampleBuffer[state_.SampleFill - channels] : nullptr,
                    state_.LeadByte == stream::kSecondMarkLead);
  state_.SampleFill = 0;
}

void RecordingReader::DataBlocks(const int32_t* samples, int32_t blocks) {
  EndTextInterrupted();
  dataBlocks_ += blocks;
  events_.DataBlocks(samples, blocks, state_.ChannelCount);
}

void RecordingReader::GpsBlockHandled() {
  EndTextInterrupted();
  events_.Gps(ReadGpsBlock(state_.GpsText));
}

void RecordingReader::ShiftBlockHandled() {
  EndTextInterrupted();
  events_.Shift(state_.ShiftRaw, state_.ShiftMicros);
}

// Gathers a possible end block from bytes the reader could not place: its lead byte opens it, text
// follows, and the end-of-file byte completes it. Anything else gives the gathered bytes back as
// skipped, then this byte too.
void RecordingReader::ByteSkipped(uint8_t b) {
  if (b == stream::kEndTimeLead) {
    // A second lead byte gives up the first attempt, whose bytes are told as skipped, and starts
    // over with empty text.
    EndTextInterrupted();
    inEndBlock_ = true;
    endText_.clear();
    return;
  }
  if (inEndBlock_ && !stream::IsLead(b) && endText_.size() < kEndTextLength) {
    endText_.push_back(static_cast<char>(b));
    return;
  }
  if (inEndBlock_ && b == stream::kEndOfFileLead) {
    inEndBlock_ = false;
    events_.EndBlock(endText_);
    return;
  }
  EndTextInterrupted();
  events_.Skipped(b);
}

void RecordingReader::EndTextInterrupted() {
  // An end block is only the end block when the end-of-file byte (or nothing) follows it.
  if (!inEndBlock_) return;
  // The block handlers call this before their own event, so the skipped bytes are told in stream
  // order, ahead of the block that interrupted them.
  inEndBlock_ = false;
  events_.Skipped(stream::kEndTimeLead);
  for (char c : endText_) events_.Skipped(static_cast<uint8_t>(c));
}

std::string ReadRecordingFile(const std::filesystem::path& path, RecordingReader& reader,
                              const std::function<void(uint64_t, uint64_t)>& progress,
                              const std::function<bool()>& more) {
  // A pipe or a device in place of a recording is refused, never waited for.
  platform::RegularFile opened = platform::RegularFile::Open(path);
  if (!opened) return "cannot open it: " + opened.Error();
  const uint64_t size = opened.Size();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(opened.TakeStream(), &std::fclose);
  if (!file) return "cannot open it: " + opened.Error();
  std::vector<uint8_t> chunk(kChunk);
  uint64_t done = 0;
  for (;;) {
    const size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
    if (n == 0) {
      if (std::ferror(file.get())) return std::string("cannot read it: ") + std::strerror(errno);
      reader.Finish();
      break;
    }
    done += n;
    if (!reader.Feed(std::span(chunk).first(n))) break;
    if (progress) progress(done, size);
    if (more && !more()) break;
  }
  return reader.Failure();
}

}  // namespace kuvo::archive
