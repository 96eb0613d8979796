// What kuvo psd and kuvo qc share: the recordings and miniSEED files named on the command line
// read into one collection of channels, each file by its kind, with a progress line on a
// terminal and the warnings and failures on stderr.
#pragma once

#include <string>
#include <vector>

#include "archive/channel_codes.h"
#include "archive/recording_reader.h"
#include "quality/ppsd_input.h"

namespace kuvo::cli {

// A sensor whose unit is no ground motion in metres is a usage error.
void RequireGroundMotion(const quality::SensorResponse& sensor);

// Reads every file into `into`; 1 when a file is missing or could not be read whole, else 0.
// `command` names the command in messages ("psd").
int ReadSpectraFiles(const char* command, const std::vector<std::string>& files,
                     const archive::CaptureParameters& capture, const archive::CodeSettings& codes,
                     quality::PpsdCollection& into);

}  // namespace kuvo::cli
