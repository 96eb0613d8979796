// The state file of the numbering: read, locked, reserved ahead, written in place.
#include "serve/sequence_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

namespace kuvo::serve {
namespace {

namespace fs = std::filesystem;

}  // namespace

// "NEXT 12345" and its line end, as every version wrote it; nothing else.
std::optional<int64_t> ParseStateText(std::string_view text) {
  if (text.substr(0, 5) != "NEXT ") return std::nullopt;
  size_t at = 5, digits = 0;
  int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
    if (digits == 15) return std::nullopt;
    value = value * 10 + (text[at] - '0');
  }
  if (digits == 0 || value > kMaxOrdinal) return std::nullopt;
  if (text.substr(at, 2) != "\r\n" && text.substr(at, 1) != "\n") return std::nullopt;
  for (const char c : text.substr(at)) {
    if (c != '\r' && c != '\n' && c != ' ') return std::nullopt;
  }
  return value;
}

namespace {

// The process that holds a lock on the file (from /proc/locks), or -1.
long LockHolder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string inode = ":" + std::to_string(st.st_ino);
  while (std::getline(locks, line)) {
    std::istringstream words(line);
    std::string number, kind, mode, access, pid, where;
    words >> number >> kind >> mode >> access >> pid >> where;
    if (kind == "FLOCK" && where.size() > inode.size() &&
        where.compare(where.size() - inode.size(), inode.size(), inode) == 0)
      return std::atol(pid.c_str());
  }
  return -1;
}

// Numbers that cannot be kept: far past the last kept one, half the 24-bit circle and more, and
// on from there as this computer's clock goes, 64 a second, so that two such runs do not meet
// within 36 hours and a run with a kept state takes weeks to come round to them.
int64_t ClockNumbering(int64_t base, archive::Micros clock) {
  const int64_t ticks = std::max<archive::Micros>(clock, 0) / archive::kMicrosPerSecond * 64;
  return base + (int64_t{1} << 23) + (ticks & ((int64_t{1} << 23) - 1));
}

}  // namespace

SequenceState::SequenceState(fs::path dir) : dir_(std::move(dir)) {}

SequenceState::~SequenceState() {
  if (fd_ < 0) return;
  Write(next_);
  ::close(fd_);
}

std::string SequenceState::Path() const {
  return (dir_ / "seedlink.state").string();
}

std::string SequenceState::Open(const std::function<int64_t(bool kept)>& journal, int64_t floor,
                                archive::Micros clock) {
  std::error_code ec;
  fs::create_directories(dir_, ec);
  const std::string path = Path();
  std::string why;  // why the numbers cannot be kept
  // Never through a link, and never waiting on something that is not a file.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    why = "cannot write " + path + ": " + std::strerror(errno);
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  }
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    why = path + " is not a file";
    ::close(fd);
    fd = -1;
  }
  if (fd >= 0 && why.empty() && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const long holder = LockHolder(fd);
    why = path + " is in use by another SeedLink server" +
          (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string());
  }

  // What it holds: read also where it cannot be written, so that the numbers go on above it.
  std::string text(64, '\0');
  const ssize_t n = fd >= 0 ? ::pread(fd, text.data(), text.size(), 0) : -1;
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  const int64_t atLeast = std::max(journal(why.empty()), floor);
  std::string note;
  int64_t base = std::max<int64_t>(atLeast, 0);
  if (!text.empty()) {
    if (const auto stated = ParseStateText(text)) {
      base = std::max(base, *stated);
    } else {
      note = path + " holds no sequence number";
      // The numbers an earlier run gave are not known: past the journal's with a block to
      // spare (it may lag behind them), or, without one, from the clock.
      base = atLeast > 0 ? atLeast + kBlock : ClockNumbering(0, clock);
    }
  }

  if (why.empty()) {
    fd_ = fd;
    next_ = base;
    if (Write(next_ + kBlock)) {
      reserved_ = next_ + kBlock;
      return note.empty() ? note : note + ": the numbering goes on from " + std::to_string(next_);
    }
    why = "cannot write " + path + ": " + std::strerror(errno);
    fd_ = -1;
  }
  if (fd >= 0) ::close(fd);
  next_ = ClockNumbering(base, clock);
  return (note.empty() ? "" : note + "; ") + why +
         ": the sequence numbers are not kept (a client cannot resume across a restart); this "
         "run numbers from this computer's clock";
}

std::optional<int64_t> SequenceState::Take() {
  if (fd_ < 0) return next_++;
  // The next block is reserved halfway through this one: a write that fails is tried again
  // while half a block of numbers is left.
  if (next_ + kBlock / 2 >= reserved_ && failure_.empty()) {
    if (Write(next_ + kBlock)) {
      reserved_ = next_ + kBlock;
    } else {
      failure_ = "cannot write " + Path() + ": " + std::strerror(errno);
    }
  }
  if (next_ >= reserved_) return std::nullopt;
  return next_++;
}

std::string SequenceState::Tick() {
  if (failure_.empty() || fd_ < 0) return {};
  if (failureSaid_) {
    if (!Write(next_ + kBlock)) return {};
    reserved_ = next_ + kBlock;
    failure_.clear();
    failureSaid_ = false;
    return Path() + " written again: new records are served again";
  }
  failureSaid_ = true;
  return failure_ + ": records are served up to number " + std::to_string(reserved_ - 1) +
         ", then not until it can be written";
}

bool SequenceState::Write(int64_t value) {
  // A few bytes at the start of the file's one block: written in place, they need no new room
  // on the disk, and a single sector is written whole or not at all.
  const std::string text = "NEXT " + std::to_string(value) + "\r\n";
  return ::pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
         ::ftruncate(fd_, static_cast<off_t>(text.size())) == 0 && ::fdatasync(fd_) == 0;
}

}  // namespace kuvo::serve
