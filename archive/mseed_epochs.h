// The channel epochs a miniSEED file shows, for station metadata of an SDS archive: per stream
// and rate its first and last sample, the recorder's state-of-health channels known by their
// codes. Record headers only: the samples are not decoded.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/channel_epochs.h"

namespace kuvo::archive {

struct MseedEpochs {
  std::vector<ChannelEpoch> Epochs;
  std::vector<std::string> Warnings;
  std::string Failure;  // why the file could not be read to its end
};

// The epochs of `file`'s streams, the data channels at the recorder's pre-amplifier `gain`
// (miniSEED does not carry it; empty: the file's data channels are refused, said in Failure).
MseedEpochs EpochsOfMseed(const std::filesystem::path& file, std::optional<int32_t> gain);

}  // namespace kuvo::archive
