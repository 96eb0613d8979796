// Checking a copy before it takes its name: flushed to its volume, read back past the page
// cache and compared with the hash of what was read from the source, then renamed into place.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/copy_io.h"

namespace kuvo::platform::copy_io {

// Opens path for a read from its volume (not from the page cache, where the kernel allows).
int OpenUncached(const std::string& path);
// Reads fd to its end for its hash and size.
bool HashFd(int fd, const std::string& path, std::vector<char>& buffer, CopyControl& control,
            Hash128& hash, uint64_t& size, std::string& error);
// Reads a copy back and compares it with what was read from the source.
bool Verify(const Written& file, std::vector<char>& buffer, CopyControl& control,
            std::string& error);
// Gives a verified copy its own name, replacing a file of that name.
bool Publish(const Written& file, std::string& error);

// Flushes each copy to its volume, checks it and gives it its name, on threads of their own,
// while the next files are being copied: reading the card and reading back the copies then
// overlap. With several checkers one copy's write-back goes on while others are read back, which
// keeps the target busier than a flush and a read-back taking turns (bench/copy: two were about
// 13% faster than one, three about 8% faster than two).
constexpr int kCheckers = 3;

class Verifier {
 public:
  explicit Verifier(CopyControl& control) : control_(control) {
    for (int i = 0; i < kCheckers; ++i) threads_.emplace_back([this]() { Run(); });
  }
  ~Verifier() {
    std::string ignored;
    Finish(ignored);
  }
  void Add(const Written& file) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(file);
    ready_.notify_one();
  }
  bool Failed() const { return failed_.load(); }
  // The copy failed elsewhere: copies still queued are dropped, not checked.
  void Abort() { failed_ = true; }
  // Waits until every queued copy is checked; false with the first error.
  bool Finish(std::string& error) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
      ready_.notify_all();
    }
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    error = error_;
    return !failed_.load();
  }

 private:
  void Run();
  // Puts a copy's data on its volume before it is read back.
  static bool Flush(const Written& file, std::string& error);

  CopyControl& control_;
  std::mutex mutex_;
  std::mutex hookMutex_;
  std::condition_variable ready_;
  std::deque<Written> queue_;
  bool done_ = false;
  std::atomic<bool> failed_{false};
  std::string error_;
  std::vector<std::thread> threads_;
};

}  // namespace kuvo::platform::copy_io
