// What the commands that read channels' samples from recordings or miniSEED files (psd, plot)
// share: every file read into the channels' sinks, its warnings and failures on stderr.
#pragma once

#include <string>
#include <vector>

#include "archive/channel_codes.h"
#include "archive/recording_reader.h"
#include "quality/sample_sink.h"

namespace kuvo::cli {

// Reads each file (miniSEED, or else a KUVO recording or capture) into `into`; the status: 0, or
// 1 when a file is missing or could not be read whole.
int ReadSampleFiles(const char* command, const std::vector<std::string>& files,
                    const archive::CaptureParameters& capture, const archive::CodeSettings& codes,
                    quality::ChannelSinks& into);

}  // namespace kuvo::cli
