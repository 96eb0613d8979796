// Evaluating a response stage by stage, normalised as the field's evalresp normalises it.
#include "response/response.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace kuvo::response {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// FIR coefficients whose sum misses 1 by more than this are scaled to sum to 1, as the field
// does with an asymmetric filter.
constexpr double kFirSumTolerance = 0.02;
// Reported and computed sensitivities that differ by this share or more are told.
constexpr double kSensitivityTolerance = 0.05;

// Bytes go through `unsigned char` because `std::toupper` is undefined for a negative `char`,
// which a byte above 127 would be where `char` is signed.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// `%g` keeps six significant digits and drops trailing zeros, so 1e9 reads "1e+09"; the text is
// for messages, and the 32 bytes hold its longest form.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string StageName(const Stage& s) {
  return "stage " + std::to_string(s.Number);
}

// The value of the roots alone, without A0, which Filter multiplies in. A root is subtracted from
// i f where the document gives it in Hz and from i 2 pi f where in rad/s, so at 1 Hz s is 1i or
// about 6.283i.
Complex Laplace(const PolesZerosFilter& pz, double hz) {
  const Complex s(0, pz.Type == PolesZerosFilter::Plane::kLaplaceHertz ? hz : kTwoPi * hz);
  Complex value = 1;
  for (const Complex& z : pz.Zeros) value *= s - z;
  for (const Complex& p : pz.Poles) value /= s - p;
  return value;
}

// The roots are in z, not z^-1 as in Polynomial. At 0 Hz z is 1, and at half the sample rate it is
// -1.
Complex ZTransform(const PolesZerosFilter& pz, double hz, double sampleTime) {
  const Complex z = std::polar(1.0, kTwoPi * hz * sampleTime);
  Complex value = 1;
  for (const Complex& zero : pz.Zeros) value *= z - zero;
  for (const Complex& pole : pz.Poles) value /= z - pole;
  return value;
}

// sum c[k] z^-k at z = exp(i w T).
Complex Polynomial(const std::vector<double>& c, double wt) {
  // `wt` is the angle per sample in radians. At `wt` 0 the result is the plain sum of the
  // coefficients; an empty list gives 0.
  Complex sum = 0;
  for (size_t k = 0; k < c.size(); ++k) sum += c[k] * std::polar(1.0, -wt * static_cast<double>(k));
  return sum;
}

// `wt` is the angle per sample. The coefficients must not be empty, since the odd case reads
// a[n-1]; Filter checks that before calling. A symmetric filter holds its first half, outermost
// coefficient first: odd {0.25, 0.5} stands for 0.25, 0.5, 0.25 and gives 0.5 + 2 * 0.25 = 1 at 0
// Hz.
Complex FirValue(const FirFilter& f, double wt) {
  const std::vector<double>& a = f.Coefficients;
  const size_t n = a.size();
  switch (f.Sym) {
    case FirFilter::Symmetry::kOdd: {
      // The centre a[n-1] and the pairs about it: zero phase.
      double sum = a[n - 1];
      for (size_t k = 0; k + 1 < n; ++k)
        sum += 2 * a[k] * std::cos(wt * static_cast<double>(n - 1 - k));
      return sum;
    }
    case FirFilter::Symmetry::kEven: {
      // With no centre coefficient, the innermost pair lies half a sample either side of the
      // middle, hence the 0.5. {0.2, 0.3} stands for 0.2, 0.3, 0.3, 0.2, with pairs at 1.5 and 0.5
      // samples.
      double sum = 0;
      for (size_t k = 0; k < n; ++k)
        sum += 2 * a[k] * std::cos(wt * (static_cast<double>(n - 1 - k) + 0.5));
      return sum;
    }
    case FirFilter::Symmetry::kNone:
      break;
  }
  return Polynomial(a, wt);
}

// An asymmetric filter whose coefficients mirror each other is evaluated as the symmetric one,
// with zero phase.
FirFilter AsSymmetric(FirFilter f) {
  // The mirror test is exact, so one differing last digit keeps the filter asymmetric. The half
  // that is kept is the first, in the order FirValue reads it.
  const std::vector<double>& a = f.Coefficients;
  const size_t n = a.size();
  if (f.Sym != FirFilter::Symmetry::kNone || n == 0) return f;
  // For n = 4, half is 2: a[2] is compared with a[1] and a[3] with a[0], and the first two stay.
  if (n % 2 == 0) {
    const size_t half = n / 2;
    for (size_t k = 0; k < half; ++k)
      if (a[half + k] != a[half - k - 1]) return f;
    f.Sym = FirFilter::Symmetry::kEven;
    f.Coefficients.resize(half);
  } else {
    // For n = 5, half is 2: a[3] is compared with a[1] and a[4] with a[0], and the first three
    // stay, the centre last. A single coefficient has nothing to compare and becomes an odd filter
    // of its centre alone.
    const size_t half = (n - 1) / 2;
    for (size_t k = 1; k < n - half; ++k)
      if (a[half + k] != a[half - k]) return f;
    f.Sym = FirFilter::Symmetry::kOdd;
    f.Coefficients.resize(n - half);
  }
  return f;
}

// True for an empty list, so callers test for missing values separately.
bool Finite(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}
bool Finite(const std::vector<Complex>& values) {
  return std::all_of(values.begin(), values.end(), [](const Complex& v) {
    return std::isfinite(v.real()) && std::isfinite(v.imag());
  });
}

}  // namespace

// The whole name must match once in upper case, and blanks are not trimmed. "nm/s" becomes
// velocity with 1e9, because a response per nm/s is 1e9 times as large per m/s.
std::optional<MotionUnit> MotionOf(std::string_view units) {
  const std::string u = Upper(units);
  struct Prefix {
    const char* Name;
    double PerMetre;
  } const prefixes[] = {{"M", 1}, {"CM", 1e2}, {"MM", 1e3}, {"NM", 1e9}};
  for (const Prefix& p : prefixes) {
    const std::string m = p.Name;
    if (u == m) return MotionUnit{GroundUnit::kDisplacement, p.PerMetre};
    if (u == m + "/S" || u == m + "/SEC") return MotionUnit{GroundUnit::kVelocity, p.PerMetre};
    for (const char* a : {"/S**2", "/(S**2)", "/SEC**2", "/(SEC**2)", "/S/S", "/S2"}) {
      if (u == m + a) return MotionUnit{GroundUnit::kAcceleration, p.PerMetre};
    }
  }
  return std::nullopt;
}

const char* UnitName(GroundUnit unit) {
  switch (unit) {
    case GroundUnit::kDisplacement:
      return "M";
    case GroundUnit::kAcceleration:
      return "M/S**2";
    case GroundUnit::kVelocity:
      break;
  }
  return "M/S";
}

// Checks the list as a whole, then turns each stage into a Ready entry in order. Filter is called
// on the half-built `r` to normalise stages, so `stages_` must be filled before the loop. Any
// failure drops `r`; on success `why` is left untouched.
std::optional<Response> Response::Make(std::vector<Stage> stages,
                                       std::optional<response::Sensitivity> overall,
                                       std::string& why) {
  if (stages.empty()) {
    why = "it has no stages";
    return std::nullopt;
  }
  // Sorting puts equal numbers side by side for the check below, and makes the front stage the
  // input and the back one the output. Gaps in the numbering are accepted.
  std::stable_sort(stages.begin(), stages.end(),
                   [](const Stage& a, const Stage& b) { return a.Number < b.Number; });
  for (size_t i = 1; i < stages.size(); ++i) {
    if (stages[i].Number == stages[i - 1].Number) {
      why = StageName(stages[i]) + " is given twice";
      return std::nullopt;
    }
  }
  if (overall && !(std::isfinite(overall->Value) && std::isfinite(overall->Hz))) {
    why = "its overall sensitivity is no number";
    return std::nullopt;
  }
  // A reported value of 0 counts as none, which also keeps it from being the divisor in the
  // comparison at the end. Its units may still be used.
  const bool reported = overall && overall->Value != 0;
  // One stage without a gain (a polynomial's slope is one) takes the overall sensitivity for it.
  if (stages.size() == 1 && !stages[0].Gain &&
      !std::holds_alternative<PolynomialFilter>(stages[0].Filter)) {
    if (!reported) {
      why = "its one stage has no gain and there is no overall sensitivity";
      return std::nullopt;
    }
    // Taking the overall frequency too makes this gain's frequency equal to `hz` below, so the
    // gain itself does not ask for normalisation.
    stages[0].Gain = StageGain{overall->Value, overall->Hz};
  }

  Response r;
  r.stages_ = std::move(stages);
  r.inputUnits_ = r.stages_.front().InputUnits;
  r.outputUnits_ = r.stages_.back().OutputUnits;
  if (r.inputUnits_.empty() && overall) r.inputUnits_ = overall->InputUnits;
  if (r.outputUnits_.empty() && overall) r.outputUnits_ = overall->OutputUnits;
  // For other units `motion_` stays empty and `perMetre_` stays 1.
  if (const std::optional<MotionUnit> m = MotionOf(r.inputUnits_)) {
    r.motion_ = m->Kind;
    r.perMetre_ = m->PerMetre;
  }
  // The frequency every gain is taken at: the overall sensitivity's, else the last stage gain's
  // that is not 0.
  double hz = 0;
  if (reported) {
    hz = overall->Hz;
  } else {
    // There is no break, so the last match wins: gains at 1, 0 and 5 Hz give 5. If all are at 0,
    // `hz` stays 0.
    for (const Stage& s : r.stages_)
      if (s.Gain && s.Gain->Hz != 0) hz = s.Gain->Hz;
  }
  r.sensitivityHz_ = hz;
  if (reported) r.reported_ = overall->Value;

  double product = 1;
  for (const Stage& s : r.stages_) {
    Ready ready;
    // An index, not a pointer, so that it still holds after the Response is copied or moved.
    ready.Index = static_cast<size_t>(&s - r.stages_.data());
    const std::string name = StageName(s);
    if (s.Gain) {
      if (!std::isfinite(s.Gain->Value) || !std::isfinite(s.Gain->Hz) || s.Gain->Value == 0) {
        why = name + " has a gain of " + Number(s.Gain->Value);
        return std::nullopt;
      }
      ready.Scale = s.Gain->Value;
    }
    if (s.Decimated) {
      const Decimation& d = *s.Decimated;
      if (!(std::isfinite(d.InputRate) && d.InputRate >= 0) || !std::isfinite(d.Delay) ||
          !std::isfinite(d.Correction)) {
        why = name + ": its decimation is no numbers";
        return std::nullopt;
      }
      // 0 marks an unknown rate. That is refused further down only if the stage has a digital
      // filter; a plain gain does not need it.
      ready.SampleTime = d.InputRate > 0 ? 1 / d.InputRate : 0;
    }
    // Whether the filter is normalised to 1 at the gain's frequency (evalresp does so where
    // that, or a normalisation frequency, is not the sensitivity's): its value there.
    bool digital = false;
    std::optional<double> normaliseAt;
    const bool otherFrequency = s.Gain && s.Gain->Hz != hz;
    if (const auto* pz = std::get_if<PolesZerosFilter>(&s.Filter)) {
      if (!Finite(pz->Zeros) || !Finite(pz->Poles) || !std::isfinite(pz->A0) ||
          !std::isfinite(pz->A0Hz)) {
        why = name + ": its poles and zeros are no numbers";
        return std::nullopt;
      }
      digital = pz->Type == PolesZerosFilter::Plane::kDigital &&
                (!pz->Zeros.empty() || !pz->Poles.empty());
      ready.A0 = pz->A0;
      // Poles and zeros are also normalised when A0 was given for another frequency, even if the
      // gain's frequency matches. Without a gain the document's A0 stands.
      if (s.Gain && (otherFrequency || pz->A0Hz != hz)) normaliseAt = s.Gain->Hz;
    } else if (const auto* c = std::get_if<CoefficientsFilter>(&s.Filter)) {
      if (!Finite(c->Numerator) || !Finite(c->Denominator)) {
        why = name + ": its coefficients are no numbers";
        return std::nullopt;
      }
      // A lone 0 would make the denominator 0 at every frequency, and Filter divides by it.
      if (!c->Denominator.empty() && c->Denominator[0] == 0 && c->Denominator.size() == 1) {
        why = name + ": its denominator is 0";
        return std::nullopt;
      }
      digital = !c->Numerator.empty() || !c->Denominator.empty();
      if (otherFrequency && digital) normaliseAt = s.Gain->Hz;
      ready.Fir.Coefficients = c->Numerator;
    } else if (const auto* f = std::get_if<FirFilter>(&s.Filter)) {
      if (!Finite(f->Coefficients)) {
        why = name + ": its FIR coefficients are no numbers";
        return std::nullopt;
      }
      ready.Fir = *f;
      digital = !f->Coefficients.empty();
      if (otherFrequency && digital) normaliseAt = s.Gain->Hz;
    } else if (const auto* l = std::get_if<ListFilter>(&s.Filter)) {
      if (l->Hz.size() < 2 || l->Amplitude.size() != l->Hz.size() ||
          l->PhaseDegrees.size() != l->Hz.size() || !Finite(l->Hz) || !Finite(l->Amplitude) ||
          !Finite(l->PhaseDegrees)) {
        why = name +
              ": its response list needs two or more frequencies with their amplitude "
              "and phase";
        return std::nullopt;
      }
      for (size_t i = 1; i < l->Hz.size(); ++i) {
        // Written as a negated comparison so that equal neighbours fail as well as falling ones.
        if (!(l->Hz[i] > l->Hz[i - 1])) {
          why = name + ": the frequencies of its response list do not increase";
          return std::nullopt;
        }
      }
      ready.Amplitude.emplace(l->Hz, l->Amplitude);
      ready.Phase.emplace(l->Hz, l->PhaseDegrees);
    } else if (const auto* p = std::get_if<PolynomialFilter>(&s.Filter)) {
      // Only a straight line maps ground motion to a signal in proportion; its slope is the
      // stage's gain, the offset does not reach a spectrum.
      size_t degree = p->Coefficients.size();
      while (degree > 0 && p->Coefficients[degree - 1] == 0) --degree;
      // Trailing zeros are dropped first, so {2, 0.5, 0} still counts as a straight line, while
      // {2} or {0, 1, 3} is refused.
      if (degree != 2 || !Finite(p->Coefficients)) {
        why = name + ": a polynomial of " + std::to_string(p->Coefficients.size()) +
              " coefficients is no linear response (only c0 + c1 x has one)";
        return std::nullopt;
      }
      ready.Scale *= 1 / p->Coefficients[1];
      if (p->Coefficients[0] != 0) {
        r.notes_.push_back(name + ": the polynomial's offset " + Number(p->Coefficients[0]) +
                           " is left out of the response");
      }
    }
    // Without a sample time the angle per sample would be 0 at every frequency and the filter
    // would look flat.
    if (digital && ready.SampleTime == 0) {
      why = name + ": a digital filter needs its sample rate (Decimation with InputSampleRate)";
      return std::nullopt;
    }
    // An asymmetric FIR filter: coefficients that miss a sum of 1 are scaled to it, mirrored
    // ones are evaluated as the symmetric filter (zero phase), and a truly asymmetric one has the
    // delay the recorder corrected for put back into its phase.
    const bool asymmetric = !ready.Fir.Coefficients.empty() &&
                            ready.Fir.Sym == FirFilter::Symmetry::kNone &&
                            !(std::holds_alternative<CoefficientsFilter>(s.Filter) &&
                              !std::get<CoefficientsFilter>(s.Filter).Denominator.empty());
    if (asymmetric) {
      double sum = 0;
      for (double v : ready.Fir.Coefficients) sum += v;
      if (sum < 1 - kFirSumTolerance || sum > 1 + kFirSumTolerance) {
        if (sum == 0) {
          why = name + ": its FIR coefficients sum to 0";
          return std::nullopt;
        }
        // Scaling must come before AsSymmetric, which drops half of the coefficients and with them
        // half of the sum. Dividing all by the same number keeps mirrored ones equal.
        for (double& v : ready.Fir.Coefficients) v /= sum;
        r.notes_.push_back(name + ": FIR coefficients summing to " + Number(sum) +
                           " scaled to sum to 1");
      }
      ready.Fir = AsSymmetric(ready.Fir);
      // `Decimated` is set here: a stage with FIR coefficients is digital, and the check above
      // refused it without a sample rate. A symmetric filter has zero phase already and gets no
      // shift.
      if (ready.Fir.Sym == FirFilter::Symmetry::kNone) ready.Shift = s.Decimated->Correction;
    }
    if (normaliseAt) {
      // A0 and Scale are set to 1 so that Filter returns the bare filter at both frequencies. With
      // a gain of 100 at 1 Hz, `at` 0.5 and `there` 0.25, A0 becomes 4 and Scale 50: the stage
      // still gives 0.5 * 4 * 50 = 100 at 1 Hz, and 50 at `hz`.
      ready.A0 = 1;
      const double scale = ready.Scale;
      ready.Scale = 1;
      const double at = std::abs(r.Filter(ready, *normaliseAt));
      const double there = std::abs(r.Filter(ready, hz));
      if (!(at > 0) || !std::isfinite(at) || !(there > 0) || !std::isfinite(there)) {
        why = name + ": its filter gives " + (at > 0 ? "no finite value" : "0") + " at " +
              Number(at > 0 ? hz : *normaliseAt) + " Hz, where its gain is to be taken";
        return std::nullopt;
      }
      // The gain moved to the sensitivity's frequency, the filter normalised there.
      ready.A0 = 1 / there;
      ready.Scale = scale / at * there;
    }
    // Only Scale enters the sensitivity; what a filter that was not normalised gives at `hz` is
    // not part of it.
    product *= ready.Scale;
    r.ready_.push_back(std::move(ready));
  }
  // Finite gains can still overflow or underflow when multiplied.
  if (!std::isfinite(product) || product == 0) {
    why = "its stage gains multiply to " + Number(product);
    return std::nullopt;
  }
  r.sensitivity_ = product;
  // The share is of the reported value: against 1000, a computed 960 passes silently and 940 is
  // noted. A differing sign is noted too. The response is kept either way, and evaluation goes by
  // the stages.
  if (reported && std::abs((overall->Value - product) / overall->Value) >= kSensitivityTolerance) {
    r.notes_.push_back("the stages give a sensitivity of " + Number(product) + " at " + Number(hz) +
                       " Hz, the document reports " + Number(overall->Value));
  }
  return r;
}

// Also called by Make on an unfinished Response, so it may rely only on `stages_` and the entry
// passed in. A stage with no filter, or with a polynomial, keeps the value 1 and returns its
// Scale.
Complex Response::Filter(const Ready& r, double hz) const {
  const Stage& s = stages_[r.Index];
  const double wt = kTwoPi * hz * r.SampleTime;
  Complex value = 1;
  if (const auto* pz = std::get_if<PolesZerosFilter>(&s.Filter)) {
    if (pz->Type == PolesZerosFilter::Plane::kDigital) {
      if (!pz->Zeros.empty() || !pz->Poles.empty())
        value = r.A0 * ZTransform(*pz, hz, r.SampleTime);
      else
        value = r.A0;
    } else {
      value = r.A0 * Laplace(*pz, hz);
    }
  } else if (const auto* c = std::get_if<CoefficientsFilter>(&s.Filter)) {
    if (!c->Denominator.empty()) {
      // The IIR case reads the stage's own coefficients, as `r.Fir` holds only the numerator.
      value = Polynomial(c->Numerator, wt) / Polynomial(c->Denominator, wt);
      value *= r.A0;
    } else if (!r.Fir.Coefficients.empty()) {
      value = r.A0 * FirValue(r.Fir, wt);
    }
  } else if (std::holds_alternative<FirFilter>(s.Filter)) {
    if (!r.Fir.Coefficients.empty()) value = r.A0 * FirValue(r.Fir, wt);
  } else if (std::holds_alternative<ListFilter>(s.Filter)) {
    value = std::polar(r.Amplitude->At(hz), r.Phase->At(hz) / 180 * std::numbers::pi);
  }
  // The positive sign works against the z^-k delay in Polynomial: a shift of 0.25 s turns the
  // phase by +90 degrees at 1 Hz. The magnitude is unchanged, so normalisation is not affected.
  if (r.Shift != 0) value *= std::polar(1.0, kTwoPi * hz * r.Shift);
  return value * r.Scale;
}

Complex Response::AtInput(double hz) const {
  Complex value = 1;
  for (const Ready& r : ready_) value *= Filter(r, hz);
  // For an input in NM/S the product is multiplied by 1e9 and is thus per m/s; for units that are
  // no ground motion the factor is 1.
  return value * perMetre_;
}

Complex Response::At(double hz, GroundUnit unit) const {
  Complex value = AtInput(hz);
  // Where the input is no ground motion, velocity is assumed; callers can test Motion() first.
  const GroundUnit from = motion_.value_or(GroundUnit::kVelocity);
  // Per unit of the wanted motion: each step from displacement towards acceleration divides by
  // i w (a response to velocity is i w times the one to displacement).
  const Complex iw(0, kTwoPi * hz);
  // This relies on the enumerators standing in the order displacement, velocity, acceleration.
  // From velocity, acceleration is +1 step and displacement -1; from acceleration to displacement
  // it is -2, two multiplications by i w.
  const int steps = static_cast<int>(unit) - static_cast<int>(from);
  // At 0 Hz i w is 0, so the result is set to 0 instead of dividing by it.
  for (int k = 0; k < steps; ++k) value = hz == 0 ? Complex(0) : value / iw;
  for (int k = 0; k > steps; --k) value *= iw;
  return value;
}

std::optional<GroundUnit> Response::Motion() const {
  return motion_;
}

}  // namespace kuvo::response
