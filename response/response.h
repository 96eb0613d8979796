// An instrument's response as the field's evalresp sees it: a list of stages, each with its own
// input and output units, its filter (poles and zeros, digital coefficients, an FIR filter, a
// list of amplitudes and phases, a polynomial, or none), its decimation and its gain; evaluated
// stage by stage and multiplied, with every gain taken at the frequency of the overall
// sensitivity. A sensor form (response/sensor_response.h) is one way to write the first stage.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "response/spline.h"

namespace kuvo::response {

using Complex = std::complex<double>;

// What a response is wanted in: counts per metre, per m/s or per m/s^2 of ground motion.
enum class GroundUnit { kDisplacement, kVelocity, kAcceleration };

// The ground motion a unit's name gives ("M/S", "NM/S**2", "CM", in any case) and the factor that
// turns a response per that unit into one per metre-based unit (1e9 for NM/S); empty for a unit
// that is no ground motion (V, COUNTS, PA, strain).
struct MotionUnit {
  GroundUnit Kind = GroundUnit::kVelocity;
  double PerMetre = 1;
};
std::optional<MotionUnit> MotionOf(std::string_view units);
// "M", "M/S", "M/S**2".
const char* UnitName(GroundUnit unit);

struct StageGain {
  double Value = 0;
  double Hz = 0;
};

struct Decimation {
  double InputRate = 0;  // sps
  int64_t Factor = 1;
  int64_t Offset = 0;
  double Delay = 0, Correction = 0;  // s
};

// Poles and zeros: of the Laplace transform in rad/s or in Hz, or of the z-transform.
struct PolesZerosFilter {
  enum class Plane : uint8_t { kLaplaceRadians, kLaplaceHertz, kDigital };
  Plane Type = Plane::kLaplaceRadians;
  double A0 = 1, A0Hz = 0;
  std::vector<Complex> Zeros, Poles;
};
// A digital filter's coefficients in z^-1: FIR with no denominator, IIR with one.
struct CoefficientsFilter {
  std::vector<double> Numerator, Denominator;
};
// FIR coefficients; of a symmetric one only the first half (with the centre for an odd one).
struct FirFilter {
  enum class Symmetry : uint8_t { kNone, kOdd, kEven };
  Symmetry Sym = Symmetry::kNone;
  std::vector<double> Coefficients;
};
// Amplitudes and phases (degrees) at increasing frequencies, interpolated between them.
struct ListFilter {
  std::vector<double> Hz, Amplitude, PhaseDegrees;
};
// A MacLaurin polynomial from the stage's input to its output; only a linear one has a response.
struct PolynomialFilter {
  std::vector<double> Coefficients;
  double LowHz = 0, HighHz = 0;
};

struct Stage {
  int Number = 0;
  std::string InputUnits, OutputUnits;
  // No filter: a stage of its gain alone.
  std::variant<std::monostate, PolesZerosFilter, CoefficientsFilter, FirFilter, ListFilter,
               PolynomialFilter>
      Filter;
  std::optional<Decimation> Decimated;
  std::optional<StageGain> Gain;
};

struct Sensitivity {
  double Value = 0, Hz = 0;
  std::string InputUnits, OutputUnits;
};

class Response {
 public:
  // The stages in the order of their numbers and the overall sensitivity when one is given;
  // empty, with `why` set, when they cannot be evaluated (a gain of 0, a digital filter without
  // its sample rate, a stage kind or unit that gives no response, ...).
  static std::optional<Response> Make(std::vector<Stage> stages, std::optional<Sensitivity> overall,
                                      std::string& why);

  // Counts (the last stage's output) per unit of ground motion at hz, with its phase. Only for a
  // response whose first stage takes ground motion (Motion()).
  Complex At(double hz, GroundUnit unit) const;
  // Per unit of the first stage's input, whatever it is.
  Complex AtInput(double hz) const;

  // The ground motion the first stage takes, when it takes one.
  std::optional<GroundUnit> Motion() const;
  const std::string& InputUnits() const { return inputUnits_; }
  const std::string& OutputUnits() const { return outputUnits_; }
  // The overall sensitivity as the stages give it (the product of their gains, each at the
  // sensitivity's frequency) and that frequency; the one the document reports, when it does.
  double Sensitivity() const { return sensitivity_; }
  double SensitivityHz() const { return sensitivityHz_; }
  std::optional<double> ReportedSensitivity() const { return reported_; }
  const std::vector<Stage>& Stages() const { return stages_; }
  // What a user should know of it: the reported and computed sensitivities that differ by 5 %
  // or more, a polynomial's offset left out, FIR coefficients that did not sum to 1.
  const std::vector<std::string>& Notes() const { return notes_; }

 private:
  // A stage ready to evaluate: its filter's value times `Scale` (its gain, normalised at the
  // sensitivity's frequency where evalresp normalises it).
  struct Ready {
    size_t Index = 0;  // of its stage
    double Scale = 1;
    double A0 = 1;          // poles and zeros; 1 where the stage is renormalised
    double SampleTime = 0;  // s, of a digital filter
    double Shift = 0;       // s, the correction of an asymmetric FIR filter's delay
    FirFilter Fir;          // an FIR stage as it is evaluated (symmetric where it is)
    std::optional<Spline> Amplitude, Phase;  // a list's, through its frequencies
  };
  Complex Filter(const Ready& r, double hz) const;

  std::vector<Stage> stages_;
  std::vector<Ready> ready_;
  std::string inputUnits_, outputUnits_;
  double sensitivity_ = 1, sensitivityHz_ = 0;
  std::optional<double> reported_;
  double perMetre_ = 1;
  std::optional<GroundUnit> motion_;
  std::vector<std::string> notes_;
};

}  // namespace kuvo::response
