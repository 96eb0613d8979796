// What a sensor makes of ground motion: its complex response in volts per unit of motion at any
// frequency, from a geophone's natural frequency and damping, a flat sensitivity, or poles and
// zeros read from a small text file; "none" leaves the data in counts.
#pragma once

#include <complex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kuvo::response {

using Complex = std::complex<double>;

class SensorResponse {
 public:
  enum class Kind { kNone, kFlat, kGeophone, kPolesZeros };

  // Counts: no sensor known.
  SensorResponse() = default;
  // A sensor flat over the band: `sensitivity` V per unit (units "M/S" for a velocity sensor).
  static SensorResponse Flat(double sensitivity, std::string units = "M/S");
  // A moving-coil velocity sensor: natural frequency f0 (Hz), damping ratio h, generator constant
  // G (V per m/s, the response far above f0). H(s) = G s^2 / (s^2 + 2 h w0 s + w0^2).
  static SensorResponse Geophone(double f0, double damping, double generatorConstant);
  // Poles and zeros in rad/s, normalised by a0 to 1 at normalizationHz, where the sensitivity is.
  static SensorResponse PolesZeros(std::vector<Complex> poles, std::vector<Complex> zeros,
                                   double a0, double normalizationHz, double sensitivity,
                                   std::string units);

  Kind What() const { return kind_; }
  bool Known() const { return kind_ != Kind::kNone; }
  // The unit of ground motion the sensor takes (M/S, M/S**2, M or another given for a flat one).
  const std::string& Units() const { return units_; }
  const std::vector<Complex>& Poles() const { return poles_; }
  const std::vector<Complex>& Zeros() const { return zeros_; }
  // What the user gave, for a document's description ("geophone 4.5 Hz, damping 0.7, ...").
  const std::string& Description() const { return description_; }

  // Volts per unit of ground motion at hz, with its phase; 1 when no sensor is known.
  Complex At(double hz) const;
  // The poles and zeros alone, without normalisation or gain: prod(s - z) / prod(s - p).
  Complex Shape(double hz) const;
  // A frequency where the response is flat enough to give a sensitivity at: four times the
  // natural frequency of a geophone (more where it is heavily damped, until it is flat to 1 %), the
  // given normalisation frequency of poles and zeros, 1 Hz for a flat sensor; below 0.4 of the
  // sample rate when one is given.
  double PassbandHz(double sampleRate = 0) const;
  // The normalisation factor that makes Shape 1 at hz, and the sensitivity there: the given ones
  // at the given normalisation frequency.
  struct Normalization {
    double A0 = 1, Sensitivity = 1;
  };
  Normalization NormalizedAt(double hz) const;

 private:
  Kind kind_ = Kind::kNone;
  std::string units_ = "COUNTS";
  std::vector<Complex> poles_, zeros_;
  double a0_ = 1, normalizationHz_ = 1, sensitivity_ = 1;
  std::string description_ = "none";
};

// What a sensor can give, in volts per unit of ground motion: a value outside is a typing
// error (a geophone gives some tens of V per m/s, a broadband seismometer a few thousand, a
// strong-motion accelerometer a tenth of a V per m/s^2), and one far outside would overflow the
// squares a spectrum is corrected with.
inline constexpr double kLowestSensitivity = 1e-6;
inline constexpr double kHighestSensitivity = 1e9;
// Whether `sensitivity` lies in that range; empty, or why not ("... from 1e-06 to 1e+09 V per
// M/S").
std::string SensitivityRefusal(double sensitivity, const std::string& units);

// The value of a --sensor option: geophone:F0:DAMPING:SENSITIVITY, flat:SENSITIVITY, paz:FILE
// or none. Empty with `error` set when it cannot be used.
std::optional<SensorResponse> ParseSensor(std::string_view text, std::string& error);

// The text of a poles-and-zeros file (the format is in docs/quality.md):
//   # comment
//   units M/S
//   zero RE IM          (rad/s, one line per zero)
//   pole RE IM          (rad/s, one line per pole)
//   normalization A0 HZ (the factor that makes the shape 1 at HZ)
//   sensitivity S       (V per unit at HZ)
// Empty with `error` naming the line when it is not one.
std::optional<SensorResponse> ParsePolesZeros(std::string_view text, std::string& error);

// How many times the unit of `units` must be differentiated to become acceleration: 0 for
// M/S**2, 1 for M/S, 2 for M; empty for a unit that is no motion in metres.
std::optional<int> DerivativesToAcceleration(std::string_view units);

}  // namespace kuvo::response
