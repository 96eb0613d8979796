// Writing and completing the KUVO data file.
#include "recording/data_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "stream/gps_time.h"
#include "stream/stream_reader.h"

namespace kuvo::recording {
namespace {

using stream::GpsClock;

constexpr size_t kCopyChunk = 1 << 20;

bool IsDataLead(uint8_t b) {
  return b == stream::kDataLead || b == stream::kSecondMarkLead || b == stream::kDataLeadAlt;
}

GpsClock ClockOf(const platform::LocalTime& t) {
  auto two = [](int32_t v) { return stream::TwoDigits(std::to_string(v % 100)); };
  return {"", "", two(t.Year), two(t.Month), two(t.Day), two(t.Hour), two(t.Minute), two(t.Second)};
}

// Overwrites the eight characters behind the last occurrence of key, where there are eight.
void PutBehind(std::string& text, std::string_view key, const std::string& value) {
  size_t at = text.rfind(key);
  if (at == std::string::npos || at + key.size() + value.size() > text.size()) return;
  text.replace(at + key.size(), value.size(), value);
}

}  // namespace

std::array<uint8_t, kPlaceholderLength> GpsPlaceholder() {
  std::array<uint8_t, kPlaceholderLength> bytes{};
  bytes[0] = stream::kGpsLead;
  std::copy(stream::kGpsTemplateText.begin(), stream::kGpsTemplateText.end(), bytes.begin() + 1);
  bytes[77] = stream::kShiftLead;
  return bytes;  // the two shift bytes stay 0
}

std::string EndText(const GpsClock& clock) {
  std::string text(kEndTextTemplate);
  text.replace(7, 2, stream::TwoDigits(clock.Hour));
  text.replace(10, 2, stream::TwoDigits(clock.Minute));
  text.replace(13, 2, stream::TwoDigits(clock.Second));
  text.replace(23, 2, stream::TwoDigits(clock.Year));
  text.replace(26, 2, stream::TwoDigits(clock.Month));
  text.replace(29, 2, stream::TwoDigits(clock.Day));
  return text;
}

DataFile::DataFile(stream::StreamState& state, std::filesystem::path dir)
    : s_(state), dir_(std::move(dir)) {}

DataFile::~DataFile() {
  if (file_) std::fclose(file_);
}

std::filesystem::path FreeName(const std::filesystem::path& dir, const std::string& name) {
  std::filesystem::path path = dir / name;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return path;
  const std::filesystem::path plain(name);
  for (int n = 1;; ++n) {
    path = dir / (plain.stem().string() + "-" + std::to_string(n) + plain.extension().string());
    if (!std::filesystem::exists(path, ec)) return path;
  }
}

bool HeldByAnother(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

bool DataFile::OpenDataFile() {
  failure_.clear();
  openFailure_.clear();
  finalPath_.clear();
  movedAside_.clear();
  headerRegion_ = -1;
  placeholderAt_ = -1;
  settled_ = false;
  unsynced_ = false;
  // Every recording forms its own name; one left from an earlier run must never be reused.
  s_.TargetName.clear();

  const std::filesystem::path path = dir_ / kStreamFileName;
  path_ = path;
  auto refuse = [&](const std::string& why) {
    openFailure_ = why;
    s_.SaveStream = false;
    return false;
  };
  // Another program recording into this folder keeps its file; this run is not recorded.
  if (HeldByAnother(path))
    return refuse(path.filename().string() + " is being written by another program");
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) > 0) {
    movedAside_ = FreeName(dir_, std::string(kStreamFileName));
    std::filesystem::rename(path, movedAside_, ec);
    if (ec) movedAside_.clear();
  }
  // Locked for as long as it is written, so that no other program takes it for a leftover.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    return refuse("Creating " + path.filename().string() + ": " + std::strerror(error));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return refuse(path.filename().string() + " is being written by another program");
  }
  if (::ftruncate(fd, 0) != 0 || !(file_ = ::fdopen(fd, "w+b"))) {
    const int error = errno;
    ::close(fd);
    return refuse("Creating " + path.filename().string() + ": " + std::strerror(error));
  }
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  return true;
}

bool DataFile::Adopt(std::FILE* file, const std::filesystem::path& path, int64_t headerRegion,
                     int64_t placeholderAt, int64_t streamEnd) {
  failure_.clear();
  path_ = path;
  finalPath_.clear();
  file_ = file;
  headerRegion_ = headerRegion;
  placeholderAt_ = placeholderAt;
  settled_ = true;
  s_.TargetName.clear();
  s_.RecordBuffer.clear();
  if (std::fflush(file_) != 0 || ::ftruncate(fileno(file_), streamEnd) != 0 ||
      fseeko(file_, 0, SEEK_END) != 0) {
    Fail("Cutting the data file");
    return false;
  }
  return true;
}

void DataFile::Fail(const char* what) {
  if (failure_.empty()) failure_ = std::string(what) + ": " + std::strerror(errno);
  // What reached the disk stays there; recording stops for the rest of the run.
  std::fclose(file_);
  file_ = nullptr;
  s_.SaveStream = false;
  s_.RecordBuffer.clear();
}

void DataFile::Write(const void* bytes, size_t count) {
  if (!file_ || count == 0) return;
  unsynced_ = true;
  if (std::fwrite(bytes, 1, count, file_) != count) Fail("Writing the data file");
}

void DataFile::WriteHeaderBlock() {
  const uint8_t lead = stream::kHeaderLead;
  Write(&lead, 1);
  Write(s_.HeaderBytes.data(), s_.HeaderBytes.size());
  headerRegion_ = s_.HeaderLength();
}

void DataFile::WriteHead() {
  WriteHeaderBlock();
  if (settled_ && s_.PlaceholderWritten) {
    placeholderAt_ = 1 + headerRegion_;
    auto placeholder = GpsPlaceholder();
    Write(placeholder.data(), placeholder.size());
  }
}

void DataFile::FlushRecordBuffer() {
  if (!file_) return;
  if (headerRegion_ < 0) {
    settled_ = !s_.HeaderPending;
    WriteHead();
  } else if (!settled_ && !s_.HeaderPending) {
    SettleHead();
  }
  Write(s_.RecordBuffer.data(), s_.RecordBuffer.size());
  s_.RecordBuffer.clear();
}

void DataFile::SettleHead() {
  // What was written so far stands behind the header as it was then; the head now takes its
  // final form, and those bytes (one plot window at most) move behind it.
  settled_ = true;
  const int64_t from = 1 + headerRegion_;
  const int64_t dest =
      1 + s_.HeaderLength() + (s_.PlaceholderWritten ? int64_t{kPlaceholderLength} : 0);
  if (std::fflush(file_) != 0 || fseeko(file_, 0, SEEK_END) != 0)
    return Fail("Writing the data file");
  const int64_t end = ftello(file_);
  if (dest != from) {
    MoveBytes(from, end, dest);
    if (!file_) return;
    if (dest < from &&
        (std::fflush(file_) != 0 || ::ftruncate(fileno(file_), end - (from - dest)) != 0)) {
      return Fail("Writing the data file");
    }
  }
  if (fseeko(file_, 0, SEEK_SET) != 0) return Fail("Writing the data file");
  WriteHead();
  if (file_ && fseeko(file_, 0, SEEK_END) != 0) Fail("Writing the data file");
}

void DataFile::HeaderReplaced() {
  if (!file_ || headerRegion_ != s_.HeaderLength()) return;
  const int64_t at = ftello(file_);
  if (fseeko(file_, 0, SEEK_SET) != 0) return Fail("Writing the data file");
  WriteHeaderBlock();
  if (file_ && fseeko(file_, at, SEEK_SET) != 0) Fail("Writing the data file");
}

void DataFile::MoveBytes(int64_t from, int64_t to, int64_t dest) {
  // Towards the end, the last chunk first; towards the start, the first: no byte is overwritten
  // before it has been read.
  std::vector<uint8_t> chunk(kCopyChunk);
  const bool forward = dest > from;
  for (int64_t done = 0; done < to - from && file_;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(chunk.size(), to - from - done));
    const int64_t at = forward ? to - done - static_cast<int64_t>(n) : from + done;
    if (fseeko(file_, at, SEEK_SET) != 0 || std::fread(chunk.data(), 1, n, file_) != n) {
      return Fail("Reading the data file");
    }
    if (fseeko(file_, at + (dest - from), SEEK_SET) != 0) return Fail("Writing the data file");
    Write(chunk.data(), n);
    done += static_cast<int64_t>(n);
  }
}

void DataFile::Sync() {
  if (!file_ || (headerRegion_ < 0 && s_.RecordBuffer.empty())) return;
  FlushRecordBuffer();
  if (!file_ || !unsynced_) return;
  unsynced_ = false;
  if (std::fflush(file_) != 0 || fdatasync(fileno(file_)) != 0) Fail("Writing the data file");
}

void DataFile::WriteEndBlock() {
  GpsClock clock = s_.Clock();
  std::string text = s_.GpsText;
  const int32_t n = -(s_.BlocksSinceGps / Rate());
  if (n <= -2) stream::ShiftGpsText(text, clock, n);
  const uint8_t lead = stream::kEndTimeLead;
  Write(&lead, 1);
  const std::string end = EndText(clock);
  Write(end.data(), end.size());
}

void DataFile::PatchPlaceholder() {
  GpsClock clock = s_.FirstGpsTime;
  std::string text = s_.FirstGpsText;
  stream::ShiftGpsText(text, clock, s_.BlocksBeforeFirstGps / Rate());
  patchedStart_ = clock;

  // The GPS pair goes behind the first data blocks of the recording, as many as were counted
  // into the partial first second. Other blocks among them move along, and a recording that
  // ends sooner moves whole: every byte stays, and the pair lands on a block boundary.
  const int64_t from = placeholderAt_ + static_cast<int64_t>(kPlaceholderLength);
  const int64_t streamEnd = streamEnd_;
  const int32_t blocks = s_.BlocksBeforeFirstGps % Rate() + 1;
  std::vector<uint8_t> chunk(kCopyChunk);
  int64_t end = streamEnd;
  int32_t seen = 0;
  for (int64_t pos = from; pos < streamEnd && end == streamEnd;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(chunk.size(), streamEnd - pos));
    if (fseeko(file_, pos, SEEK_SET) != 0 || std::fread(chunk.data(), 1, n, file_) != n) {
      return Fail("Reading the data file");
    }
    for (size_t i = 0; i < n; ++i) {
      if (!stream::IsLead(chunk[i])) continue;
      if (seen == blocks) {
        end = pos + static_cast<int64_t>(i);
        break;
      }
      if (IsDataLead(chunk[i])) ++seen;
    }
    pos += static_cast<int64_t>(n);
  }
  // Move the bytes back over the placeholder, front to back, then write the pair behind them.
  for (int64_t pos = from; pos < end;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(chunk.size(), end - pos));
    if (fseeko(file_, pos, SEEK_SET) != 0 || std::fread(chunk.data(), 1, n, file_) != n) {
      return Fail("Reading the data file");
    }
    if (fseeko(file_, pos - static_cast<int64_t>(kPlaceholderLength), SEEK_SET) != 0) {
      return Fail("Writing the data file");
    }
    Write(chunk.data(), n);
    if (!file_) return;
    pos += static_cast<int64_t>(n);
  }
  std::vector<uint8_t> pair{stream::kGpsLead};
  pair.insert(pair.end(), text.begin(), text.end());
  pair.push_back(stream::kShiftLead);
  pair.insert(pair.end(), s_.SavedShift.begin(), s_.SavedShift.end());
  if (fseeko(file_, end - static_cast<int64_t>(kPlaceholderLength), SEEK_SET) != 0) {
    return Fail("Writing the data file");
  }
  Write(pair.data(), pair.size());
}

GpsClock DataFile::PatchStartTime(const GpsClock& start) {
  PutBehind(s_.HeaderBytes, "S_TIME=",
            stream::TwoDigits(start.Hour) + ":" + stream::TwoDigits(start.Minute) + ":" +
                stream::TwoDigits(start.Second));
  PutBehind(s_.HeaderBytes, "S_DATE=",
            stream::TwoDigits(start.Year) + "/" + stream::TwoDigits(start.Month) + "/" +
                stream::TwoDigits(start.Day));
  return start;
}

void DataFile::RewriteHeader() {
  if (s_.HeaderLength() == headerRegion_) {
    if (fseeko(file_, 0, SEEK_SET) != 0) return Fail("Writing the data file");
    WriteHeaderBlock();
    return;
  }
  // The header changed its length after it was first written (a header block from the recorder
  // came later): the file is written again with the final header in front of the stream.
  const std::filesystem::path& path = path_;
  const std::filesystem::path fresh = dir_ / "streamdat.new";
  std::FILE* old = file_;
  if (std::fflush(old) != 0 || fseeko(old, 1 + headerRegion_, SEEK_SET) != 0) {
    return Fail("Writing the data file");
  }
  file_ = std::fopen(fresh.c_str(), "w+b");
  if (!file_) {
    file_ = old;
    return Fail("Creating the data file");
  }
  WriteHeaderBlock();
  std::vector<uint8_t> chunk(kCopyChunk);
  size_t n;
  while (file_ && (n = std::fread(chunk.data(), 1, chunk.size(), old)) > 0) Write(chunk.data(), n);
  const bool readFailed = std::ferror(old) != 0;
  std::fclose(old);
  if (!file_) return;
  if (readFailed) return Fail("Reading the data file");
  std::error_code ec;
  std::filesystem::rename(fresh, path, ec);
  if (ec) {
    errno = ec.value();
    Fail("Replacing the data file");
  }
}

bool DataFile::CloseDataFile() {
  if (!file_) return failure_.empty();
  FlushRecordBuffer();
  if (file_) streamEnd_ = ftello(file_);
  if (s_.GpsTimeSeen && file_) WriteEndBlock();
  const uint8_t end = stream::kEndOfFileLead;
  Write(&end, 1);
  if (s_.PlaceholderToPatch && placeholderAt_ >= 0 && file_) PatchPlaceholder();

  // The start time: the PC clock without GPS time in this file, else its first GPS time, moved
  // back to the head of the recording when the placeholder was patched.
  const GpsClock start = s_.FirstGpsPending      ? ClockOf(startClock_)
                         : s_.PlaceholderToPatch ? patchedStart_
                                                 : s_.FirstGpsTime;
  if (s_.NoRecorderHeader) {
    PatchStartTime(start);
    s_.TargetName = stream::FormatTargetName(start, s_.DeviceNo);
  } else if (s_.TargetName.empty()) {
    // The recorder's header came after the first time message, so no name was formed then.
    s_.TargetName = stream::FormatTargetName(start, s_.DeviceNo);
  }
  if (file_) RewriteHeader();
  if (!file_) return false;
  if (std::fclose(file_) != 0) {
    file_ = nullptr;
    if (failure_.empty()) failure_ = std::string("Closing the data file: ") + std::strerror(errno);
    return false;
  }
  file_ = nullptr;

  const std::filesystem::path target = FreeName(dir_, s_.TargetName);
  std::error_code ec;
  std::filesystem::rename(path_, target, ec);
  if (ec) {
    failure_ = "Naming the data file " + target.filename().string() + ": " + ec.message();
    return false;
  }
  finalPath_ = target;
  return true;
}

void DataFile::DiscardEmpty() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  std::error_code ec;
  const std::filesystem::path path = dir_ / kStreamFileName;
  if (std::filesystem::file_size(path, ec) == 0) std::filesystem::remove(path, ec);
}

}  // namespace kuvo::recording
