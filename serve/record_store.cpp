// The records served, their numbers and where they are kept.
#include "serve/record_store.h"

#include <algorithm>
#include <cstring>

namespace kuvo::serve {

RecordStore::RecordStore(StoreSettings settings)
    : settings_(std::move(settings)),
      ring_(settings_.RingRecords),
      journal_(settings_.StateDir, settings_.JournalEntriesPerFile) {}

std::string RecordStore::Open() {
  const std::string failure = journal_.Open();
  ring_.StartAt(journal_.Next());
  // The streams and their spans as the journal knows them.
  journal_.ForEach([this](const JournalEntry& e) { Note(e); });
  return failure;
}

void RecordStore::Record(const archive::StreamCode& code, const archive::RecordSpan& span,
                         std::span<const char> bytes) {
  if (bytes.size() != kRecordBytes) return;
  ServedRecord r;
  r.Ordinal = ring_.Next();
  r.Code = code;
  r.Start = span.Start;
  r.Last = span.Last();
  std::memcpy(r.Bytes.data(), bytes.data(), kRecordBytes);
  const JournalEntry e{r.Ordinal, r.Start, r.Last, code};
  journal_.Append(e);
  ring_.Add(std::move(r));
  Note(e);
  if (OnRecord) OnRecord();
}

void RecordStore::Note(const JournalEntry& e) {
  auto s = std::find_if(streams_.begin(), streams_.end(),
                        [&](const StreamSpan& x) { return x.Code == e.Code; });
  if (s == streams_.end()) {
    streams_.push_back({e.Code, e.Start, e.Last, e.Ordinal, e.Ordinal});
  } else {
    s->End = std::max(s->End, e.Last);
    s->LastOrdinal = e.Ordinal;
  }
  latest_ = std::max(latest_, e.Last);
}

std::optional<JournalEntry> RecordStore::Entry(int64_t ordinal) const {
  if (const ServedRecord* r = ring_.At(ordinal)) {
    return JournalEntry{r->Ordinal, r->Start, r->Last, r->Code};
  }
  return journal_.Read(ordinal);
}

int64_t RecordStore::FirstAtOrAfter(archive::Micros t) const {
  // Records are numbered as they are flushed, within a latency of their samples; a record
  // holds at most a few minutes (the state-of-health channels'). A search for the first record
  // that starts an hour before t finds one that cannot end after t.
  const archive::Micros from = t - 3600 * archive::kMicrosPerSecond;
  int64_t lo = Oldest(), hi = Next();
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    const auto e = Entry(mid);
    if (e && e->Start < from) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace kuvo::serve
