// Fuzz target of what the copier reads besides the drives: any bytes as a checksum manifest
// (kuvo verify reads manifests from any copy) and as the card's Config.txt that the offload
// report and its picture are built from.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "copier/manifest.h"
#include "copier/offload_report.h"
#include "copier/report_picture.h"
#include "setup/QuorSetUpHeader3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kuvo::copier::ParseManifest(bytes);

  kuvo::copier::ReportInput in;
  in.CardLabel = "KUVO017";
  in.ConfigLines = kuvo::setup::SplitConfigLines(bytes);
  in.OffloadTime = 1383124502;
  in.Files = {{"131028/DATA0001.BIN", 1000000, {}}, {"131030/DATA0001.BIN", 5000, {}}};
  kuvo::copier::OffloadReport report = kuvo::copier::BuildOffloadReport(in);
  kuvo::copier::ReportText(report);
  kuvo::copier::DrawReportPicture(report);
  return 0;
}
