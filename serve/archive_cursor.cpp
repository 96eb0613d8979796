// Reading served records back from the archive's day files.
#include "serve/archive_cursor.h"

#include <fcntl.h>
#include <libmseed.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "archive/sds_archive.h"

namespace kuvo::serve {
namespace {

// The start of a record and its length, from its header; false when it is not miniSEED.
bool Parse(std::array<char, kRecordBytes>& bytes, archive::Micros& start, long& length) {
  MSRecord* msr = nullptr;
  const int status = msr_parse(bytes.data(), static_cast<int>(bytes.size()), &msr, -1, 0, 0);
  const bool ok = status == MS_NOERROR && msr != nullptr;
  if (ok) {
    start = msr->starttime;
    length = msr->reclen;
  } else if (status > 0 && msr == nullptr) {
    // A longer record (another input's): its length is what msr_parse says is missing.
    length = static_cast<long>(bytes.size()) + status;
  }
  msr_free(&msr);
  return ok;
}

}  // namespace

bool ArchiveCursor::Find(const archive::StreamCode& code, archive::Micros start,
                         std::array<char, kRecordBytes>& out) {
  const archive::Micros day = archive::DayStart(start);
  auto p =
      std::find_if(places_.begin(), places_.end(), [&](const Place& x) { return x.Code == code; });
  if (p == places_.end()) p = places_.insert(places_.end(), Place{code, day, 0});
  if (p->Day != day) *p = Place{code, day, 0};
  const int fd =
      ::open(archive::SdsArchive::DayFile(root_, code, day).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // On from where the last record was found; records that another input put in out of time
  // order are found from the file's start.
  const bool found = Scan(fd, *p, p->At, std::numeric_limits<off_t>::max(), start, out) ||
                     Scan(fd, *p, 0, p->At, start, out);
  ::close(fd);
  return found;
}

bool ArchiveCursor::Scan(int fd, Place& p, off_t from, off_t to, archive::Micros start,
                         std::array<char, kRecordBytes>& out) {
  for (off_t at = from; at < to;) {
    if (::pread(fd, out.data(), out.size(), at) != static_cast<ssize_t>(out.size())) break;
    archive::Micros recordStart = 0;
    long length = static_cast<long>(kRecordBytes);
    const bool parsed = Parse(out, recordStart, length);
    if (parsed && length == static_cast<long>(kRecordBytes) && recordStart == start) {
      p.At = at + length;
      return true;
    }
    at += std::max(length, 128L);
  }
  return false;
}

}  // namespace kuvo::serve
