/*
 * Checker threads share one queue of written copies and carry each through flush, optional hook,
 * read-back and rename, in that order, so a copy gets its final name only after its size and hash
 * matched. The threads change the queue and error_ under mutex_, while failed_ is atomic and read
 * without it. Once a failure is set, copies taken later are only discarded.
 */
#include "platform/files/copy_verifier.h"

#include <fcntl.h>

namespace kuvo::platform::copy_io {

int OpenUncached(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Only clean pages can be dropped, so a fresh copy must be flushed before it is opened here.
  if (fd >= 0) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  return fd;
}

bool HashFd(int fd, const std::string& path, std::vector<char>& buffer, CopyControl& control,
            Hash128& hash, uint64_t& size, std::string& error) {
  ContentHash content;
  size = 0;
  if (!ReadAll(fd, "cannot read " + path, buffer, control, content, size, error,
               [](ssize_t) { return true; })) {
    return false;
  }
  hash = content.Digest();
  return true;
}

bool Verify(const Written& file, std::vector<char>& buffer, CopyControl& control,
            std::string& error) {
  Fd in(OpenUncached(file.Temp));
  if (!in.Valid()) return error = Why("cannot read back", file.Final), false;
  Hash128 hash;
  uint64_t size = 0;
  if (!HashFd(in.Get(), file.Final, buffer, control, hash, size, error)) return false;
  if (size != file.File.Size) return error = "size differs after copy: " + file.Final, false;
  if (hash != file.File.Hash) return error = "content differs after copy: " + file.Final, false;
  return true;
}

bool Publish(const Written& file, std::string& error) {
  if (::rename(file.Temp.c_str(), file.Final.c_str()) == 0) return true;
  error = Why("cannot rename the verified copy to", file.Final);
  Discard(file.Temp);
  return false;
}

void Verifier::Run() {
  std::vector<char> buffer(kBlock);
  for (;;) {
    Written file;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this]() { return !queue_.empty() || done_; });
      // Empty here means done_ is set, so a thread leaves only once the queue is drained.
      if (queue_.empty()) return;
      file = queue_.front();
      queue_.pop_front();
    }
    // Copies are still taken after a failure, because their temporary files must be removed.
    if (failed_.load()) {
      Discard(file.Temp);
      continue;
    }
    std::string error;
    bool ok = Flush(file, error);
    if (ok && control_.AfterWrite) {
      std::lock_guard<std::mutex> lock(hookMutex_);  // the hook need not be thread-safe
      control_.AfterWrite(file.Temp);
    }
    ok = ok && Verify(file, buffer, control_, error);
    if (!ok) {
      Discard(file.Temp);
    } else {
      ok = Publish(file, error);
    }
    if (!ok) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Abort() sets failed_ without a message, so an empty error_ still takes one.
      if (!failed_.load() || error_.empty()) error_ = error;  // the first failure is reported
      failed_ = true;
    }
  }
}
bool Verifier::Flush(const Written& file, std::string& error) {
  // fdatasync acts on the file, so a read-only descriptor also flushes what the writer wrote.
  Fd fd(::open(file.Temp.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid() || ::fdatasync(fd.Get()) != 0) {
    return error = Why("cannot flush", file.Final), false;
  }
  return true;
}

}  // namespace kuvo::platform::copy_io
