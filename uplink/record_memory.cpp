// The uplink's memory of recent records.
#include "uplink/record_memory.h"

#include <algorithm>

namespace kuvo::uplink {

std::optional<size_t> RecordMemory::Find(const archive::StreamCode& code) const {
  for (size_t i = 0; i < streams_.size(); ++i) {
    if (streams_[i].Code == code) return i;
  }
  return std::nullopt;
}

void RecordMemory::Add(HeldRecord record) {
  const auto found = Find(record.Code);
  if (!found) streams_.push_back({record.Code, {}, kNever, record.Last});
  Stream& s = streams_[found.value_or(streams_.size() - 1)];
  // A record put in before the others (a gap filled) says nothing of what lies between.
  if (s.CoveredFrom == kNever) s.CoveredFrom = record.Start;
  s.Newest = std::max(s.Newest, record.Last);
  bytes_ += record.Bytes.size();
  ++records_;
  // Nearly always at the end; a record put in before others (a gap filled) takes its place.
  auto at = s.Records.end();
  while (at != s.Records.begin() && std::prev(at)->Start > record.Start) --at;
  s.Records.insert(at, std::move(record));
  while (bytes_ > maxBytes_ && records_ > 1) Evict();
}

void RecordMemory::Evict() {
  Stream* oldest = nullptr;
  for (Stream& s : streams_) {
    if (!s.Records.empty() && (!oldest || s.Records.front().Start < oldest->Records.front().Start))
      oldest = &s;
  }
  if (!oldest) return;
  const HeldRecord& r = oldest->Records.front();
  // What begins after it is still here; the archive holds it and what came before.
  oldest->CoveredFrom = r.Last + 1;
  bytes_ -= r.Bytes.size();
  --records_;
  oldest->Records.pop_front();
}

const HeldRecord* RecordMemory::After(size_t stream, archive::Micros after) const {
  const auto& records = streams_[stream].Records;
  const auto it =
      std::upper_bound(records.begin(), records.end(), after,
                       [](archive::Micros t, const HeldRecord& r) { return t < r.Start; });
  return it == records.end() ? nullptr : &*it;
}

}  // namespace kuvo::uplink
