// The state file and the journal of served records.
#include "serve/sequence_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace kuvo::serve {
namespace {

namespace fs = std::filesystem;

// On disk: ordinal, start, last (little-endian as the machine writes them) and the stream's
// NET.STA.LOC.CHA name, NUL-padded.
constexpr size_t kNameBytes = 16;
constexpr size_t kEntryBytes = 3 * sizeof(int64_t) + kNameBytes;

void Encode(const JournalEntry& e, char* out) {
  std::memset(out, 0, kEntryBytes);
  std::memcpy(out, &e.Ordinal, 8);
  std::memcpy(out + 8, &e.Start, 8);
  std::memcpy(out + 16, &e.Last, 8);
  const std::string name = e.Code.Name();
  std::memcpy(out + 24, name.data(), std::min(name.size(), kNameBytes));
}

JournalEntry Decode(const char* in) {
  JournalEntry e;
  std::memcpy(&e.Ordinal, in, 8);
  std::memcpy(&e.Start, in + 8, 8);
  std::memcpy(&e.Last, in + 16, 8);
  const std::string name(in + 24, strnlen(in + 24, kNameBytes));
  std::string* parts[] = {&e.Code.Network, &e.Code.Station, &e.Code.Location, &e.Code.Channel};
  size_t from = 0;
  for (std::string* part : parts) {
    const size_t dot = std::min(name.find('.', from), name.size());
    *part = name.substr(from, dot - from);
    from = std::min(dot + 1, name.size());
  }
  return e;
}

bool ReadEntry(int fd, int64_t index, JournalEntry& e) {
  char bytes[kEntryBytes];
  if (::pread(fd, bytes, kEntryBytes, static_cast<off_t>(index * kEntryBytes)) !=
      static_cast<ssize_t>(kEntryBytes))
    return false;
  e = Decode(bytes);
  return true;
}

}  // namespace

SequenceJournal::SequenceJournal(fs::path dir, int64_t entriesPerFile)
    : dir_(std::move(dir)), perFile_(std::max<int64_t>(entriesPerFile, 1)) {}

SequenceJournal::~SequenceJournal() {
  SaveState();
  for (File* f : {&current_, &previous_}) {
    if (f->Fd >= 0) ::close(f->Fd);
  }
}

bool SequenceJournal::OpenFile(const fs::path& path, File& file, bool write, bool* torn) {
  file.Fd = ::open(path.c_str(), (write ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0644);
  if (file.Fd < 0) return false;
  struct stat st {};
  ::fstat(file.Fd, &st);
  // A torn last entry (a power cut) is dropped.
  file.Count = st.st_size / static_cast<off_t>(kEntryBytes);
  if (write && st.st_size % static_cast<off_t>(kEntryBytes) != 0) {
    (void)!::ftruncate(file.Fd, file.Count * static_cast<off_t>(kEntryBytes));
    if (torn) *torn = true;
  }
  JournalEntry first;
  if (file.Count > 0 && ReadEntry(file.Fd, 0, first)) file.First = first.Ordinal;
  return true;
}

std::string SequenceJournal::Open() {
  std::error_code ec;
  fs::create_directories(dir_, ec);
  // The state file: "NEXT <ordinal>".
  int64_t stated = 0;
  std::ifstream state(dir_ / "seedlink.state");
  std::string word;
  if (state >> word >> stated && word == "NEXT" && stated >= 0) next_ = stated;
  saved_ = next_;

  bool torn = false;
  if (!OpenFile(dir_ / "seedlink.journal", current_, true, &torn))
    return "cannot write " + (dir_ / "seedlink.journal").string() + ": " + std::strerror(errno);
  if (!OpenFile(dir_ / "seedlink.journal.1", previous_, false)) previous_ = {};
  // The journal knows the numbers it gave even when the state file is older (a crash).
  // The number of a torn entry may have reached a client: it is not given again.
  next_ = std::max(next_, current_.First + current_.Count + (torn ? 1 : 0));
  // Entries follow each other within a file: a journal that ends before the numbering goes on
  // (the state file was newer, an entry was torn) goes on in a new file after the gap.
  if (current_.Count > 0 && current_.First + current_.Count != next_) Rotate();
  const int64_t after = current_.Count > 0 ? current_.First : next_;
  if (previous_.Count > 0 && previous_.First + previous_.Count > after) {
    ::close(previous_.Fd);
    previous_ = {};
  }
  SaveState();
  return failure_;
}

int64_t SequenceJournal::Oldest() const {
  if (previous_.Count > 0) return previous_.First;
  if (current_.Count > 0) return current_.First;
  return next_;
}

void SequenceJournal::Append(const JournalEntry& entry) {
  if (current_.Fd < 0) {
    ++next_;
    return;
  }
  if (current_.Count >= perFile_) Rotate();
  if (current_.Count == 0) current_.First = next_;
  JournalEntry e = entry;
  e.Ordinal = next_;
  char bytes[kEntryBytes];
  Encode(e, bytes);
  if (::pwrite(current_.Fd, bytes, kEntryBytes, static_cast<off_t>(current_.Count * kEntryBytes)) !=
      static_cast<ssize_t>(kEntryBytes)) {
    Fail("cannot write " + (dir_ / "seedlink.journal").string() + ": " + std::strerror(errno));
  } else {
    ++current_.Count;
  }
  ++next_;
}

void SequenceJournal::Rotate() {
  if (previous_.Fd >= 0) ::close(previous_.Fd);
  std::error_code ec;
  fs::rename(dir_ / "seedlink.journal", dir_ / "seedlink.journal.1", ec);
  previous_ = current_;
  current_ = {};
  if (!OpenFile(dir_ / "seedlink.journal", current_, true))
    Fail("cannot write " + (dir_ / "seedlink.journal").string() + ": " + std::strerror(errno));
}

void SequenceJournal::SaveState() {
  if (next_ == saved_ || dir_.empty()) return;
  // Written beside and renamed over: a reader (or a restart after a power cut) finds the old
  // number or the new one, never half of one.
  const fs::path path = dir_ / "seedlink.state";
  const fs::path temporary = dir_ / "seedlink.state.new";
  const std::string text = "NEXT " + std::to_string(next_) + "\r\n";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) ok = ::fsync(fd) == 0 && ok, ::close(fd);
  if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) {
    saved_ = next_;
  } else {
    Fail("cannot write " + path.string() + ": " + std::strerror(errno));
  }
}

void SequenceJournal::ForEach(const std::function<void(const JournalEntry&)>& each) const {
  std::vector<char> piece(4096 * kEntryBytes);
  for (const File* f : {&previous_, &current_}) {
    for (int64_t at = 0; f->Fd >= 0 && at < f->Count;) {
      const int64_t count = std::min<int64_t>(4096, f->Count - at);
      const ssize_t n = ::pread(f->Fd, piece.data(), static_cast<size_t>(count) * kEntryBytes,
                                static_cast<off_t>(at * kEntryBytes));
      if (n != static_cast<ssize_t>(count * kEntryBytes)) break;
      for (int64_t i = 0; i < count; ++i) each(Decode(piece.data() + i * kEntryBytes));
      at += count;
    }
  }
}

std::optional<JournalEntry> SequenceJournal::Read(int64_t ordinal) const {
  for (const File* f : {&current_, &previous_}) {
    if (f->Fd < 0 || ordinal < f->First || ordinal >= f->First + f->Count) continue;
    JournalEntry e;
    if (ReadEntry(f->Fd, ordinal - f->First, e) && e.Ordinal == ordinal) return e;
  }
  return std::nullopt;
}

void SequenceJournal::Fail(const std::string& text) {
  if (failure_.empty()) failure_ = text;
}

}  // namespace kuvo::serve
