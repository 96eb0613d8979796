// A station's records made in memory for the server's tests: three channels of samples packed
// as the live archive packs them, written to an SDS archive and numbered by the server's store
// at the same time, flushed every two seconds as the live archive flushes; and the packets a
// client received, taken apart.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/sds_archive.h"
#include "serve/record_store.h"

namespace kuvo::serve::testing {

namespace fs = std::filesystem;

inline constexpr archive::Micros kT0 = 1'797'336'000'000'000;  // 2026-12-15 12:00:00 UTC

// A fresh folder under the test's temporary directory.
fs::path FreshDir(const std::string& name);

// Makes a folder read-only for this process as a read-only mount would (also where the tests run
// as root, whom permissions do not stop); false where that cannot be done here. MakeWritable
// undoes it.
bool MakeReadOnly(const fs::path& dir);
void MakeWritable(const fs::path& dir);

// `count` records of a stream straight into a store (their bytes are not miniSEED: a store
// numbers and journals records without reading them), one a second from `start`.
void ServeRecords(RecordStore& store, const archive::StreamCode& code, int count,
                  archive::Micros start);

class FeedFixture {
 public:
  FeedFixture(fs::path dir, size_t ringRecords = 1024, int64_t journalPerFile = 1 << 18);
  ~FeedFixture();

  // Samples for the next `seconds` (100 sps, channels EHZ, EHN, EHE of XX.TEST), flushed every
  // two seconds: partial records, as the live archive writes them.
  void Seconds(int seconds);
  // No samples for the next `seconds` (what was held flushed first): a gap in every channel.
  void Silence(int seconds);
  // The recorder stops and starts again: the store is made anew on the same folders.
  void Restart();

  RecordStore& Store() { return *store_; }
  const fs::path& Archive() const { return archive_; }
  // Every record the archive holds of a stream, in the order of its day files.
  std::vector<std::string> ArchiveRecords(const std::string& channel) const;
  archive::Micros Now() const { return now_; }

 private:
  struct Feed;
  fs::path archive_, state_;
  size_t ring_;
  int64_t journalPerFile_;
  std::unique_ptr<RecordStore> store_;
  std::unique_ptr<Feed> feed_;
  archive::Micros now_ = kT0;
};

struct Packet {
  int64_t Sequence = -1;  // -1 for an INFO packet
  bool InfoMore = false;
  std::string Record;
  std::string Channel() const { return Record.substr(15, 3); }
};
// The packets at the start of `bytes` (taken out of it), up to text that is not a packet.
std::vector<Packet> TakePackets(std::string& bytes);
// The text of INFO packets (their log records' payload, joined).
std::string InfoText(const std::vector<Packet>& packets);
// The stream's first sample time of a record.
archive::Micros RecordStart(const std::string& record);

}  // namespace kuvo::serve::testing
