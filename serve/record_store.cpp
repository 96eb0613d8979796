// The records served, their numbers and where they are kept.
#include "serve/record_store.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "serve/own_archive.h"

namespace kuvo::serve {
namespace {

// Records are numbered as they are flushed, within a latency of their samples, and a record
// holds at most a few minutes (the state-of-health channels'): a record numbered after another
// never starts more than an hour before it.
constexpr archive::Micros kNumberingSpread = 3600 * archive::kMicrosPerSecond;

}  // namespace

RecordStore::RecordStore(StoreSettings settings)
    : settings_(std::move(settings)),
      ring_(settings_.RingRecords),
      journal_(settings_.StateDir, settings_.JournalEntriesPerFile) {}

std::string RecordStore::Open() {
  const std::string failure = journal_.Open();
  ring_.StartAt(journal_.Next());
  // The streams and their spans as the journal knows them. The journal keeps no sample periods:
  // a stream's is the shortest step from one of its records to the next (records that follow
  // on without a gap are a period apart), so that gaps an earlier run saw are found again.
  std::map<std::string, std::pair<archive::Micros, archive::Micros>> steps;  // last, shortest
  journal_.ForEach([&](const JournalEntry& e) {
    auto [at, added] = steps.try_emplace(e.Code.Name(), e.Last, 0);
    const archive::Micros step = e.Start - at->second.first;
    if (!added && step > 0 && (at->second.second == 0 || step < at->second.second))
      at->second.second = step;
    at->second.first = e.Last;
  });
  journal_.ForEach([&](const JournalEntry& e) { Note(e, steps[e.Code.Name()].second); });
  KeepOwnArchive();
  return failure;
}

void RecordStore::Tick() {
  journal_.SaveState();
  KeepOwnArchive();
}

void RecordStore::KeepOwnArchive() {
  if (!settings_.OwnArchive || Oldest() == keptFrom_) return;
  const auto oldest = Entry(Oldest());
  if (!oldest) return;  // nothing served yet: nothing the archive holds is reachable either
  keptFrom_ = Oldest();
  // Records of different streams are numbered a little out of time order: the day of an hour
  // before the oldest record is kept as well.
  RemoveDaysBefore(settings_.Archive, oldest->Start - kNumberingSpread);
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
  Note(e, span.Period);
  if (OnRecord) OnRecord();
}

void RecordStore::Note(const JournalEntry& e, archive::Micros period) {
  auto s = std::find_if(streams_.begin(), streams_.end(),
                        [&](const StreamSpan& x) { return x.Code == e.Code; });
  if (s == streams_.end()) {
    streams_.push_back({e.Code, e.Start, e.Last, e.Ordinal, e.Ordinal, period, {}});
  } else {
    if (period > 0) s->Period = period;
    // A gap where the record starts more than half a period after its sample was due.
    const archive::Micros due = s->End + s->Period;
    if (s->Period > 0 && e.Start > due + s->Period / 2) {
      if (s->Gaps.size() == StreamSpan::kMaxGaps) s->Gaps.pop_front();
      s->Gaps.push_back({due, e.Start});
    }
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
  // A search for the first record that starts an hour before t finds one that cannot end after
  // t.
  const archive::Micros from = t - kNumberingSpread;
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
