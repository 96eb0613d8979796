// The server's test fixture.
#include "serve_fixture.h"

#include <gtest/gtest.h>
#include <libmseed.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "archive/mseed_trace.h"

namespace kuvo::serve::testing {

namespace {

// This process's scratch folders: test runs of other build trees on the same computer have
// their own. Removed at the end when every test passed (kept to look at otherwise).
const fs::path& ScratchRoot() {
  // The static's destructor runs at process exit, when the result of the whole test run is known.
  // The path is only composed here; FreshDir creates the folders.
  static const struct Root {
    fs::path Path = fs::temp_directory_path() / ("kuvo_serve_tests-" + std::to_string(::getpid()));
    ~Root() {
      std::error_code ec;
      if (::testing::UnitTest::GetInstance()->Passed()) fs::remove_all(Path, ec);
    }
  } root;
  return root.Path;
}

}  // namespace

fs::path FreshDir(const std::string& name) {
  // Null outside a running test, so this must be called from within one.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir =
      ScratchRoot() / (std::string(info->test_suite_name()) + "." + info->name()) / name;
  // A second call with the same name in one test empties the folder the first call returned.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

bool MakeReadOnly(const fs::path& dir) {
  // Tries a real write, since permission bits do not tell what root can do. If the probe could not
  // be created, remove finds nothing and returns false.
  const auto writable = [&] {
    const fs::path probe = dir / ".probe";
    std::ofstream(probe) << "x";
    std::error_code ec;
    return fs::remove(probe, ec);
  };
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  if (!writable()) return true;
  // Root: the folder made immutable, where the file system allows it.
  const std::string command = "chattr +i '" + dir.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) == 0 && !writable()) return true;
  // On failure the caller gets the folder back writable.
  MakeWritable(dir);
  return false;
}

void MakeWritable(const fs::path& dir) {
  // The immutable flag goes first: while it is set, changing the permissions fails, and
  // fs::permissions would throw. A failing chattr is ignored, as the flag may never have been set.
  const std::string command = "chattr -i '" + dir.string() + "' 2>/dev/null";
  [[maybe_unused]] const int status = std::system(command.c_str());
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
}

void ServeRecords(RecordStore& store, const archive::StreamCode& code, int count,
                  archive::Micros start) {
  const std::string bytes(512, 'x');
  for (int i = 0; i < count; ++i) {
    const archive::Micros t = start + i * archive::kMicrosPerSecond;
    store.Record(code, {t, 100, 10'000, archive::DayStart(t)}, bytes);
  }
}

// The archive gets every record, and hands it to the store as its day file took it, as in the
// live archive.
struct FeedFixture::Feed {
  // Takes a raw pointer to the store, so a Feed is made after the store and must go before it.
  explicit Feed(FeedFixture& f) : sds(f.archive_) {
    sds.WriteThrough();
    sds.Tap(f.store_.get());
  }
  archive::SdsArchive sds;
  std::vector<std::unique_ptr<archive::MseedTrace>> traces;
};

FeedFixture::FeedFixture(fs::path dir, size_t ringRecords, int64_t journalPerFile)
    : archive_(dir / "sds"),
      state_(dir / "state"),
      ring_(ringRecords),
      journalPerFile_(journalPerFile) {
  Restart();
}

// Defined here, where Feed is a complete type, as unique_ptr needs to delete it. feed_ is declared
// after store_ and so is destroyed first.
FeedFixture::~FeedFixture() = default;

void FeedFixture::Restart() {
  // Null on the constructor's call. Later, samples still held are flushed while the old store can
  // take them.
  if (feed_) {
    for (auto& t : feed_->traces) t->Flush();
  }
  feed_.reset();
  store_.reset();
  StoreSettings settings;
  settings.Archive = archive_;
  settings.StateDir = state_;
  settings.RingRecords = ring_;
  settings.JournalEntriesPerFile = journalPerFile_;
  // A new object: references from Store() and an OnRecord set on the old one do not carry over.
  // now_ does, so time runs on.
  store_ = std::make_unique<RecordStore>(settings);
  EXPECT_TRUE(store_->Open(now_).empty());
  store_->CatchUp();
  feed_ = std::make_unique<Feed>(*this);
  archive::PackSettings pack;
  pack.SplitAtMidnight = true;
  for (const char* channel : {"EHZ", "EHN", "EHE"}) {
    feed_->traces.push_back(std::make_unique<archive::MseedTrace>(
        archive::StreamCode{"XX", "TEST", "", channel}, 10'000, pack, feed_->sds));
  }
}

void FeedFixture::Seconds(int seconds) {
  for (int s = 0; s < seconds; ++s) {
    for (int i = 0; i < 100; ++i) {
      const archive::Micros t = now_ + i * 10'000;
      // The sample's number since the epoch: values depend on time alone, not on how calls are
      // split or on restarts.
      const double x = static_cast<double>(t / 10'000);
      for (size_t c = 0; c < feed_->traces.size(); ++c) {
        const auto value = static_cast<int32_t>(4000 * std::sin(x / (7.0 + c)) + (t / 10'000) % 13);
        feed_->traces[c]->Append(t, value, {100, true, false});
      }
    }
    now_ += archive::kMicrosPerSecond;
    // Counted from kT0, not from this call: Seconds(1) twice flushes once, after the second;
    // Seconds(3) from the start leaves the last second held.
    if ((now_ - kT0) / archive::kMicrosPerSecond % 2 == 0) {
      for (auto& t : feed_->traces) t->Flush();
    }
  }
}

void FeedFixture::Silence(int seconds) {
  for (auto& t : feed_->traces) t->Flush();
  now_ += seconds * archive::kMicrosPerSecond;
}

std::vector<std::string> FeedFixture::ArchiveRecords(const std::string& channel) const {
  std::vector<std::string> records;
  // A day without a file reads as empty and adds no records.
  for (archive::Micros day = archive::DayStart(kT0); day <= now_; day += archive::kMicrosPerDay) {
    const fs::path path = archive::SdsArchive::DayFile(archive_, {"XX", "TEST", "", channel}, day);
    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    // A tail shorter than a record is left out: 1100 bytes give two records.
    for (size_t at = 0; at + 512 <= bytes.size(); at += 512)
      records.push_back(bytes.substr(at, 512));
  }
  return records;
}

std::vector<Packet> TakePackets(std::string& bytes) {
  std::vector<Packet> packets;
  size_t at = 0;
  // A packet is an 8-byte header and a 512-byte record. An incomplete one stays in `bytes`, so the
  // caller can append to it and call again.
  while (bytes.size() - at >= 520) {
    Packet p;
    const std::string head = bytes.substr(at, 8);
    // Tested first, because SLINFO also starts with SL but has no hex number after it.
    if (head.rfind("SLINFO", 0) == 0) {
      p.InfoMore = head[7] == '*';
    } else if (head.rfind("SL", 0) == 0 &&
               head.find_first_not_of("0123456789ABCDEF", 2) == std::string::npos) {
      // Six hex digits: "SL00001F" gives 31.
      p.Sequence = std::stoll(head.substr(2), nullptr, 16);
    } else {
      break;
    }
    p.Record = bytes.substr(at + 8, 512);
    packets.push_back(p);
    at += 520;
  }
  bytes.erase(0, at);
  return packets;
}

std::string InfoText(const std::vector<Packet>& packets) {
  std::string text;
  for (const Packet& p : packets) {
    if (p.Sequence >= 0) continue;
    MSRecord* msr = nullptr;
    std::string record = p.Record;
    // Unpacks the samples too (the 1). Text has no terminating zero, so its length comes from
    // numsamples.
    if (msr_parse(record.data(), 512, &msr, 512, 1, 0) == MS_NOERROR && msr->sampletype == 'a') {
      text.append(static_cast<const char*>(msr->datasamples), static_cast<size_t>(msr->numsamples));
    }
    msr_free(&msr);
  }
  return text;
}

archive::Micros RecordStart(const std::string& record) {
  MSRecord* msr = nullptr;
  std::string copy = record;
  archive::Micros t = -1;
  // Only the header is parsed (the 0); a record that cannot be parsed gives -1.
  if (msr_parse(copy.data(), 512, &msr, 512, 0, 0) == MS_NOERROR) t = msr->starttime;
  msr_free(&msr);
  return t;
}

}  // namespace kuvo::serve::testing
