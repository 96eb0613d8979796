// Sensor responses: evaluation and the --sensor and poles-and-zeros texts.
#include "response/sensor_response.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>

#include "platform/files/regular_file.h"

namespace kuvo::response {
namespace {

// Turns option text or poles-and-zeros text into a SensorResponse and evaluates it as a complex
// factor at a frequency. ParseSensor splits the option at its colons and calls Flat or Geophone,
// or reads a file and hands its text to ParsePolesZeros, which ends in PolesZeros. Range checks
// sit in the two parsers; the three factories store what they are given. For geophones and poles
// and zeros, At multiplies sensitivity_, a0_ and Shape, so these fields must be changed together.
constexpr double kTwoPi = 2 * std::numbers::pi;
// How far a file's normalisation factor may miss 1 at its frequency: more is a typing error.
constexpr double kNormalizationTolerance = 0.02;
// A poles-and-zeros file of a few dozen lines; far beyond it is no such file.
constexpr uint64_t kMaxPolesZerosBytes = 1 << 20;

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The whole text must be one finite number. The check on end refuses "4.5Hz", and the isfinite
// check refuses "inf" and "nan", which from_chars accepts.
std::optional<double> ParseReal(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Empty parts are kept, so n separators give n + 1 parts and an empty text gives one empty part:
// parts[0] exists for every input. The parts are views into the caller's text and must not outlive
// it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Runs of blanks count as one separator, and a carriage return is a blank too, so lines ending in
// CR LF read the same.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::istringstream in{std::string(line)};
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace

SensorResponse SensorResponse::Flat(double sensitivity, std::string units) {
  SensorResponse r;
  r.kind_ = Kind::kFlat;
  r.units_ = std::move(units);
  r.sensitivity_ = sensitivity;
  r.description_ = "flat, " + Number(sensitivity) + " V per " + r.units_;
  return r;
}

SensorResponse SensorResponse::Geophone(double f0, double damping, double generatorConstant) {
  const double w0 = kTwoPi * f0;
  // Under-damped poles as a pair; an over-damped oscillator has two real poles.
  const double root = std::sqrt(std::abs(1 - damping * damping));
  std::vector<Complex> poles;
  // With damping 0.7 root is 0.714 and the poles are w0 (-0.7 ± 0.714i); with damping 2 it is
  // 1.732 and they are -0.268 w0 and -3.732 w0. Damping of exactly 1 takes the second branch with
  // root 0, a double pole at -w0.
  if (damping < 1) {
    poles = {{-damping * w0, w0 * root}, {-damping * w0, -w0 * root}};
  } else {
    poles = {{-damping * w0 + w0 * root, 0}, {-damping * w0 - w0 * root, 0}};
  }
  SensorResponse r;
  r.kind_ = Kind::kGeophone;
  r.units_ = "M/S";
  r.poles_ = std::move(poles);
  // Two zeros at the origin, the s^2 of the numerator; the braces list two elements, not a count
  // and a value.
  r.zeros_ = {0, 0};
  // Where the oscillator is flat to 1 %: from four times f0 (18 Hz for a 4.5 Hz geophone near
  // 0.7 of critical damping) up to twenty times for one damped far more or far less.
  double x = 4;
  // The oscillator's gain at a multiple of f0, with w0 scaled to 1. At damping 1 it is x^2 / (x^2
  // + 1): 0.941 at x = 4 and 0.9901 at x = 10, where the search stops. Very heavy damping ends at
  // the limit of 20 without being flat: damping 10 gives about 0.71 there.
  auto flatness = [&](double ratio) {
    const Complex s(0, ratio);
    return std::abs(s * s / (s * s + 2 * damping * s + 1.0));
  };
  while (x < 20 && std::abs(flatness(x) - 1) > 0.01) x += 0.5;
  r.normalizationHz_ = x * f0;
  // Shape reads poles_ and zeros_, so both must be set before this. As sensitivity_ is then G /
  // a0_, the factor a0_ cancels in At, which gives G times Shape at every frequency, wherever the
  // search stopped.
  r.a0_ = 1 / std::abs(r.Shape(r.normalizationHz_));
  // The sensitivity there: G times the oscillator's |s^2 / ((s - p1)(s - p2))|.
  r.sensitivity_ = generatorConstant / r.a0_;
  r.description_ = "geophone, natural frequency " + Number(f0) + " Hz, damping " + Number(damping) +
                   ", " + Number(generatorConstant) + " V per m/s";
  return r;
}

SensorResponse SensorResponse::PolesZeros(std::vector<Complex> poles, std::vector<Complex> zeros,
                                          double a0, double normalizationHz, double sensitivity,
                                          std::string units) {
  SensorResponse r;
  r.kind_ = Kind::kPolesZeros;
  r.units_ = std::move(units);
  r.poles_ = std::move(poles);
  r.zeros_ = std::move(zeros);
  r.a0_ = a0;
  r.normalizationHz_ = normalizationHz;
  r.sensitivity_ = sensitivity;
  // The counts and the unit are read from r because the arguments were moved from above.
  r.description_ = std::to_string(r.poles_.size()) + " poles, " + std::to_string(r.zeros_.size()) +
                   " zeros, " + Number(sensitivity) + " V per " + r.units_ + " at " +
                   Number(normalizationHz) + " Hz";
  return r;
}

// Evaluates on the imaginary axis, s = i 2 pi hz, as the roots are in rad/s and not in Hz. Without
// poles and zeros the products are empty and the result is 1, which NormalizedAt relies on for a
// flat sensor.
Complex SensorResponse::Shape(double hz) const {
  const Complex s(0, kTwoPi * hz);
  Complex value = 1;
  for (const Complex& z : zeros_) value *= s - z;
  for (const Complex& p : poles_) value /= s - p;
  return value;
}

Complex SensorResponse::At(double hz) const {
  switch (kind_) {
    case Kind::kNone:
      return 1;
    case Kind::kFlat:
      return sensitivity_;
    case Kind::kGeophone:
    case Kind::kPolesZeros:
      break;
  }
  return sensitivity_ * a0_ * Shape(hz);
}

// The cap keeps the frequency below half the sample rate, the highest one the data can hold. An 18
// Hz normalisation frequency stays 18 at 100 samples per second but becomes 16 at 40. A sample
// rate of 0 or less means no cap.
double SensorResponse::PassbandHz(double sampleRate) const {
  const double hz = (kind_ == Kind::kGeophone || kind_ == Kind::kPolesZeros) ? normalizationHz_ : 1;
  return sampleRate > 0 ? std::min(hz, 0.4 * sampleRate) : hz;
}

SensorResponse::Normalization SensorResponse::NormalizedAt(double hz) const {
  // The exact comparison is meant for a frequency handed back unchanged, as PassbandHz does when
  // its cap does not apply. The given pair is then returned as it was entered, although its a0 may
  // miss the exact factor by the tolerance.
  if (hz == normalizationHz_ && kind_ != Kind::kNone) return {a0_, sensitivity_};
  // The product of the two stays sensitivity_ * a0_ for pole-based kinds, so the pair describes
  // the same curve at another reference frequency. Where Shape is 0, as at 0 Hz with a zero at the
  // origin, the factor is infinite.
  return {1 / std::abs(Shape(hz)), std::abs(At(hz))};
}

std::string SensitivityRefusal(double sensitivity, const std::string& units) {
  // An empty text means the value is accepted. NaN fails both comparisons and is refused.
  if (sensitivity >= kLowestSensitivity && sensitivity <= kHighestSensitivity) return {};
  return "a sensitivity of " + Number(sensitivity) + " V per " + units +
         " is none a sensor can have (from " + Number(kLowestSensitivity) + " to " +
         Number(kHighestSensitivity) + ")";
}

// ParsePolesZeros also uses this as its test for a valid unit, so a unit added here is accepted
// there as well. The match is exact, including case.
std::optional<int> DerivativesToAcceleration(std::string_view units) {
  if (units == "M/S**2" || units == "M/S2") return 0;
  if (units == "M/S") return 1;
  if (units == "M") return 2;
  return std::nullopt;
}

// Lines may come in any order. Poles and zeros add up, one root per line with no conjugate
// supplied, while a repeated units, normalization or sensitivity line replaces the earlier one.
std::optional<SensorResponse> ParsePolesZeros(std::string_view text, std::string& error) {
  std::vector<Complex> poles, zeros;
  std::optional<double> a0, hz, sensitivity;
  std::string units;
  int number = 0;
  for (std::string_view line : Split(text, '\n')) {
    // Counted before blank and comment lines are skipped, so that messages give the line's place
    // in the file.
    ++number;
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
      line = line.substr(0, hash);
    }
    const std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    // Reads the words after the keyword, which must be exactly count numbers; otherwise it sets
    // error and the caller only has to return.
    auto numbers = [&](size_t count) -> std::optional<std::vector<double>> {
      if (w.size() != count + 1) {
        error = where + w[0] + " takes " + std::to_string(count) +
                (count == 1 ? " number" : " numbers");
        return std::nullopt;
      }
      std::vector<double> values;
      for (size_t i = 1; i < w.size(); ++i) {
        const std::optional<double> v = ParseReal(w[i]);
        if (!v) {
          error = where + "'" + w[i] + "' is no number";
          return std::nullopt;
        }
        values.push_back(*v);
      }
      return values;
    };
    if (w[0] == "units") {
      if (w.size() != 2 || !DerivativesToAcceleration(w[1])) {
        error = where + "units takes one of M/S, M/S**2 or M";
        return std::nullopt;
      }
      units = w[1];
    } else if (w[0] == "zero" || w[0] == "pole") {
      const auto v = numbers(2);
      if (!v) return std::nullopt;
      if (w[0] == "pole" && (*v)[0] >= 0) {
        error = where + "a pole with a real part of 0 or more is no stable sensor";
        return std::nullopt;
      }
      (w[0] == "zero" ? zeros : poles).emplace_back((*v)[0], (*v)[1]);
    } else if (w[0] == "normalization") {
      const auto v = numbers(2);
      if (!v) return std::nullopt;
      if ((*v)[0] <= 0 || (*v)[1] <= 0) {
        error = where + "the normalisation factor and frequency must be above 0";
        return std::nullopt;
      }
      a0 = (*v)[0];
      hz = (*v)[1];
    } else if (w[0] == "sensitivity") {
      const auto v = numbers(1);
      if (!v) return std::nullopt;
      if ((*v)[0] <= 0) {
        error = where + "the sensitivity must be above 0";
        return std::nullopt;
      }
      sensitivity = (*v)[0];
      // The units line may still be to come, in which case the message says "unit".
      if (const std::string refusal =
              SensitivityRefusal(*sensitivity, units.empty() ? "unit" : units);
          !refusal.empty()) {
        error = where + refusal;
        return std::nullopt;
      }
    } else {
      error = where + "'" + w[0] + "' is none of units, zero, pole, normalization, sensitivity";
      return std::nullopt;
    }
  }
  // hz needs no test of its own, because it is set together with a0.
  if (poles.empty() || !a0 || !sensitivity || units.empty()) {
    error = "it needs units, at least one pole, normalization and sensitivity";
    return std::nullopt;
  }
  // Far above its roots the shape grows as frequency to the power of zeros minus poles; equal
  // numbers level off and are allowed.
  if (zeros.size() > poles.size()) {
    error = "more zeros than poles: no sensor's response grows without end";
    return std::nullopt;
  }
  SensorResponse r =
      SensorResponse::PolesZeros(std::move(poles), std::move(zeros), *a0, *hz, *sensitivity, units);
  const double shape = *a0 * std::abs(r.Shape(*hz));
  // Written as a negated comparison so that NaN is refused too. A factor that makes the shape
  // 1.015 passes; one that makes it 1.03 is refused, and the message gives the factor that would
  // make it 1.
  if (!(std::abs(shape - 1) <= kNormalizationTolerance)) {
    error = "the normalization factor " + Number(*a0) + " makes the poles and zeros " +
            Number(shape) + " at " + Number(*hz) + " Hz, not 1 (it would be " +
            Number(1 / std::abs(r.Shape(*hz))) + ")";
    return std::nullopt;
  }
  return r;
}

std::optional<SensorResponse> ParseSensor(std::string_view text, std::string& error) {
  const std::vector<std::string_view> parts = Split(text, ':');
  const std::string_view kind = parts[0];
  auto positive = [&](std::string_view value, const char* what) -> std::optional<double> {
    const std::optional<double> v = ParseReal(value);
    if (!v || *v <= 0) {
      error = std::string(what) + " must be a number above 0, not '" + std::string(value) + "'";
      return std::nullopt;
    }
    return v;
  };
  if (kind == "none" && parts.size() == 1) return SensorResponse();
  auto sensitivity = [&](std::string_view value) -> std::optional<double> {
    const auto s = positive(value, "the sensitivity (V per m/s)");
    if (!s) return std::nullopt;
    // Overwrites error in either case: empty means the value passed, so the text doubles as the
    // result.
    error = SensitivityRefusal(*s, "m/s");
    return error.empty() ? s : std::nullopt;
  };
  if (kind == "flat" && parts.size() == 2) {
    const auto s = sensitivity(parts[1]);
    if (!s) return std::nullopt;
    return SensorResponse::Flat(*s);
  }
  if (kind == "geophone" && parts.size() == 4) {
    const auto f0 = positive(parts[1], "the natural frequency (Hz)");
    if (!f0) return std::nullopt;
    const auto h = positive(parts[2], "the damping ratio");
    if (!h) return std::nullopt;
    const auto s = sensitivity(parts[3]);
    if (!s) return std::nullopt;
    // Bounds the two values only after all three have parsed, so a malformed number gets its own
    // message first.
    if (*f0 < 0.001 || *f0 > 1000 || *h < 0.001 || *h > 10) {
      error =
          "a natural frequency from 0.001 to 1000 Hz and a damping ratio from 0.001 to 10, please";
      return std::nullopt;
    }
    return SensorResponse::Geophone(*f0, *h, *s);
  }
  // Two parts or more guarantee the four characters "paz:" that are cut off below. "paz:a:b"
  // splits into three parts but names the file a:b.
  if (kind == "paz" && parts.size() >= 2) {
    // The file's name may hold colons itself.
    const std::string file(text.substr(4));
    // Refused at once when it is a pipe or a device (/dev/zero would never end).
    const platform::FileRead read = platform::ReadRegularFile(file, kMaxPolesZerosBytes);
    if (!read.Content) {
      error = "cannot read the poles and zeros file " + platform::FileError(file, read.Error);
      return std::nullopt;
    }
    std::optional<SensorResponse> r = ParsePolesZeros(*read.Content, error);
    if (!r) error = file + ": " + error;
    return r;
  }
  error = "'" + std::string(text) +
          "' is no sensor: give geophone:F0:DAMPING:SENSITIVITY, flat:SENSITIVITY, paz:FILE or "
          "none";
  return std::nullopt;
}

}  // namespace kuvo::response
