// Feeds arbitrary bytes to a SeedLink session as a client's commands, over a store that holds
// a few records of three streams (some only in the archive, past a small ring), taking what is
// due in small and large pieces between the chunks and adding a record now and then.
//
// Input: one switch byte (bits 0-5: the chunk size the bytes are fed in, 0: all at once), then
// the bytes.
// Besides the sanitizers it checks that Fill never gives more than the room it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "archive/sds_archive.h"
#include "scratch_dir.h"
#include "serve/seedlink_session.h"

namespace {

using namespace kuvo;

// The archive hands the store each record as its day file took it.
struct Feed {
  Feed(const std::filesystem::path& root, serve::RecordStore& store) : sds(root) {
    sds.WriteThrough();
    sds.Tap(&store);
  }
  archive::SdsArchive sds;
};

struct World {
  World() : scratch("fuzz_seedlink") {
    serve::StoreSettings settings;
    settings.Archive = scratch.path / "sds";
    settings.StateDir = scratch.path / "state";
    settings.RingRecords = 8;
    settings.JournalEntriesPerFile = 64;
    store = std::make_unique<serve::RecordStore>(settings);
    store->Open(now);
    store->CatchUp();
    feed = std::make_unique<Feed>(scratch.path / "sds", *store);
    archive::PackSettings pack;
    pack.SplitAtMidnight = true;
    for (const char* ch : {"EHZ", "EHN", "EHE"}) {
      traces.push_back(std::make_unique<archive::MseedTrace>(
          archive::StreamCode{"XX", "FUZZ", "", ch}, 10'000, pack, feed->sds));
    }
    for (int s = 0; s < 20; ++s) Second();
  }
  void Second() {
    for (int i = 0; i < 100; ++i) {
      for (auto& t : traces) t->Append(now + i * 10'000, (i * 37) % 1000, {100, true, false});
    }
    now += archive::kMicrosPerSecond;
    for (auto& t : traces) t->Flush();
  }
  fuzz::ScratchDir scratch;
  std::unique_ptr<serve::RecordStore> store;
  std::unique_ptr<Feed> feed;
  std::vector<std::unique_ptr<archive::MseedTrace>> traces;
  archive::Micros now = 1'797'336'000'000'000;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size == 0) return 0;
  const size_t chunk = data[0] & 0x3F;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  serve::ServeIdentity identity{"fuzz", "XX", "FUZZ", 0};
  serve::SeedLinkSession session(*world.store, identity);
  std::string out;
  size_t room = 1;
  for (size_t at = 0; at < bytes.size(); at += chunk == 0 ? bytes.size() : chunk) {
    session.Receive(bytes.substr(at, chunk == 0 ? bytes.npos : chunk));
    const size_t before = out.size();
    session.Fill(out, room);
    if (out.size() - before > room) std::abort();
    room = room * 7 % 70000 + 1;
    if (at % 5 == 0) world.Second();
    if (!session.Dropped().empty() || session.Closing()) break;
    if (out.size() > (1 << 22)) out.clear();
  }
  return 0;
}
