// Filing miniSEED records in an SDS archive or in a folder.
#include "archive/sds_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "archive/sds_compare.h"

namespace kuvo::archive {
namespace {

namespace fs = std::filesystem;

// Conflicts told one by one; the rest are counted.
constexpr size_t kListedConflicts = 20;

std::string Padded(int32_t value, int width) {
  std::string text = std::to_string(value);
  return std::string(text.size() < static_cast<size_t>(width) ? width - text.size() : 0, '0') +
         text;
}

std::string Reason(const char* what, const fs::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

std::string Describe(const IncompleteFile& file) {
  return file.Code.Name() + " not complete: " + file.Reason +
         (file.WrittenUpTo ? "; written up to " + ReadableTime(*file.WrittenUpTo) + " UTC"
                           : std::string("; none of it written"));
}

std::string Describe(const ConflictRun& run, bool counted) {
  return run.Code.Name() + " at " + ReadableTime(run.First) +
         " UTC: the archive holds other values; " +
         (counted ? std::to_string(run.Samples) + (run.Samples == 1 ? " sample" : " samples") +
                        " not written"
                  : std::string("not written from there"));
}

struct SdsArchive::Stream {
  StreamCode Code;
  Micros Day = 0;
  std::unique_ptr<SdsDayFile> File;  // of Day
  RecordBatch Pending;
  std::optional<Micros> UpTo;
  // What the input wrote of the stream (stretches of records that follow each other).
  std::vector<std::pair<Micros, Micros>> Own;
  bool Owns(Micros t) const;
  void Wrote(const RecordBatch& batch);
  // The run of conflicting samples going on, and its place in the report (none: not listed).
  bool InConflict = false;
  Micros ConflictNext = 0;
  std::optional<size_t> ConflictEntry;
  // Records put aside for the day, in an unnamed file beside it: those of an earlier recording
  // that go before what the day file holds, too many for memory. They go in with the rest when
  // the day is done with, so that the day file is written anew once, not once per few MB.
  RecordBatch Aside;
  off_t AsideSize = 0;
  void PutAsideAway() {
    if (Aside.File >= 0) ::close(Aside.File);
    Aside = {};
    AsideSize = 0;
  }
  ~Stream() { PutAsideAway(); }
};

bool SdsArchive::Stream::Owns(Micros t) const {
  auto after = std::upper_bound(Own.begin(), Own.end(), t,
                                [](Micros x, const auto& own) { return x < own.first; });
  return after != Own.begin() && t <= std::prev(after)->second;
}

void SdsArchive::Stream::Wrote(const RecordBatch& batch) {
  // A long input (a station that records for months) keeps a few stretches, not one a record.
  for (const RecordBatch::Entry& e : batch.Records) {
    if (!Own.empty() && e.Start >= Own.back().first &&
        e.Start <= Own.back().second + e.Period * 3 / 2) {
      Own.back().second = std::max(Own.back().second, e.Last);
    } else {
      Own.emplace_back(e.Start, e.Last);
    }
  }
  if (!std::is_sorted(Own.begin(), Own.end())) std::sort(Own.begin(), Own.end());
}

SdsArchive::SdsArchive(fs::path root, size_t waiting) : root_(std::move(root)), waiting_(waiting) {}

SdsArchive::~SdsArchive() {
  EndInput();
}

fs::path SdsArchive::DayFile(const fs::path& root, const StreamCode& code, Micros day) {
  const CalendarTime t = ToCalendar(day);
  const std::string year = Padded(t.Year, 4);
  const std::string name = code.Name() + ".D." + year + "." + Padded(DayOfYear(t), 3);
  return root / year / code.Network / code.Station / (code.Channel + ".D") / name;
}

SdsArchive::Stream& SdsArchive::StreamOf(const StreamCode& code) {
  for (auto& s : streams_) {
    if (s->Code == code) return *s;
  }
  streams_.push_back(std::make_unique<Stream>());
  streams_.back()->Code = code;
  return *streams_.back();
}

void SdsArchive::Record(const StreamCode& code, const RecordSpan& span,
                        std::span<const char> bytes) {
  Stream& s = StreamOf(code);
  if (s.File && s.Day != span.Day) {
    // A stream's records come in time order: the day before is done with (it is opened again
    // should a record of that day still come), so that an input of many days keeps few files.
    Commit(s);
    s.File.reset();
  }
  if (!s.File) {
    s.Day = span.Day;
    s.File = std::make_unique<SdsDayFile>(DayFile(root_, code, span.Day));
  }
  s.Pending.Add(bytes, span);
  if (writeThrough_) {
    Commit(s);
  } else if (s.Pending.Bytes.size() >= waiting_) {
    PutAside(s);
  }
}

void SdsArchive::PutAside(Stream& s) {
  if (s.Aside.File < 0) {
    // The usual case, records after all that the day file holds, go in at once.
    bool after = false;
    if (s.File->Lock().empty()) {
      after = std::all_of(
          s.Pending.Records.begin(), s.Pending.Records.end(),
          [&](const RecordBatch::Entry& e) { return e.Start - e.Period / 2 > s.File->LastHeld(); });
    }
    s.File->Unlock();
    if (after) return Commit(s);
    s.Aside.File =
        ::open(s.File->Path().parent_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (s.Aside.File < 0) return Commit(s);  // a file system without them: merged now
  }
  if (!WriteAll(s.Aside.File, s.Pending.Bytes.data(), s.Pending.Bytes.size(), s.AsideSize)) {
    return Commit(s);  // tried with what is put aside: a full disk is told there
  }
  for (RecordBatch::Entry e : s.Pending.Records) {
    e.Offset += static_cast<size_t>(s.AsideSize);
    s.Aside.Records.push_back(e);
  }
  s.AsideSize += static_cast<off_t>(s.Pending.Bytes.size());
  s.Pending.Clear();
}

void SdsArchive::Commit(Stream& s) {
  if (s.Pending.Empty() && s.Aside.Empty()) return;
  Micros last = std::numeric_limits<Micros>::min();
  for (const RecordBatch* batch : {&s.Pending, &s.Aside}) {
    for (const RecordBatch::Entry& e : batch->Records) last = std::max(last, e.Last);
  }
  const auto own = [&](Micros time) { return s.Owns(time); };
  const auto verdict = [&](Micros time, Micros period, HeldAs held) {
    Verdict(s, time, period, held == HeldAs::kConflict);
  };
  // What the file holds is read under the lock, and what is new goes in before it is let go.
  std::string why = s.File->Lock();
  RecordBatch fresh;
  if (why.empty() && s.Aside.Empty()) {
    fresh = NewRecords(s.Code, std::move(s.Pending), *s.File, own, verdict);
  } else if (why.empty()) {
    // What was put aside, a few MB at a time, and then what waits in memory: what is new of
    // it goes into another unnamed file, and from there into the day file.
    fresh.File = ::open(s.File->Path().parent_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fresh.File < 0) why = Reason("cannot write beside", s.File->Path());
    off_t size = 0;
    const auto sift = [&](RecordBatch& piece) {
      if (!why.empty()) return;
      RecordBatch kept = NewRecords(s.Code, std::move(piece), *s.File, own, verdict);
      piece.Clear();
      if (!WriteAll(fresh.File, kept.Bytes.data(), kept.Bytes.size(), size)) {
        why = Reason("cannot write beside", s.File->Path());
      }
      for (RecordBatch::Entry e : kept.Records) {
        e.Offset += static_cast<size_t>(size);
        fresh.Records.push_back(e);
      }
      size += static_cast<off_t>(kept.Bytes.size());
    };
    RecordBatch piece;
    std::vector<char> scratch;
    for (size_t i = 0; why.empty() && i < s.Aside.Records.size(); ++i) {
      const RecordBatch::Entry& e = s.Aside.Records[i];
      const std::span<const char> bytes = s.Aside.Read(e, scratch);
      if (bytes.empty()) {
        why = Reason("cannot read what waits for", s.File->Path());
        break;
      }
      piece.Add(bytes, e.Start, e.Last, e.Period);
      if (piece.Bytes.size() >= waiting_ || i + 1 == s.Aside.Records.size()) sift(piece);
    }
    if (why.empty()) sift(s.Pending);
  }
  if (why.empty()) why = s.File->Write(fresh, !writeThrough_);
  if (why.empty()) s.Wrote(fresh);
  if (why.empty() && tap_) {
    // The new records as the day file holds them (it numbers them on from its own).
    const std::vector<SdsDayFile::Held>& held = s.File->Records();
    std::vector<char> bytes;
    for (const RecordBatch::Entry& e : fresh.Records) {
      const auto h =
          std::lower_bound(held.begin(), held.end(), e.Start,
                           [](const SdsDayFile::Held& x, Micros t) { return x.Start < t; });
      if (h == held.end() || h->Start != e.Start || !s.File->Read(*h, bytes)) continue;
      const int64_t samples = e.Period > 0 ? (e.Last - e.Start) / e.Period + 1 : 1;
      tap_->Record(s.Code, {e.Start, samples, e.Period, s.Day}, bytes);
    }
  }
  if (fresh.File >= 0) ::close(fresh.File);
  s.PutAsideAway();
  auto& written = report_.Written;
  if (why.empty() && !fresh.Empty() &&
      std::find(written.begin(), written.end(), s.File->Path()) == written.end()) {
    written.push_back(s.File->Path());
  }
  s.File->Unlock();
  s.Pending.Clear();
  if (why.empty()) {
    s.UpTo = std::max(s.UpTo.value_or(last), last);
    return;
  }
  for (const IncompleteFile& i : report_.Incomplete) {
    if (i.File == s.File->Path()) return;  // said once
  }
  report_.Incomplete.push_back({s.Code, s.File->Path(), why, s.UpTo});
}

void SdsArchive::Verdict(Stream& s, Micros time, Micros period, bool conflict) {
  if (!conflict) {
    s.InConflict = false;
    return;
  }
  const bool next =
      s.InConflict && time - s.ConflictNext <= period / 2 && s.ConflictNext - time <= period / 2;
  if (next) {
    if (s.ConflictEntry) ++report_.Conflicts[*s.ConflictEntry].Samples;
  } else if (report_.Conflicts.size() < kListedConflicts) {
    s.ConflictEntry = report_.Conflicts.size();
    report_.Conflicts.push_back({s.Code, time, 1});
  } else {
    s.ConflictEntry.reset();
    ++report_.ConflictsNotListed;
  }
  s.InConflict = true;
  s.ConflictNext = time + period;
}

WriteReport SdsArchive::EndInput() {
  for (auto& s : streams_) {
    if (s->File) Commit(*s);
  }
  streams_.clear();  // closes the day files
  return std::exchange(report_, {});
}

struct FolderOutput::File {
  StreamCode Code;
  fs::path Path;
  int Fd = -1;
  std::vector<char> Waiting;
  Micros WaitingUpTo = 0;
  off_t Size = 0;
  std::optional<Micros> UpTo;
  bool Failed = false;
};

FolderOutput::FolderOutput(fs::path dir, std::string name)
    : dir_(std::move(dir)), name_(std::move(name)) {}

FolderOutput::~FolderOutput() {
  Close();
}

fs::path FolderOutput::FileOf(const StreamCode& code) const {
  return dir_ / (code.Name() + "." + name_ + ".mseed");
}

void FolderOutput::Record(const StreamCode& code, const RecordSpan& span,
                          std::span<const char> bytes) {
  File* f = nullptr;
  for (auto& file : files_) {
    if (file->Code == code) f = file.get();
  }
  if (!f) {
    files_.push_back(std::make_unique<File>());
    f = files_.back().get();
    f->Code = code;
    f->Path = FileOf(code);
    f->Fd = ::open(f->Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (f->Fd < 0) {
      Fail(*f, errno == EEXIST ? f->Path.string() + " is there already: not replaced"
                               : Reason("cannot write", f->Path));
      return;
    }
    report_.Written.push_back(f->Path);
  }
  if (f->Failed) return;  // a file with a hole would hide it
  f->Waiting.insert(f->Waiting.end(), bytes.begin(), bytes.end());
  f->WaitingUpTo = span.Last();
  if (f->Waiting.size() >= (64 << 10)) Flush(*f);
}

void FolderOutput::Flush(File& f) {
  if (f.Failed || f.Waiting.empty()) return;
  if (!WriteAll(f.Fd, f.Waiting.data(), f.Waiting.size(), f.Size)) {
    const std::string why = Reason("cannot write", f.Path);
    if (::ftruncate(f.Fd, f.Size) != 0) {
    }  // the records before stay whole either way
    Fail(f, why);
    return;
  }
  f.Size += static_cast<off_t>(f.Waiting.size());
  f.UpTo = f.WaitingUpTo;
  f.Waiting.clear();
}

void FolderOutput::Fail(File& f, const std::string& reason) {
  f.Failed = true;
  f.Waiting.clear();
  report_.Incomplete.push_back({f.Code, f.Path, reason, f.UpTo});
}

WriteReport FolderOutput::Close() {
  for (auto& f : files_) {
    if (f->Fd < 0) continue;
    Flush(*f);
    if (!f->Failed && ::fsync(f->Fd) != 0) Fail(*f, Reason("cannot write", f->Path));
    if (::close(f->Fd) != 0 && !f->Failed) Fail(*f, Reason("cannot write", f->Path));
    if (f->Size == 0) {
      // Nothing of it could be written: no empty file is left behind.
      ::unlink(f->Path.c_str());
      std::erase(report_.Written, f->Path);
    }
  }
  files_.clear();
  return std::exchange(report_, {});
}

}  // namespace kuvo::archive
