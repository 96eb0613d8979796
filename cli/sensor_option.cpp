// The --sensor option.
#include "cli/sensor_option.h"

namespace kuvo::cli {

const char* const kSensorOptionUsage =
    "  --sensor SENSOR          the sensor in front of the recorder (default none):\n"
    "                             geophone:F0:DAMPING:SENSITIVITY  natural frequency (Hz),\n"
    "                               damping ratio, generator constant (V per m/s), e.g.\n"
    "                               geophone:4.5:0.7:28.8\n"
    "                             flat:SENSITIVITY  flat over the band, V per m/s\n"
    "                             paz:FILE  poles and zeros from a file (see kuvo-psd(1))\n"
    "                             none\n";

// The name is compared before args.Value is called, so for another option the argument list stays
// untouched and the caller can go on to try its other options.
bool TakeSensorOption(ArgList& args, const std::string& a, response::SensorResponse& sensor) {
  if (a != "--sensor") return false;
  std::string error;
  const std::optional<response::SensorResponse> parsed =
      response::ParseSensor(args.Value(a), error);
  if (!parsed) throw UsageError("--sensor: " + error);
  // Set after the value has parsed, so a refused one leaves the caller's sensor as it was.
  sensor = *parsed;
  return true;
}

void RequireGroundMotion(const response::SensorResponse& sensor) {
  // The unit is looked at when the sensor is Known(); one that is not passes here whatever its
  // unit.
  if (sensor.Known() && !response::DerivativesToAcceleration(sensor.Units())) {
    throw UsageError("--sensor: its unit " + sensor.Units() + " is no ground motion in metres");
  }
}

}  // namespace kuvo::cli
