// A locked SDS day file: its index, and records appended or merged in.
#include "archive/sds_day_file.h"

#include <fcntl.h>
#include <libmseed.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace kuvo::archive {
namespace {

namespace fs = std::filesystem;

std::string Reason(const char* what, const fs::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

// SEED numbers a file's records 1 to 999999, then 1 again.
int32_t NextSequence(int32_t n) {
  return n >= 999'999 || n < 0 ? 1 : n + 1;
}
int32_t SequenceOf(const char* record) {
  int32_t n = 0;
  for (int i = 0; i < 6; ++i) {
    const char c = record[i];
    if (c == ' ') continue;  // some writers pad with blanks
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}
void SetSequence(char* record, int32_t n) {
  for (int i = 5; i >= 0; --i, n /= 10) record[i] = static_cast<char>('0' + n % 10);
}

bool ReadAll(int fd, char* data, size_t size, off_t at) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // shorter than its index says
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}

bool SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool WriteAll(int fd, const char* data, size_t size, off_t at) {
  while (size > 0) {
    const ssize_t n = at >= 0 ? ::pwrite(fd, data, size, at) : ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    if (at >= 0) at += n;
  }
  return true;
}

void RecordBatch::Add(std::span<const char> record, Micros start, Micros last, Micros period) {
  Records.push_back({Bytes.size(), static_cast<uint32_t>(record.size()), start, last, period});
  Bytes.insert(Bytes.end(), record.begin(), record.end());
}

std::span<const char> RecordBatch::Read(const Entry& e, std::vector<char>& scratch) const {
  if (File < 0) return Of(e);
  scratch.resize(e.Length);
  if (!ReadAll(File, scratch.data(), e.Length, static_cast<off_t>(e.Offset))) return {};
  return scratch;
}

SdsDayFile::~SdsDayFile() {
  Close();
}

std::string SdsDayFile::Open() {
  if (fd_ >= 0) return {};
  fd_ = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0 && errno == ENOENT) {
    // The folders this writer makes, so that it can take them away again if it writes nothing.
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = path_.parent_path(); !p.empty() && !fs::exists(fs::symlink_status(p, ec));
         p = p.parent_path()) {
      missing.push_back(p);
    }
    fs::create_directories(path_.parent_path(), ec);
    madeFolders_.insert(madeFolders_.end(), missing.begin(), missing.end());
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ >= 0) created_ = true;
    if (fd_ < 0 && errno == EEXIST) return "again";
  }
  if (fd_ < 0) {
    return errno == ELOOP ? path_.string() + " is a symbolic link: not written through"
                          : Reason("cannot write", path_);
  }
  return {};
}

std::string SdsDayFile::Lock() {
  if (locked_) return {};
  // Another writer may replace the file (a merge writes it anew) or remove it (it was left
  // empty) while this one waits for the lock: then the lock is on a file no longer there, and
  // the one now there is opened and locked instead.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string why = Open();
    if (why == "again") continue;
    if (!why.empty()) return why;
    struct stat held {};
    if (::fstat(fd_, &held) != 0) return Reason("cannot read", path_);
    if (!S_ISREG(held.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      return path_.string() + " is not a regular file: not written";
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) return Reason("cannot lock", path_);
    }
    struct stat now {};
    if (::lstat(path_.c_str(), &now) != 0 || now.st_dev != held.st_dev ||
        now.st_ino != held.st_ino) {
      ::close(fd_);
      fd_ = -1;
      created_ = false;
      continue;
    }
    locked_ = true;
    if (!unreadable_.empty() && now.st_dev == dev_ && now.st_ino == ino_ &&
        now.st_size == indexed_) {
      return unreadable_;
    }
    if (now.st_dev != dev_ || now.st_ino != ino_ || now.st_size < indexed_ ||
        !unreadable_.empty()) {
      Forget();
      dev_ = now.st_dev;
      ino_ = now.st_ino;
      indexed_ = 0;
    }
    if (now.st_size > indexed_) {
      // Listed only once the list is in use (Records).
      unreadable_ = Index(indexed_, now.st_size, listed_ == indexed_ && !held_.empty());
      if (!unreadable_.empty()) {
        held_.clear();
        indexed_ = now.st_size;
        return unreadable_;
      }
    }
    return {};
  }
  return path_.string() + " is replaced again and again: not written";
}

void SdsDayFile::Unlock() {
  if (!locked_) return;
  ::flock(fd_, LOCK_UN);
  locked_ = false;
}

void SdsDayFile::Close() {
  if (fd_ < 0) return;
  if (created_) {
    // Left empty by this writer (nothing of its input was new): no trace of it stays.
    if (!locked_) ::flock(fd_, LOCK_EX);
    struct stat held {
    }, now{};
    if (::fstat(fd_, &held) == 0 && held.st_size == 0 && ::lstat(path_.c_str(), &now) == 0 &&
        now.st_ino == held.st_ino && now.st_dev == held.st_dev) {
      ::unlink(path_.c_str());
      std::error_code ec;
      for (const fs::path& folder : madeFolders_) fs::remove(folder, ec);  // when empty
    }
  }
  ::close(fd_);
  fd_ = -1;
  locked_ = created_ = false;
  madeFolders_.clear();
  Forget();
}

void SdsDayFile::Forget() {
  held_.clear();
  unreadable_.clear();
  indexed_ = -1;
  listed_ = 0;
  dev_ = 0;
  ino_ = 0;
  ordered_ = true;
  heldLast_ = std::numeric_limits<Micros>::min();
  firstSequence_ = lastSequence_ = 0;
}

std::string SdsDayFile::Index(off_t from, off_t size, bool list) {
  std::vector<char> buffer(1 << 20);
  MSRecord* record = nullptr;
  std::string why;
  off_t at = from;
  while (at < size && why.empty()) {
    const auto want =
        static_cast<size_t>(std::min<off_t>(static_cast<off_t>(buffer.size()), size - at));
    if (!ReadAll(fd_, buffer.data(), want, at)) {
      why = Reason("cannot read", path_);
      break;
    }
    size_t used = 0;
    while (used < want) {
      const int status =
          msr_parse(buffer.data() + used, static_cast<int>(want - used), &record, 0, 0, 0);
      if (status > 0 && used > 0 && at + static_cast<off_t>(want) < size) break;  // read on
      if (status != 0) {
        // Not a day file that can be read, or one whose last record was cut off (a power cut
        // while it was written): records put behind it could not be read, so nothing goes in.
        why = status > 0 ? path_.string() + " ends in a record cut off; left alone"
                         : "cannot read " + path_.string() + " as miniSEED; left alone";
        break;
      }
      Held h;
      h.Start = record->starttime;
      h.Period = record->samprate > 0 ? std::llround(kMicrosPerSecond / record->samprate) : 0;
      h.Last = record->samplecnt > 0 ? h.Start + (record->samplecnt - 1) * h.Period : h.Start - 1;
      h.Offset = static_cast<uint64_t>(at) + used;
      h.Length = static_cast<uint32_t>(record->reclen);
      const int32_t sequence = SequenceOf(buffer.data() + used);
      if (h.Offset == 0) firstSequence_ = sequence;
      lastSequence_ = sequence;
      if (record->samplecnt > 0) heldLast_ = std::max(heldLast_, h.Last);
      if (list) {
        if (!held_.empty() && h.Start < held_.back().Start) ordered_ = false;
        held_.push_back(h);
      }
      used += static_cast<size_t>(record->reclen);
    }
    at += static_cast<off_t>(used);
  }
  msr_free(&record);
  if (!ordered_) {
    std::stable_sort(held_.begin(), held_.end(),
                     [](const Held& a, const Held& b) { return a.Start < b.Start; });
    ordered_ = true;  // held_ is; the file is written in order when it is next merged into
  }
  indexed_ = std::max(indexed_, at);
  if (list) listed_ = at;
  return why;
}

const std::vector<SdsDayFile::Held>& SdsDayFile::Records() {
  if (listed_ < indexed_ && unreadable_.empty()) {
    const off_t known = indexed_;
    unreadable_ = Index(listed_, known, true);
    if (unreadable_.empty() && listed_ < known) {
      unreadable_ = "cannot read " + path_.string() + " to its end; left alone";
    }
  }
  return held_;
}

bool SdsDayFile::Read(const Held& record, std::vector<char>& bytes) const {
  bytes.resize(record.Length);
  return ReadAll(fd_, bytes.data(), record.Length, static_cast<off_t>(record.Offset));
}

std::string SdsDayFile::Write(RecordBatch& batch, bool sync) {
  if (batch.Empty()) return {};
  if (!unreadable_.empty()) return unreadable_;
  std::stable_sort(
      batch.Records.begin(), batch.Records.end(),
      [](const RecordBatch::Entry& a, const RecordBatch::Entry& b) { return a.Start < b.Start; });
  // The usual case (a station's next seconds, the next recording) goes on the end.
  if (indexed_ <= 0 || batch.Records.front().Start > heldLast_) return Append(batch, sync);
  Records();  // every record, to merge with
  if (!unreadable_.empty()) return unreadable_;
  return Rewrite(batch);
}

std::string SdsDayFile::Append(RecordBatch& batch, bool sync) {
  std::vector<char> out, scratch;
  int32_t sequence = lastSequence_;
  off_t at = indexed_;
  int32_t first = 0;
  bool ok = true;
  for (size_t i = 0; ok && i < batch.Records.size(); ++i) {
    const std::span<const char> record = batch.Read(batch.Records[i], scratch);
    if (record.empty()) {
      errno = EIO;
      ok = false;
      break;
    }
    const size_t put = out.size();
    out.insert(out.end(), record.begin(), record.end());
    sequence = NextSequence(sequence);
    SetSequence(out.data() + put, sequence);
    if (i == 0) first = sequence;
    if (out.size() >= (1 << 20) || i + 1 == batch.Records.size()) {
      ok = WriteAll(fd_, out.data(), out.size(), at);
      at += static_cast<off_t>(out.size());
      out.clear();
    }
  }
  if (!ok || (sync && ::fsync(fd_) != 0)) {
    // Whole records or none: the file is left as it was.
    const std::string why = Reason("cannot write", path_);
    if (::ftruncate(fd_, indexed_) != 0) Forget();
    return why;
  }
  // Listed at once only when the list is kept up to date anyway; else when it is asked for.
  const bool list = listed_ == indexed_ && !held_.empty();
  uint64_t offset = static_cast<uint64_t>(indexed_);
  for (const RecordBatch::Entry& e : batch.Records) {
    if (list) held_.push_back({e.Start, e.Last, e.Period, offset, e.Length});
    offset += e.Length;
    heldLast_ = std::max(heldLast_, e.Last);
  }
  if (list) listed_ = at;
  if (indexed_ == 0) firstSequence_ = first;
  lastSequence_ = sequence;
  indexed_ = at;
  return {};
}

std::string SdsDayFile::Rewrite(RecordBatch& batch) {
  // Written beside the day file and put in its place at once, so that a reader or a writer
  // that is killed never finds half of it.
  const fs::path temporary =
      path_.parent_path() / ("." + path_.filename().string() + ".new" + std::to_string(::getpid()));
  ::unlink(temporary.c_str());  // left by a writer of the same number that was killed
  const int out =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) return Reason("cannot write", temporary);
  struct stat held {};
  if (::fstat(fd_, &held) == 0) {
    ::fchmod(out, held.st_mode & 07777);
    if (::fchown(out, held.st_uid, held.st_gid) != 0) {
    }  // kept by whoever writes it when that is not allowed
  }

  std::string why;
  std::vector<char> buffer, record;
  int32_t sequence = firstSequence_ > 0 ? firstSequence_ - 1 : 0;
  auto put = [&](std::span<const char> bytes) {
    const size_t at = buffer.size();
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    sequence = NextSequence(sequence);
    SetSequence(buffer.data() + at, sequence);
    if (buffer.size() >= (1 << 20)) {
      if (!WriteAll(out, buffer.data(), buffer.size(), -1)) why = Reason("cannot write", path_);
      buffer.clear();
    }
  };
  size_t i = 0, j = 0;
  while (why.empty() && (i < held_.size() || j < batch.Records.size())) {
    if (j == batch.Records.size() ||
        (i < held_.size() && held_[i].Start <= batch.Records[j].Start)) {
      if (!Read(held_[i++], record)) {
        why = Reason("cannot read", path_);
        break;
      }
      put(record);
    } else {
      const std::span<const char> fresh = batch.Read(batch.Records[j++], record);
      if (fresh.empty()) {
        errno = EIO;
        why = Reason("cannot read what waits for", path_);
        break;
      }
      put(fresh);
    }
  }
  if (why.empty() && !WriteAll(out, buffer.data(), buffer.size(), -1)) {
    why = Reason("cannot write", path_);
  }
  if (why.empty() && ::fsync(out) != 0) why = Reason("cannot write", path_);
  if (::close(out) != 0 && why.empty()) why = Reason("cannot write", path_);
  if (why.empty() && ::rename(temporary.c_str(), path_.c_str()) != 0) {
    why = Reason("cannot replace", path_);
  }
  if (!why.empty()) {
    ::unlink(temporary.c_str());
    return why;
  }
  SyncFolder(path_.parent_path());
  // The lock held is on the file replaced: other writers find the new one, and so will this
  // one at its next Lock.
  ::close(fd_);
  fd_ = -1;
  locked_ = created_ = false;
  Forget();
  return {};
}

}  // namespace kuvo::archive
