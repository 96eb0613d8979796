// Feeds arbitrary bytes to the SeedLink server's state and journal files as a station's start
// finds them (a disk's noise, a file cut short, hostile numbers), opens the store on them,
// reads the journal back, numbers records and reads them again.
//
// Input: one byte (the state file's length, up to 63), the state file's text, then the current
// journal's bytes and the previous journal's bytes, half and half.
// Besides the sanitizers it checks that the numbering never goes back and that records are
// numbered one after the other from where it starts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "scratch_dir.h"
#include "serve/record_store.h"

namespace {

using namespace kuvo;

void Write(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ScratchDir scratch("fuzz_seedlink_state");
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t stateLength = std::min<size_t>(data[0] & 0x3F, bytes.size());
  const std::string_view journals = bytes.substr(stateLength);
  const std::filesystem::path state = scratch.path / "state";
  std::filesystem::remove_all(state);
  std::filesystem::create_directories(state);
  Write(state / "seedlink.state", bytes.substr(0, stateLength));
  Write(state / "seedlink.journal", journals.substr(0, journals.size() / 2));
  Write(state / "seedlink.journal.1", journals.substr(journals.size() / 2));

  serve::StoreSettings settings;
  settings.Archive = scratch.path / "sds";
  settings.StateDir = state;
  settings.RingRecords = 8;
  settings.JournalEntriesPerFile = 64;
  serve::RecordStore store(settings);
  store.Open(1'797'336'000'000'000);
  while (!store.CatchUp(16)) {
  }
  const int64_t first = store.Next();
  if (first < 0) std::abort();
  for (int64_t o = store.Oldest(); o < first && o < store.Oldest() + 200; ++o) store.Entry(o);
  store.FirstAtOrAfter(1'797'336'000'000'000);
  const std::string record(512, 'x');
  for (int i = 0; i < 100; ++i) {
    const archive::Micros t = 1'797'336'000'000'000 + i * archive::kMicrosPerSecond;
    store.Record({"XX", "FUZZ", "", "EHZ"}, {t, 100, 10'000, archive::DayStart(t)}, record);
  }
  if (store.Next() != first + 100) std::abort();
  store.Tick();
  return 0;
}
