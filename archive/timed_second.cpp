// Dating the blocks of one second between its mark and the next.
#include "archive/timed_second.h"

#include <algorithm>
#include <limits>

namespace kuvo::archive {
namespace {

bool Bad(const TimedSecond& s, int32_t slot) {
  return std::any_of(s.Faults.begin(), s.Faults.end(),
                     [&](const Fault& f) { return f.Slot == slot && f.BadBlock; });
}

// The slots of the faults that may have lost blocks (skipped bytes) or gained one (a block
// split in two), in order.
std::vector<int32_t> LossSlots(const TimedSecond& s) {
  std::vector<int32_t> slots;
  for (const Fault& f : s.Faults) {
    if (f.SkippedBytes > 0) slots.push_back(f.Slot);
  }
  return slots;
}

std::vector<int32_t> GainSlots(const TimedSecond& s) {
  std::vector<int32_t> slots;
  for (const Fault& f : s.Faults) {
    if (f.BadBlock && (Bad(s, f.Slot - 1) || Bad(s, f.Slot + 1))) slots.push_back(f.Slot);
  }
  return slots;
}

std::vector<int32_t> Merged(std::vector<int32_t> a, const std::vector<int32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  return a;
}

}  // namespace

int64_t LossCapacity(const TimedSecond& s, int32_t blockBytes) {
  // A block lost in framing left its data bytes behind (one of them perhaps in the overlong
  // block before it): fewer skipped bytes than that hid no block.
  int64_t blocks = 0;
  for (const Fault& f : s.Faults) blocks += (f.SkippedBytes + 1) / blockBytes;
  return blocks;
}

int64_t GainCapacity(const TimedSecond& s) {
  int64_t pairs = 0;
  for (const Fault& f : s.Faults) pairs += f.BadBlock && Bad(s, f.Slot + 1);
  return pairs;
}

namespace {

constexpr int32_t kNever = std::numeric_limits<int32_t>::max();
constexpr int32_t kAlways = std::numeric_limits<int32_t>::min();

// Where the blocks of a second go: slot k at Front + k periods before slot Split, at Back + k
// periods from it on; questionable all of them, or those of slots [QFrom, QTo).
struct Placement {
  Micros Front = 0, Back = 0;
  int32_t Split = kNever;
  bool All = false;
  int32_t QFrom = kNever, QTo = kNever;
};

// Forward from the mark, questionable throughout or from slot `from` on.
Placement Forward(const TimedSecond& s, bool unsure, int32_t from = kNever) {
  return {s.Time, s.Time, kNever, unsure, from, kNever};
}

Placement Place(const TimedSecond& s, std::optional<Micros> nextMark, int32_t rate,
                int32_t blockBytes) {
  const Micros period = kMicrosPerSecond / rate;
  if (s.Spilled || s.Doubt) return Forward(s, true);
  const std::vector<int32_t> loss = LossSlots(s), gain = GainSlots(s);
  const std::vector<int32_t> capable = Merged(loss, gain);

  if (s.Index < 0) {
    // Dated back from the first mark: exact behind the last fault that may have lost or gained
    // blocks, not before it.
    const int32_t last = capable.empty() ? -1 : capable.back();
    return {s.Time, s.Time, kNever, s.Slots > rate, kAlways, last};
  }
  if (!s.ClosedByMark || !nextMark) {
    // The last second: its blocks follow its own mark, exactly so up to the first fault that
    // may have lost or gained blocks.
    return Forward(s, s.Slots > rate, capable.empty() ? kNever : capable.front());
  }
  const Micros span = *nextMark - s.Time;
  if (span <= 0 || span % period != 0) return Forward(s, true);
  int64_t missing = span / period - s.Slots;
  // Whole seconds missing after whole seconds of blocks: they were lost at its end (their GPS
  // or shift blocks, or the next mark's time, tell they passed), and its blocks follow its mark.
  if (missing > 0 && missing % rate == 0 && s.Slots % rate == 0) missing = 0;
  std::vector<int32_t> where;
  if (missing == 0) {
    // Whole: exact, unless blocks lost at one fault may have been made up by blocks gained at
    // another. A block gained with none lost to make up for it was made up by one lost whole,
    // somewhere before.
    if (gain.empty()) return Forward(s, false);
    if (loss.empty()) return {s.Time, s.Time, kNever, false, kAlways, gain.back()};
    where = capable;
  } else if (missing > 0) {
    if (LossCapacity(s, blockBytes) < missing) return Forward(s, true);  // lost without a trace
    where = gain.empty() ? loss : capable;
  } else {
    if (GainCapacity(s) < -missing) return Forward(s, true);
    where = loss.empty() ? gain : capable;
  }
  // Before the first of those faults the mark's count holds, after the last one the next
  // mark's, and between two of them neither is sure.
  const int32_t before = where.front(), after = where.back();
  const Micros back = *nextMark - s.Slots * period;  // slot k back from the next mark
  if (back + after * period <= s.Time + (before - 1) * period) return Forward(s, true);
  return {s.Time, back, after, false, before, after};
}

}  // namespace

void PlaceBlocks(const TimedSecond& s, std::optional<Micros> nextMark, int32_t rate,
                 int32_t blockBytes, const PutBlocks& put) {
  const Placement p = Place(s, nextMark, rate, blockBytes);
  const Micros period = kMicrosPerSecond / rate;
  size_t i = 0;  // the good block's index
  for (const SlotStretch& g : s.Good) {
    // Cut where the placement changes within the stretch.
    const int64_t stop = int64_t{g.Slot} + g.Blocks;
    for (int32_t k = g.Slot; k < stop;) {
      int64_t cut = stop;
      for (const int32_t c : {p.Split, p.QFrom, p.QTo}) {
        if (c > k && c < cut) cut = c;
      }
      const auto count = static_cast<size_t>(cut - k);
      put(i, count, (k >= p.Split ? p.Back : p.Front) + k * period,
          p.All || (k >= p.QFrom && k < p.QTo));
      i += count;
      k = static_cast<int32_t>(cut);
    }
  }
}

}  // namespace kuvo::archive
