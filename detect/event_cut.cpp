// Writing the cut-outs.
#include "detect/event_cut.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "archive/sds_day_file.h"

namespace kuvo::detect {

// One window's file: made when its first record comes, open while a channel is being cut into
// it.
struct MseedCut::File : archive::RecordSink {
  std::filesystem::path Path;
  int Fd = -1;
  // Set once this object has created the file. Only then may Record open an existing path, so a
  // file that was there before is not written to.
  bool Made = false;
  // The offset of the next record. Shut leaves it alone, so writing goes on after the last record
  // when the file is opened again.
  off_t Size = 0;
  // The cuts now open into this file; the descriptor is shut when the last one closes.
  int Users = 0;
  // The first failure, kept for good: later records are ignored and Open gives no more sinks for
  // the window.
  std::string Failure;

  ~File() override { Shut(); }
  void Shut() {
    // Closing can report a write error that came late, so its result counts, but it does not
    // replace an earlier reason.
    if (Fd >= 0 && ::close(Fd) != 0 && Failure.empty()) Failure = std::strerror(errno);
    Fd = -1;
  }
  void Record(const archive::StreamCode&, const archive::RecordSpan&,
              std::span<const char> bytes) override {
    if (!Failure.empty()) return;
    if (Fd < 0) {
      if (Made) {
        // Neither created nor truncated here: the records of the channels before must stay.
        Fd = ::open(Path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (Fd < 0) Failure = std::strerror(errno);
      } else {
        Fd = OpenNewFile(Path, Failure);
      }
      if (Fd < 0) return;
      Made = true;
    }
    if (!archive::WriteAll(Fd, bytes.data(), bytes.size(), Size)) {
      Failure = std::strerror(errno);
      return;
    }
    Size += static_cast<off_t>(bytes.size());
  }
};

// One channel's samples in one window.
struct MseedCut::Cut : quality::SampleSink {
  // The trace takes the period in whole microseconds: 100 sps gives 10000.
  Cut(const std::string& id, double rate, File& file)
      : Trace(CodeOf(id), std::llround(1e6 / rate), archive::PackSettings{}, file) {}
  void Add(Micros time, int32_t value, const quality::SampleClock& clock) override {
    Trace.Append(time, value, archive::RecordFlags{clock.Quality.value_or(0), clock.Locked, false});
  }
  archive::MseedTrace Trace;
};

int OpenNewFile(const std::filesystem::path& file, std::string& failure) {
  // O_EXCL makes the check and the creation one step, so no other program can put a file there in
  // between.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) failure = errno == EEXIST ? "is there already: not replaced" : std::strerror(errno);
  return fd;
}

bool WriteNewFile(const std::filesystem::path& file, std::string_view bytes, std::string& failure) {
  const int fd = OpenNewFile(file, failure);
  if (fd < 0) return false;
  bool ok = archive::WriteAll(fd, bytes.data(), bytes.size(), 0);
  if (!ok) failure = std::strerror(errno);
  // The descriptor is closed whether or not the writing went well; the first error is the one
  // reported.
  if (::close(fd) != 0 && ok) {
    failure = std::strerror(errno);
    ok = false;
  }
  // Made here and not whole: no half a picture left behind.
  if (!ok) ::unlink(file.c_str());
  return ok;
}

archive::StreamCode CodeOf(const std::string& id) {
  archive::StreamCode code;
  // "XX.K017..DHZ" fills the four as "XX", "K017", "" and "DHZ"; anything after a fourth dot is
  // dropped.
  std::string* parts[] = {&code.Network, &code.Station, &code.Location, &code.Channel};
  size_t from = 0;
  for (std::string* part : parts) {
    const size_t dot = id.find('.', from);
    *part = id.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  return code;
}

MseedCut::MseedCut(std::vector<std::filesystem::path> files) {
  for (std::filesystem::path& path : files) {
    files_.push_back(std::make_unique<File>());
    files_.back()->Path = std::move(path);
  }
}

// Defined here because File and Cut are complete types only in this source. The cuts, declared
// last, are destroyed before the files their traces refer to.
MseedCut::~MseedCut() = default;

quality::SampleSink* MseedCut::Open(size_t window, const std::string& id, double rate) {
  File& file = *files_.at(window);
  if (!file.Failure.empty()) return nullptr;
  // Opening the same window and channel again gives the same sink and does not count a second
  // user.
  auto& cut = cuts_[{window, id}];
  if (!cut) {
    cut = std::make_unique<Cut>(id, rate, file);
    ++file.Users;
  }
  return cut.get();
}

void MseedCut::Close(size_t window, const std::string& id) {
  const auto found = cuts_.find({window, id});
  if (found == cuts_.end()) return;
  // Flushing can still hand records to the file, so it must come before the cut is erased and the
  // file shut.
  found->second->Trace.Flush();
  cuts_.erase(found);
  File& file = *files_.at(window);
  if (--file.Users == 0) file.Shut();
}

std::vector<std::filesystem::path> MseedCut::Written() const {
  std::vector<std::filesystem::path> written;
  for (const auto& f : files_) {
    if (f->Made && f->Failure.empty()) written.push_back(f->Path);
  }
  return written;
}

std::vector<std::string> MseedCut::Failures() const {
  std::vector<std::string> failures;
  for (const auto& f : files_) {
    if (!f->Failure.empty()) failures.push_back(f->Path.string() + ": " + f->Failure);
  }
  return failures;
}

}  // namespace kuvo::detect
