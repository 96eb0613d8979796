// Reads a KUVO recording back: a data file written by the viewers or by the recorder (finished,
// or cut short by a crash or a full disk), or a raw capture of the serial stream, through the
// same stream reader and block decoder the viewers use. It tells what it finds, block by block,
// and plain runs of data blocks together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/gps_message.h"
#include "archive/header_fields.h"
#include "stream/block_decoder.h"
#include "stream/run_lists.h"
#include "stream/stream_evidence.h"
#include "stream/stream_reader.h"

namespace kuvo::archive {

// What the blocks of a recording are decoded with: its header's values.
struct RecordingParameters {
  int32_t ChannelCount = 0;
  int32_t SampleRate = 0;
  int32_t Gain = 0;
  std::string DeviceNo;
  std::string Version;
  HeaderFields Header;  // empty for a capture read with given parameters
};

// The recorder's channel counts and rates: anything else is not a recording we can date.
bool KnownChannelCount(int32_t channels);
bool KnownSampleRate(int32_t rate);
// The recorder's pre-amplifier gains, 1 to 64: a header's gain outside them gives no response.
bool KnownGain(int32_t gain);
// "3 channels at 100 sps, gain 16"
std::string SettingsText(int32_t channels, int32_t rate, int32_t gain);

class RecordingEvents {
 public:
  virtual ~RecordingEvents() = default;
  // The parameters are known (a header block, or the ones given for a capture); before any block.
  virtual void Parameters(const RecordingParameters& /*p*/) {}
  // One data block: one sample per channel, or nullptr when its length was wrong. Every data
  // block, good or bad, stands for one sampling instant of the recorder.
  virtual void DataBlock(const int32_t* samples, bool secondMark) = 0;
  // Good data blocks one after another, none a second mark (a plain run): `channels` samples
  // each. The same as a DataBlock call for each, which is what it does unless overridden.
  virtual void DataBlocks(const int32_t* samples, int32_t blocks, int32_t channels) {
    for (int32_t i = 0; i < blocks; ++i)
      DataBlock(samples + static_cast<ptrdiff_t>(i) * channels, false);
  }
  virtual void Gps(const GpsBlock& /*block*/) {}
  virtual void Shift(int32_t /*raw*/, int32_t /*micros*/) {}
  // The end block's text (E_TIME...), when the recording was completed.
  virtual void EndBlock(std::string_view /*text*/) {}
  // Bytes that belong to no block the reader knows (not counting the end block).
  virtual void Skipped(uint8_t /*b*/) {}
};

// For a raw capture that carries no header block before its first data block. The stream's own
// evidence is checked against them first: a value that contradicts it refuses the input.
struct CaptureParameters {
  std::optional<int32_t> ChannelCount;
  std::optional<int32_t> SampleRate;
  std::optional<int32_t> Gain;
  // False: read at once with these parameters, unchecked (a live run that checks the stream
  // itself and cannot wait).
  bool CheckStream = true;
  // With CheckStream false: the settings the stream has shown already (a live run checks them
  // while it waits for its first GPS time). They prevail over a header block that contradicts
  // them, with a warning, and over the parameters above.
  std::optional<stream::StreamSettings> Shown = std::nullopt;
  // Plain runs of data blocks (whole, no fault, no mark) framed, dated and handed on in bulk.
  // False: every block one by one, as the viewers read them; the results are the same (tests
  // and benchmarks compare the two).
  bool BlockRuns = true;
};

class RecordingReader : private stream::StreamEvents, private stream::BlockRunSink {
 public:
  RecordingReader(RecordingEvents& events, const CaptureParameters& capture = {});

  // Decodes the next bytes; false once the input is refused (Failure says why) or Stop was called.
  bool Feed(std::span<const uint8_t> bytes);
  // The input has ended.
  void Finish();
  // The bytes have stopped (a file's end, a run that ended): a last data block whole to its
  // last byte is decoded without the next block's lead byte that would otherwise end it.
  void EndOfInput() { reader_.EndOfInput(); }
  // Reads what waits for the stream's evidence at once, with what it has shown so far (the
  // input may go on).
  void Release();
  // Ends reading early (what was found so far stands).
  void Stop() { reader_.Stop(); }

  const std::string& Failure() const { return failure_; }
  // What the reader decided against the recording's own header or the given parameters (the
  // stream's evidence prevails), once for each.
  const std::vector<std::string>& Warnings() const { return warnings_; }
  bool HasParameters() const { return params_.has_value(); }
  const RecordingParameters& Parameters() const { return *params_; }
  // Bytes taken: read, or waiting for the stream to show its settings.
  uint64_t BytesRead() const;
  // The input begins with a header block, as a data file does.
  bool HeaderAtStart() const { return startsWithHeader_; }
  int64_t DataBlocks() const { return dataBlocks_; }

 private:
  // stream::StreamEvents
  void SecondComplete() override {}
  void DataBlockHandled() override;
  void GpsBlockHandled() override;
  void ShiftBlockHandled() override;
  bool HeaderBlockReceived() override;
  void ByteSkipped(uint8_t b) override;
  // stream::BlockRunSink
  void DataBlocks(const int32_t* samples, int32_t blocks) override;

  void Fail(std::string why);
  void TakeRuns();
  void EndTextInterrupted();
  // Settles the channel count and rate from the stream's evidence, then reads what was held.
  void Decide(const std::optional<stream::StreamSettings>& evidence);
  void FeedReader(std::span<const uint8_t> bytes);
  // The header's channel count and rate, or the stream's where they differ; empty: refused.
  std::optional<stream::StreamSettings> Settings(std::optional<int32_t> channels,
                                                 std::optional<int32_t> rate);

  RecordingEvents& events_;
  stream::StreamState state_;
  stream::RunLists lists_;
  stream::BlockDecoder decoder_;
  stream::StreamReader reader_;
  CaptureParameters capture_;
  std::optional<RecordingParameters> params_;
  std::string failure_;
  std::vector<std::string> warnings_;
  // Until the stream has shown its settings, its bytes wait here.
  stream::SettingsCheck check_;
  std::optional<stream::StreamSettings> stream_;
  stream::StreamSettings firstHeader_;  // as the first header block gave them
  bool decided_ = false;
  std::vector<uint8_t> pending_;
  bool startsWithHeader_ = false;
  int32_t headers_ = 0;
  int32_t noiseHeaders_ = 0;
  uint64_t bytes_ = 0;
  int64_t dataBlocks_ = 0;
  bool inEndBlock_ = false;
  std::string endText_;
};

// Reads a whole file through a reader in large chunks. progress(bytes read, file size) runs
// after every chunk; `more` (when given) can end the reading early by returning false.
// Returns an empty text, or why the file could not be read or was refused.
std::string ReadRecordingFile(const std::filesystem::path& path, RecordingReader& reader,
                              const std::function<void(uint64_t, uint64_t)>& progress = {},
                              const std::function<bool()>& more = {});

}  // namespace kuvo::archive
