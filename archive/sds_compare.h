// New records against what a day file already holds, sample by sample: a sample the file
// holds at its time with the same value is left out (it is there already), one with another
// value is a conflict (left out and told), and the rest is what goes in. Only records that
// reach into held ones are unpacked, one at a time, so a day of 800 sps is never all in memory.
#pragma once

#include <functional>

#include "archive/sds_day_file.h"

namespace kuvo::archive {

enum class HeldAs : uint8_t { kNew, kSame, kConflict };

// Told of each sample of the batch in time order (of a record that reaches no held one, only
// its first sample): how the file holds it.
using SampleVerdict = std::function<void(Micros time, Micros period, HeldAs verdict)>;

// True for a time at which the writer's own input has written a sample already: another value
// there is the input's own overlap (the timing rule dated a stretch twice), which goes in as
// the input has it rather than as a conflict.
using OwnTime = std::function<bool(Micros time)>;

// The records of `batch` (a stream's, packed by MseedTrace) that the locked file does not
// hold yet: records it holds nothing of as they are, the others packed anew from the samples
// that are new. Ordered by start time.
RecordBatch NewRecords(const StreamCode& code, RecordBatch batch, SdsDayFile& file,
                       const OwnTime& own, const SampleVerdict& verdict);

}  // namespace kuvo::archive
