// The KUVO data file: the recorded stream behind a header block, written to "streamdat.bin"
// during a run and completed at STOP (end block, back-dated GPS block, start time, final name).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/clock/local_clock.h"
#include "stream/stream_events.h"
#include "stream/stream_state.h"

namespace kuvo::recording {

inline constexpr std::string_view kStreamFileName = "streamdat.bin";
inline constexpr std::string_view kEndTextTemplate =
    "E_TIME=00:00:00;E_DATE=00/00/00;D_VOLT=0;E_VOLT=0;DUMMY";
constexpr size_t kPlaceholderLength = 80;  // 0xA0, 76 characters, 0xB0 and two shift bytes

// The 80 bytes that hold a recording's head until GPS time is known.
std::array<uint8_t, kPlaceholderLength> GpsPlaceholder();

// The end block's text for a clock: always 55 characters.
std::string EndText(const stream::GpsClock& clock);

class DataFile : public stream::RecordSink {
 public:
  DataFile(stream::StreamState& state, std::filesystem::path dir);
  ~DataFile() override;
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // Creates "streamdat.bin"; on failure clears SaveStream. A "streamdat.bin" left by an earlier
  // run (a recording whose completion failed) is first moved aside, never truncated; one that
  // another program is writing right now is left alone, and this run is not recorded.
  bool OpenDataFile();
  void TakeStartClock(const platform::LocalTime& now) { startClock_ = now; }
  // Writes the record buffer to the file. Until the recording's head is settled (the first
  // flush point of the plot window) the header stands in front of the stream as it is; at that
  // point the head takes its final form (the header then, and the placeholder when no GPS time
  // is known) and what was written moves behind it.
  void FlushRecordBuffer() override;
  // Writes what was recorded and makes it durable: a crash or a power cut after this loses
  // nothing of it.
  void Sync();
  // A header block from the recorder replaced the header: when it is as long as the one on
  // disk it goes there at once (one of another length is written when the head settles, or at
  // STOP, as the whole file must move then).
  void HeaderReplaced();
  // Completes the file at STOP and gives it its final name. Returns false when a write failed;
  // the file then keeps what was written, under the name it has.
  bool CloseDataFile();
  // Closes and removes a file that never received a byte (STOP before the recorder was found).
  void DiscardEmpty();
  // Takes over a recording cut short (a crash, a kill, a power cut) to complete it as STOP
  // would: the file's header block holds headerRegion characters, the placeholder (if any)
  // stands at placeholderAt, and the recorded stream ends at streamEnd (what follows is cut).
  // The state holds what the stream says, as if it had just been recorded. path: the file's
  // name, which it keeps until it is named.
  bool Adopt(std::FILE* file, const std::filesystem::path& path, int64_t headerRegion,
             int64_t placeholderAt, int64_t streamEnd);

  bool IsOpen() const { return file_ != nullptr; }
  // Something of the stream has been recorded into the open file.
  bool HoldsStream() const { return file_ && (headerRegion_ >= 0 || !s_.RecordBuffer.empty()); }
  // Why writing failed (the run must end), or empty.
  const std::string& Failure() const { return failure_; }
  // Why the last OpenDataFile could not create the file (the run goes on unrecorded), or empty.
  const std::string& OpenFailure() const { return openFailure_; }
  // The completed file's name, once it has one.
  const std::filesystem::path& FinalPath() const { return finalPath_; }
  // Where data sets aside a "streamdat.bin" found at START, if it did.
  const std::filesystem::path& MovedAside() const { return movedAside_; }

 private:
  void Write(const void* bytes, size_t count);
  void WriteHeaderBlock();
  // The header block, and the placeholder once the head is settled and no GPS time is known.
  void WriteHead();
  void SettleHead();
  // Moves the bytes [from, to) of the file to start at dest.
  void MoveBytes(int64_t from, int64_t to, int64_t dest);
  void WriteEndBlock();
  void PatchPlaceholder();
  stream::GpsClock PatchStartTime(const stream::GpsClock& start);
  void RewriteHeader();
  void Fail(const char* what);
  int32_t Rate() const { return s_.SampleRate > 0 ? s_.SampleRate : 1; }

  stream::StreamState& s_;
  std::filesystem::path dir_;
  std::filesystem::path path_;  // the file being written ("streamdat.bin", or an adopted one)
  std::FILE* file_ = nullptr;
  std::string failure_;
  std::string openFailure_;
  platform::LocalTime startClock_;
  int64_t headerRegion_ = -1;      // header length written at the file's head, once written
  bool settled_ = false;           // the head has its final form
  bool unsynced_ = false;          // written since the last Sync
  int64_t placeholderAt_ = -1;     // offset of the placeholder, when one was written
  int64_t streamEnd_ = 0;          // end of the recorded stream, before the end blocks
  stream::GpsClock patchedStart_;  // the back-dated start, after the placeholder was patched
  std::filesystem::path finalPath_;
  std::filesystem::path movedAside_;
};

// True when another program holds the file open for writing its recording.
bool HeldByAnother(const std::filesystem::path& path);

// The name in dir for a file to be called name without replacing one: name itself, or with
// "-1", "-2", ... before its extension.
std::filesystem::path FreeName(const std::filesystem::path& dir, const std::string& name);

}  // namespace kuvo::recording
