// Reading a stream's records back from the day files.
#include "uplink/archive_reader.h"

#include <fcntl.h>
#include <libmseed.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>

#include "archive/sds_archive.h"
#include "archive/utc_time.h"

namespace kuvo::uplink {
namespace {

constexpr size_t kLongestRecord = 8192;

struct Found {
  archive::Micros Start = 0, Last = 0;
  off_t Length = 0;
};

// The record at `at`, its bytes in `bytes`; none when no whole miniSEED record is there.
std::optional<Found> RecordAt(int fd, off_t at, off_t size, std::vector<char>& bytes) {
  if (at >= size) return std::nullopt;
  bytes.resize(static_cast<size_t>(std::min<off_t>(kLongestRecord, size - at)));
  const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), at);
  if (got < 128) return std::nullopt;
  MSRecord* msr = nullptr;
  const int status = msr_parse(bytes.data(), static_cast<int>(got), &msr, -1, 0, 0);
  std::optional<Found> found;
  if (status == MS_NOERROR && msr && msr->reclen > 0 && msr->reclen <= got) {
    found = Found{msr->starttime, msr_endtime(msr), msr->reclen};
    bytes.resize(static_cast<size_t>(msr->reclen));
  }
  msr_free(&msr);
  return found;
}

// The offset of the first record that begins after `after`, in a file of records of one
// length (the first one's); none when the file is not so.
std::optional<off_t> Search(int fd, off_t size, archive::Micros after, std::vector<char>& bytes) {
  const auto first = RecordAt(fd, 0, size, bytes);
  if (!first || size % first->Length != 0) return std::nullopt;
  const off_t length = first->Length;
  off_t low = 0, high = size / length;  // the answer is in [low, high]
  while (low < high) {
    const off_t mid = low + (high - low) / 2;
    const auto r = RecordAt(fd, mid * length, size, bytes);
    if (!r || r->Length != length) return std::nullopt;
    if (r->Start > after) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low * length;
}

}  // namespace

ArchiveRead ReadArchive(const std::filesystem::path& root, const archive::StreamCode& code,
                        archive::Micros after, archive::Micros before, archive::Micros lastDay,
                        size_t most) {
  ArchiveRead read;
  read.ReadUpTo = after;
  std::vector<char> bytes;
  const archive::Micros last = archive::DayStart(std::min(lastDay, before - 1));
  for (archive::Micros day = archive::DayStart(after + 1); day <= last;
       day += archive::kMicrosPerDay) {
    const int fd =
        ::open(archive::SdsArchive::DayFile(root, code, day).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st {};
      ::fstat(fd, &st);
      const off_t size = st.st_size;
      off_t at = Search(fd, size, after, bytes).value_or(0);
      while (read.Records.size() < most) {
        const auto r = RecordAt(fd, at, size, bytes);
        if (!r) {
          at += 128;  // not a record here: what another writer left; read on past it
          if (at >= size) break;
          continue;
        }
        at += r->Length;
        if (r->Start <= after) continue;
        if (r->Start >= before) break;
        read.Records.push_back({code, r->Start, r->Last, bytes});
        read.ReadUpTo = r->Last;
      }
      ::close(fd);
      if (read.Records.size() >= most) return read;
    }
    read.ReadUpTo = std::max(read.ReadUpTo, std::min(day + archive::kMicrosPerDay - 1, before - 1));
  }
  return read;
}

}  // namespace kuvo::uplink
