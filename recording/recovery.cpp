// Completing a recording that a crash left unfinished: its stream is decoded again, as the run
// decoded it, and the data file's own STOP sequence completes it.
#include "recording/recovery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "recording/data_file.h"
#include "recording/recording_header.h"
#include "stream/block_decoder.h"
#include "stream/received_header.h"
#include "stream/stream_reader.h"

namespace kuvo::recording {
namespace {

namespace fs = std::filesystem;

constexpr size_t kChunk = 1 << 20;

// Decoding only: nothing is drawn, no copy of the stream is made, and the samples of the plain
// runs of data blocks are not needed (the counters and the GPS fields are).
struct ReplayEvents : stream::StreamEvents, stream::BlockRunSink {
  void SecondComplete() override {}
  void DataBlocks(const int32_t* /*samples*/, int32_t /*blocks*/) override {}
};

// The bytes that follow a lead byte in a whole block, or nothing when the length is unknown.
std::optional<int64_t> BlockLength(uint8_t lead, int32_t channels) {
  switch (lead) {
    case stream::kDataLead:
    case stream::kSecondMarkLead:
    case stream::kDataLeadAlt:
      return int64_t{stream::kBytesPerChannel} * channels;
    case stream::kGpsLead:
      return int64_t{stream::kGpsRecordedLength};
    case stream::kShiftLead:
      return 2;
    default:
      return std::nullopt;
  }
}

bool ReadAt(std::FILE* f, int64_t at, std::vector<uint8_t>& into, size_t n) {
  into.resize(n);
  return fseeko(f, at, SEEK_SET) == 0 && std::fread(into.data(), 1, n, f) == n;
}

// Where the recorded stream of a file [start, end) really ends: a completion that was under
// way is taken off, and so is a last block that the crash cut short.
int64_t StreamEnd(std::FILE* f, int64_t start, int64_t end, int32_t channels) {
  std::vector<uint8_t> tail;
  const size_t look = static_cast<size_t>(std::min<int64_t>(end - start, 1024));
  if (!ReadAt(f, end - static_cast<int64_t>(look), tail, look)) return start;
  const int64_t base = end - static_cast<int64_t>(look);
  // An end marker, behind its end-time block when that is there.
  if (!tail.empty() && tail.back() == stream::kEndOfFileLead) {
    const size_t endBlock = 1 + kEndTextTemplate.size() + 1;
    if (tail.size() >= endBlock && tail[tail.size() - endBlock] == stream::kEndTimeLead) {
      return end - static_cast<int64_t>(endBlock);
    }
    return end - 1;
  }
  for (size_t i = tail.size(); i-- > 0;) {
    if (!stream::IsLead(tail[i])) continue;
    const std::optional<int64_t> length = BlockLength(tail[i], channels);
    const int64_t lead = base + static_cast<int64_t>(i);
    if (!length) return end;
    const int64_t have = end - lead - 1;
    if (have < *length) return lead;
    return std::min(end, lead + 1 + *length);
  }
  return end;
}

// The PC clock when the recording began, as far as the file tells it: its last change less
// the time its blocks took.
platform::LocalTime StartClockOf(int fd, int64_t blocks, int32_t rate) {
  struct stat st {};
  ::fstat(fd, &st);
  const time_t start = st.st_mtim.tv_sec - static_cast<time_t>(blocks / std::max(rate, 1));
  std::tm t{};
  ::localtime_r(&start, &t);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

Recovery Recover(const fs::path& dir, const fs::path& path) {
  Recovery result;
  result.Leftover = path;
  const bool setAside = path.filename() != kStreamFileName;
  std::error_code ec;
  if (!fs::exists(path, ec)) return result;
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    result.What = Recovery::Kind::kFailed;
    result.Reason =
        std::string("Opening ") + path.filename().string() + ": " + std::strerror(errno);
    return result;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    result.What = Recovery::Kind::kInUse;
    return result;
  }
  std::FILE* f = ::fdopen(fd, "r+b");
  if (!f) {
    ::close(fd);
    result.What = Recovery::Kind::kFailed;
    result.Reason =
        std::string("Opening ") + path.filename().string() + ": " + std::strerror(errno);
    return result;
  }
  fseeko(f, 0, SEEK_END);
  const int64_t size = ftello(f);
  if (size <= 0) {
    std::fclose(f);
    fs::remove(path, ec);  // an empty file holds nothing to keep
    return result;
  }

  // The header block: from the first byte to the next lead byte.
  std::vector<uint8_t> head;
  const size_t headSize =
      static_cast<size_t>(std::min<int64_t>(size, 1 + stream::kMaxReceivedHeader + 1));
  ReadAt(f, 0, head, headSize);
  const auto headerEnd = std::find_if(head.begin() + 1, head.end(), stream::IsLead);
  if (head.empty() || head[0] != stream::kHeaderLead ||
      (headerEnd == head.end() && size > static_cast<int64_t>(headSize))) {
    std::fclose(f);
    if (setAside) return Recovery{};  // set aside as no recording already
    result.What = Recovery::Kind::kSetAside;
    result.Final = FreeName(dir, std::string(kStreamFileName));
    fs::rename(path, result.Final, ec);
    if (ec) {
      result.What = Recovery::Kind::kFailed;
      result.Reason = "Setting " + path.filename().string() + " aside: " + ec.message();
    }
    return result;
  }

  // The run's parameters and kind of header, as the run had them.
  stream::StreamState s(stream::kMonitorCapacity);
  s.HeaderBytes.assign(head.begin() + 1, headerEnd);
  const int64_t headerRegion = s.HeaderLength();
  stream::ParseReceivedHeader(s);
  s.NoRecorderHeader = s.HeaderBytes.starts_with(HeaderPrefix);
  s.ResetForRun();
  s.SaveStream = true;
  s.HeaderPending = false;
  s.PlotSeconds = 1 << 30;  // no flush point: the file's layout is settled already

  int64_t start = 1 + headerRegion;
  int64_t placeholderAt = -1;
  std::vector<uint8_t> bytes;
  const auto placeholder = GpsPlaceholder();
  if (ReadAt(f, start, bytes, placeholder.size()) &&
      std::equal(bytes.begin(), bytes.end(), placeholder.begin())) {
    placeholderAt = start;
    start += static_cast<int64_t>(placeholder.size());
    s.PlaceholderWritten = true;
  }
  const int64_t end = start < size ? StreamEnd(f, start, size, s.ChannelCount) : size;

  stream::RunLists lists;
  stream::BlockDecoder decoder(s, lists);
  ReplayEvents events;
  stream::StreamReader reader(s, decoder, events);
  reader.KeepRecord(false);
  reader.TakeRuns(&events);
  reader.Begin();
  for (int64_t at = start; at < end;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(kChunk, end - at));
    if (!ReadAt(f, at, bytes, n)) break;
    reader.Feed(bytes);
    at += static_cast<int64_t>(n);
  }
  reader.Stop();

  DataFile file(s, dir);
  file.TakeStartClock(StartClockOf(fd, int64_t{s.GoodBlocks} + s.BadBlocks, s.SampleRate));
  if (file.Adopt(f, path, headerRegion, placeholderAt, std::max(end, start)) &&
      file.CloseDataFile()) {
    result.What = Recovery::Kind::kRecovered;
    result.Final = file.FinalPath();
  } else {
    result.What = Recovery::Kind::kFailed;
    result.Reason = file.Failure();
  }
  return result;
}

}  // namespace

Recovery RecoverLeftover(const fs::path& dir) {
  return Recover(dir, dir / kStreamFileName);
}

std::vector<Recovery> RecoverSetAside(const fs::path& dir) {
  const fs::path plain(kStreamFileName);
  const std::string stem = plain.stem().string() + "-", extension = plain.extension().string();
  std::vector<fs::path> found;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() <= stem.size() + extension.size() || !name.starts_with(stem) ||
        !name.ends_with(extension) || !e.is_regular_file(ec)) {
      continue;
    }
    const std::string number =
        name.substr(stem.size(), name.size() - stem.size() - extension.size());
    if (number.find_first_not_of("0123456789") == std::string::npos) found.push_back(e.path());
  }
  std::sort(found.begin(), found.end());
  std::vector<Recovery> results;
  for (const fs::path& path : found) {
    Recovery r = Recover(dir, path);
    if (r.What != Recovery::Kind::kNothing) results.push_back(std::move(r));
  }
  return results;
}

}  // namespace kuvo::recording
