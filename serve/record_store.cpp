// The records served, their numbers and where they are kept.
#include "serve/record_store.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "serve/own_archive.h"
#include "serve/state_place.h"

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
      state_(settings_.StateDir),
      journal_(settings_.StateDir, settings_.JournalEntriesPerFile) {}

std::vector<std::string> RecordStore::Open(archive::Micros clock) {
  std::vector<std::string> notes;
  const auto note = [&](std::string text) {
    if (!text.empty()) notes.push_back(std::move(text));
  };
  int64_t floor = 0;
  if (!settings_.OldStateDir.empty())
    note(TakeOldState(settings_.OldStateDir, settings_.StateDir, settings_.Station, floor));
  std::string journalNote;
  note(state_.Open(
      [&](bool kept) {
        journalNote = journal_.Open(kept);
        return journal_.End();
      },
      floor, clock));
  if (state_.Kept()) {
    note(journalNote);
    journal_.ContinueAt(state_.Next());
  } else {
    // Numbers that are not kept are not journaled either: the next run may give them again.
    journal_.Drop();
  }
  ring_.StartAt(state_.Next());
  ringStart_ = state_.Next();
  const int64_t oldest = journal_.Oldest();
  scan_ = noted_ = oldest >= 0 ? oldest : state_.Next();
  openEnd_ = oldest >= 0 ? journal_.End() : state_.Next();
  reading_ = scan_ < openEnd_ ? Reading::kSteps : Reading::kDone;
  if (reading_ == Reading::kDone) noted_ = state_.Next();
  KeepOwnArchive();
  return notes;
}

bool RecordStore::CatchUp(int64_t entries) {
  // The journal keeps no sample periods: a stream's is the shortest step from one of its records
  // to the next (records that follow on without a gap are a period apart), so that gaps an
  // earlier run saw are found again.
  if (reading_ == Reading::kSteps) {
    scan_ = journal_.ForEach(scan_, entries, [&](const JournalEntry& e) {
      if (steps_.size() >= StreamSpan::kMaxStreams && !steps_.count(e.Code.Name())) return;
      auto [at, added] = steps_.try_emplace(e.Code.Name(), e.Last, 0);
      const archive::Micros step = e.Start - at->second.first;
      if (!added && step > 0 && (at->second.second == 0 || step < at->second.second))
        at->second.second = step;
      at->second.first = e.Last;
    });
    if (scan_ < openEnd_) return false;
    reading_ = Reading::kNotes;
  }
  if (reading_ == Reading::kNotes) {
    const auto period = [&](const JournalEntry& e) {
      const auto at = steps_.find(e.Code.Name());
      return at == steps_.end() ? archive::Micros{0} : at->second.second;
    };
    if (noted_ < openEnd_) {
      noted_ = journal_.ForEach(noted_, std::min(entries, openEnd_ - noted_),
                                [&](const JournalEntry& e) { Note(e, period(e)); });
      if (noted_ < openEnd_) return false;
    }
    // The records that came since the start, in their order (numbers skipped at the start, a
    // crash's, are none).
    noted_ = std::max(noted_, ringStart_);
    for (int64_t n = 0; noted_ < Next() && n < entries; ++noted_, ++n) {
      if (const ServedRecord* r = ring_.At(noted_)) {
        Note({r->Ordinal, r->Start, r->Last, r->Code}, r->Period);
      } else if (const auto e = journal_.Read(noted_)) {
        Note(*e, period(*e));
      }
    }
    if (noted_ < Next()) return false;
    steps_.clear();
    reading_ = Reading::kDone;
  }
  return true;
}

std::vector<std::string> RecordStore::Tick() {
  std::vector<std::string> notes;
  for (std::string text : {state_.Tick(), journal_.Tick()}) {
    if (!text.empty()) notes.push_back(std::move(text));
  }
  KeepOwnArchive();
  return notes;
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
  // A record that gets no number is not served: a number given twice would be worse.
  const auto ordinal = state_.Take();
  if (!ordinal) return;
  ServedRecord r;
  r.Ordinal = *ordinal;
  r.Code = code;
  r.Start = span.Start;
  r.Last = span.Last();
  r.Period = span.Period;
  std::memcpy(r.Bytes.data(), bytes.data(), kRecordBytes);
  const JournalEntry e{r.Ordinal, r.Start, r.Last, code};
  journal_.Append(e);
  ring_.Add(std::move(r));
  if (reading_ == Reading::kDone) {
    Note(e, span.Period);
    noted_ = ring_.Next();
  }
  if (OnRecord) OnRecord();
}

void RecordStore::Note(const JournalEntry& e, archive::Micros period) {
  auto s = std::find_if(streams_.begin(), streams_.end(),
                        [&](const StreamSpan& x) { return x.Code == e.Code; });
  if (s == streams_.end()) {
    if (streams_.size() >= StreamSpan::kMaxStreams) return;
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
