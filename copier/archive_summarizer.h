// The offload report's reader of recordings: a recording on the card read whole through the
// timing rule, its samples' coverage turned into gaps of UTC time.
#pragma once

#include "copier/recording_summary.h"

namespace kuvo::copier {

class ArchiveSummarizer : public RecordingSummarizer {
 public:
  SummaryResult Summarize(const std::string& path) override;
};

}  // namespace kuvo::copier
