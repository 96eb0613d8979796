// Reads a KUVO recording back: a data file written by the viewers or by the recorder (finished,
// or cut short by a crash or a full disk), or a raw capture of the serial stream, through the
// same stream reader and block decoder the viewers use. It tells what it finds, block by block.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "archive/gps_message.h"
#include "archive/header_fields.h"
#include "stream/block_decoder.h"
#include "stream/run_lists.h"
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
  virtual void Gps(const GpsBlock& /*block*/) {}
  virtual void Shift(int32_t /*raw*/, int32_t /*micros*/) {}
  // The end block's text (E_TIME...), when the recording was completed.
  virtual void EndBlock(std::string_view /*text*/) {}
  // Bytes that belong to no block the reader knows (not counting the end block).
  virtual void Skipped(uint8_t /*b*/) {}
};

// For a raw capture that carries no header block before its first data block.
struct CaptureParameters {
  std::optional<int32_t> ChannelCount;
  std::optional<int32_t> SampleRate;
  std::optional<int32_t> Gain;
};

class RecordingReader : private stream::StreamEvents, private stream::RecordSink {
 public:
  RecordingReader(RecordingEvents& events, const CaptureParameters& capture = {});

  // Decodes the next bytes; false once the input is refused (Failure says why) or Stop was called.
  bool Feed(std::span<const uint8_t> bytes);
  // The input has ended.
  void Finish();
  // Ends reading early (what was found so far stands).
  void Stop() { reader_.Stop(); }

  const std::string& Failure() const { return failure_; }
  bool HasParameters() const { return params_.has_value(); }
  const RecordingParameters& Parameters() const { return *params_; }
  uint64_t BytesRead() const { return bytes_; }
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
  // stream::RecordSink: the recorded copy of the stream is not needed here.
  void FlushRecordBuffer() override { state_.RecordBuffer.clear(); }

  void Fail(std::string why);
  void EndTextInterrupted();

  RecordingEvents& events_;
  stream::StreamState state_;
  stream::RunLists lists_;
  stream::BlockDecoder decoder_;
  stream::StreamReader reader_;
  CaptureParameters capture_;
  std::optional<RecordingParameters> params_;
  std::string failure_;
  bool startsWithHeader_ = false;
  int32_t headers_ = 0;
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
