// The journal of served records.
#include "serve/sequence_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "archive/channel_codes.h"
#include "serve/served_record.h"

namespace kuvo::serve {
namespace {

namespace fs = std::filesystem;

// On disk: ordinal, start, last (little-endian as the machine writes them) and the stream's
// NET.STA.LOC.CHA name, NUL-padded.
constexpr size_t kNameBytes = 16;
constexpr size_t kEntryBytes = 3 * sizeof(int64_t) + kNameBytes;
constexpr int64_t kPiece = 4096;  // entries read at a time
// No record starts after the year 3000 or spans more than a day (records end at midnight).
constexpr archive::Micros kLatest = 32'503'680'000 * archive::kMicrosPerSecond;

void Encode(const JournalEntry& e, char* out) {
  std::memset(out, 0, kEntryBytes);
  std::memcpy(out, &e.Ordinal, 8);
  std::memcpy(out + 8, &e.Start, 8);
  std::memcpy(out + 16, &e.Last, 8);
  const std::string name = e.Code.Name();
  std::memcpy(out + 24, name.data(), std::min(name.size(), kNameBytes));
}

// The entry, when it is one a server wrote: an ordinal and times a record can have, and a
// stream's SEED codes.
std::optional<JournalEntry> Decode(const char* in) {
  JournalEntry e;
  std::memcpy(&e.Ordinal, in, 8);
  std::memcpy(&e.Start, in + 8, 8);
  std::memcpy(&e.Last, in + 16, 8);
  if (e.Ordinal < 0 || e.Ordinal > kMaxOrdinal || e.Start < 0 || e.Start > kLatest ||
      e.Last < e.Start || e.Last - e.Start > archive::kMicrosPerDay)
    return std::nullopt;
  const std::string_view name(in + 24, strnlen(in + 24, kNameBytes));
  std::string* parts[] = {&e.Code.Network, &e.Code.Station, &e.Code.Location, &e.Code.Channel};
  size_t from = 0;
  for (std::string* part : parts) {
    if (from > name.size()) return std::nullopt;
    const size_t dot = std::min(name.find('.', from), name.size());
    *part = std::string(name.substr(from, dot - from));
    from = dot + 1;
  }
  if (from <= name.size() || !archive::ValidCode(e.Code.Network, 2, false) ||
      !archive::ValidCode(e.Code.Station, 5, false) ||
      !archive::ValidCode(e.Code.Location, 2, true) ||
      !archive::ValidCode(e.Code.Channel, 3, false))
    return std::nullopt;
  return e;
}

std::optional<JournalEntry> ReadEntry(int fd, int64_t index) {
  char bytes[kEntryBytes];
  if (::pread(fd, bytes, kEntryBytes, static_cast<off_t>(index * kEntryBytes)) !=
      static_cast<ssize_t>(kEntryBytes))
    return std::nullopt;
  return Decode(bytes);
}

// How many of the first `count` entries follow each other from the first: read once, in pieces.
int64_t ValidPrefix(int fd, int64_t count) {
  std::vector<char> piece(kPiece * kEntryBytes);
  int64_t first = -1;
  for (int64_t at = 0; at < count;) {
    const int64_t n = std::min(kPiece, count - at);
    if (::pread(fd, piece.data(), static_cast<size_t>(n) * kEntryBytes,
                static_cast<off_t>(at * kEntryBytes)) != static_cast<ssize_t>(n * kEntryBytes))
      return at;
    for (int64_t i = 0; i < n; ++i, ++at) {
      const auto e = Decode(piece.data() + i * kEntryBytes);
      if (!e || (first >= 0 && e->Ordinal != first + at)) return at;
      if (first < 0) first = e->Ordinal;
    }
  }
  return count;
}

}  // namespace

SequenceJournal::SequenceJournal(fs::path dir, int64_t entriesPerFile)
    : dir_(std::move(dir)), perFile_(std::max<int64_t>(entriesPerFile, 1)) {}

SequenceJournal::~SequenceJournal() {
  Drop();
}

std::string SequenceJournal::Path() const {
  return (dir_ / "seedlink.journal").string();
}

std::string SequenceJournal::OpenFile(const fs::path& path, File& file, bool write) {
  file = {};
  file.Fd =
      ::open(path.c_str(),
             (write ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (file.Fd < 0) {
    if (!write && errno == ENOENT) return {};
    return std::string(write ? "cannot write " : "cannot read ") + path.string() + ": " +
           std::strerror(errno);
  }
  struct stat st {};
  if (::fstat(file.Fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(file.Fd);
    file.Fd = -1;
    return path.string() + " is not a file";
  }
  const int64_t whole = st.st_size / static_cast<off_t>(kEntryBytes);
  // Never more than two full files of the largest journal a version kept: whatever a file
  // holds, reading it is bounded.
  const int64_t count = std::min<int64_t>(whole, std::max<int64_t>(perFile_, 1 << 20));
  // A journal as it was written has consecutive numbers from its first entry to its last: then
  // it is taken as it is, without reading it through (an entry in the middle that is not one is
  // found when it is read); otherwise only the entries up to the first that is not one.
  const auto first = count > 0 ? ReadEntry(file.Fd, 0) : std::nullopt;
  const auto last = count > 0 ? ReadEntry(file.Fd, count - 1) : std::nullopt;
  const int64_t valid = first && last && last->Ordinal == first->Ordinal + count - 1
                            ? count
                            : ValidPrefix(file.Fd, count);
  file.First = valid > 0 ? first->Ordinal : 0;
  file.Count = valid;
  if (write) {
    // A torn last entry (a power cut) is dropped; so are entries that are not ones, so that
    // the journal goes on after its last good entry.
    if (st.st_size != valid * static_cast<off_t>(kEntryBytes)) {
      torn_ = valid == whole && st.st_size % static_cast<off_t>(kEntryBytes) != 0;
      (void)!::ftruncate(file.Fd, valid * static_cast<off_t>(kEntryBytes));
    }
    // The whole file's room taken now (where the file system can): appends then need none.
    (void)!::fallocate(file.Fd, FALLOC_FL_KEEP_SIZE, 0,
                       static_cast<off_t>(perFile_ * static_cast<int64_t>(kEntryBytes)));
  }
  if (valid == whole) return {};
  return path.string() + ": " + std::to_string(whole - valid) + " of its " + std::to_string(whole) +
         " entries are no records served here: left out";
}

std::string SequenceJournal::Open(bool write) {
  std::error_code ec;
  if (write) fs::create_directories(dir_, ec);
  std::string notes;
  const auto note = [&](const std::string& text) {
    if (!text.empty()) notes += (notes.empty() ? "" : "; ") + text;
  };
  const std::string why = OpenFile(dir_ / "seedlink.journal", current_, write);
  if (!write) {
    note(why);
    failed_ = true;
    ticksFailed_ = -1;
  } else if (current_.Fd < 0) {
    note(why + ": clients resume only from the records in memory");
    Fail(why);
    failure_.clear();
    failureSaid_ = true;
  } else {
    note(why);
  }
  note(OpenFile(dir_ / "seedlink.journal.1", previous_, false));
  // The previous file ends before the current one begins, or it is not the previous one.
  if (previous_.Count > 0 && current_.Count > 0 &&
      previous_.First + previous_.Count > current_.First) {
    ::close(previous_.Fd);
    previous_ = {};
  }
  return notes;
}

int64_t SequenceJournal::End() const {
  int64_t end = 0;
  for (const File* f : {&previous_, &current_}) {
    if (f->Count > 0) end = std::max(end, f->First + f->Count);
  }
  // The number of a torn entry may have reached a client.
  return end + (torn_ && current_.Count > 0 ? 1 : 0);
}

void SequenceJournal::ContinueAt(int64_t next) {
  torn_ = false;
  if (current_.Fd < 0) return;
  if (current_.Count > 0 && current_.First + current_.Count != next) Rotate();
  if (current_.Count == 0) current_.First = next;
}

void SequenceJournal::Drop() {
  for (File* f : {&current_, &previous_}) {
    if (f->Fd >= 0) ::close(f->Fd);
    *f = {};
  }
  failed_ = true;
  ticksFailed_ = -1;  // for good
}

int64_t SequenceJournal::Oldest() const {
  if (previous_.Count > 0) return previous_.First;
  if (current_.Count > 0) return current_.First;
  return -1;
}

void SequenceJournal::Append(const JournalEntry& entry) {
  if (failed_ || current_.Fd < 0) return;
  // Entries of a file follow each other: after numbers not noted, a new file.
  if (current_.Count > 0 &&
      (current_.Count >= perFile_ || entry.Ordinal != current_.First + current_.Count)) {
    Rotate();
    if (failed_) return;
  }
  if (current_.Count == 0) current_.First = entry.Ordinal;
  char bytes[kEntryBytes];
  Encode(entry, bytes);
  if (::pwrite(current_.Fd, bytes, kEntryBytes,
               static_cast<off_t>(current_.Count * static_cast<int64_t>(kEntryBytes))) !=
      static_cast<ssize_t>(kEntryBytes)) {
    Fail("cannot write " + Path() + ": " + std::strerror(errno));
    return;
  }
  ++current_.Count;
  if (failureSaid_) failureSaid_ = false, recovered_ = true;
}

void SequenceJournal::Rotate() {
  std::error_code ec;
  fs::rename(dir_ / "seedlink.journal", dir_ / "seedlink.journal.1", ec);
  if (ec) {
    Fail("cannot write " + (dir_ / "seedlink.journal.1").string() + ": " + ec.message());
    return;
  }
  if (previous_.Fd >= 0) ::close(previous_.Fd);
  previous_ = current_;
  // The name is free now: what is found there is some other program's, and is replaced.
  fs::remove(dir_ / "seedlink.journal", ec);
  const std::string why = OpenFile(dir_ / "seedlink.journal", current_, true);
  if (current_.Fd < 0) Fail(why);
}

void SequenceJournal::Fail(const std::string& text) {
  failed_ = true;
  ticksFailed_ = 0;
  if (!failureSaid_ && failure_.empty()) failure_ = text;
}

std::string SequenceJournal::Tick() {
  std::string say;
  if (!failure_.empty()) {
    say = failure_ + ": clients resume only from the records in memory until it can be written";
    failure_.clear();
    failureSaid_ = true;
  } else if (recovered_) {
    say = Path() + " written again";
    recovered_ = false;
  }
  // Tried again once a minute: a disk that had no room may have some now.
  if (failed_ && ticksFailed_ >= 0 && ++ticksFailed_ >= 60) {
    failed_ = false;
    if (current_.Fd < 0) {
      const std::string why = OpenFile(dir_ / "seedlink.journal", current_, true);
      if (current_.Fd < 0) Fail(why);
    }
  }
  return say;
}

int64_t SequenceJournal::ForEach(int64_t from, int64_t most,
                                 const std::function<void(const JournalEntry&)>& each) const {
  const int64_t to = from + std::min(most, kMaxOrdinal);
  std::vector<char> piece;
  for (const File* f : {&previous_, &current_}) {
    const int64_t begin = std::max(from, f->First), end = std::min(to, f->First + f->Count);
    if (f->Fd < 0 || begin >= end) continue;
    piece.resize(kPiece * kEntryBytes);
    for (int64_t at = begin; at < end;) {
      const int64_t n = std::min(kPiece, end - at);
      const ssize_t got = ::pread(f->Fd, piece.data(), static_cast<size_t>(n) * kEntryBytes,
                                  static_cast<off_t>((at - f->First) * kEntryBytes));
      if (got != static_cast<ssize_t>(n * kEntryBytes)) break;
      for (int64_t i = 0; i < n; ++i) {
        const auto e = Decode(piece.data() + i * kEntryBytes);
        if (e && e->Ordinal == at + i) each(*e);
      }
      at += n;
    }
  }
  return std::max(from, std::min(to, End()));
}

std::optional<JournalEntry> SequenceJournal::Read(int64_t ordinal) const {
  for (const File* f : {&current_, &previous_}) {
    if (f->Fd < 0 || ordinal < f->First || ordinal >= f->First + f->Count) continue;
    const auto e = ReadEntry(f->Fd, ordinal - f->First);
    if (e && e->Ordinal == ordinal) return e;
  }
  return std::nullopt;
}

}  // namespace kuvo::serve
