// The --sensor option of the commands that describe or correct for the sensor (stationxml, psd,
// qc).
#pragma once

#include <string>

#include "cli/args.h"
#include "response/sensor_response.h"

namespace kuvo::cli {

extern const char* const kSensorOptionUsage;

// Takes --sensor VALUE; false when `a` is not it. A value that is no sensor is a usage error.
bool TakeSensorOption(ArgList& args, const std::string& a, response::SensorResponse& sensor);

// For the commands that give ground motion (psd, qc): a sensor whose unit is no ground motion
// in metres is a usage error.
void RequireGroundMotion(const response::SensorResponse& sensor);

}  // namespace kuvo::cli
