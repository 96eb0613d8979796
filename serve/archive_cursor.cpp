// Reading served records back from the archive's day files.
#include "serve/archive_cursor.h"

#include <libmseed.h>

#include <algorithm>
#include <climits>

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

ArchiveCursor::~ArchiveCursor() {
  for (Open& o : open_) std::fclose(o.File);
}

bool ArchiveCursor::Find(const archive::StreamCode& code, archive::Micros start,
                         std::array<char, kRecordBytes>& out) {
  const archive::Micros day = archive::DayStart(start);
  auto o = std::find_if(open_.begin(), open_.end(), [&](const Open& x) { return x.Code == code; });
  if (o != open_.end() && o->Day != day) {
    std::fclose(o->File);
    open_.erase(o);
    o = open_.end();
  }
  if (o == open_.end()) {
    std::FILE* file = std::fopen(archive::SdsArchive::DayFile(root_, code, day).c_str(), "rb");
    if (!file) return false;
    open_.push_back({code, day, file, 0});
    o = open_.end() - 1;
  }
  // On from where the last record was found; records that another input appended out of time
  // order are found from the file's start.
  return Scan(*o, o->At, LONG_MAX, start, out) || Scan(*o, 0, o->At, start, out);
}

bool ArchiveCursor::Scan(Open& o, long from, long to, archive::Micros start,
                         std::array<char, kRecordBytes>& out) {
  long at = from;
  while (at < to && std::fseek(o.File, at, SEEK_SET) == 0 &&
         std::fread(out.data(), 1, out.size(), o.File) == out.size()) {
    archive::Micros recordStart = 0;
    long length = static_cast<long>(kRecordBytes);
    const bool parsed = Parse(out, recordStart, length);
    if (parsed && length == static_cast<long>(kRecordBytes) && recordStart == start) {
      o.At = at + length;
      return true;
    }
    at += std::max(length, 128L);
  }
  return false;
}

}  // namespace kuvo::serve
