// Designing and starting the display band-pass.
#include "quality/bandpass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace kuvo::quality {
namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;

std::optional<double> Number(std::string_view text) {
  if (text.empty() || text.size() > 32) return std::nullopt;
  const std::string s(text);
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

std::optional<Band> ParseBand(std::string_view text, std::string& why) {
  const size_t dash = text.find('-', 1);
  const std::optional<double> low =
      dash == std::string_view::npos ? std::nullopt : Number(text.substr(0, dash));
  const std::optional<double> high =
      dash == std::string_view::npos ? std::nullopt : Number(text.substr(dash + 1));
  if (!low || !high) {
    why = "the band is two frequencies in Hz, the lower first: 1-10";
    return std::nullopt;
  }
  if (!(*low > 0) || !(*low < *high)) {
    why = "the lower corner must be above 0 Hz and below the upper one: 1-10, not " +
          std::string(text);
    return std::nullopt;
  }
  return Band{*low, *high};
}

std::string BandText(const Band& band) {
  char text[64];
  std::snprintf(text, sizeof text, "%g-%g Hz", band.Low, band.High);
  return text;
}

std::optional<Bandpass> Bandpass::Design(const Band& band, double rate, std::string& why) {
  if (!(band.Low > 0 && band.Low < band.High && rate > 0)) {
    why = "no band";
    return std::nullopt;
  }
  if (!(band.High < rate / 2)) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "the band's upper corner (%g Hz) is not below the Nyquist frequency of %g sps "
                  "(%g Hz)",
                  band.High, rate, rate / 2);
    why = text;
    return std::nullopt;
  }
  // The corners where the digital filter is to have them, as the analog filter must place them.
  const double fs2 = 2 * rate;
  const double w1 = fs2 * std::tan(kPi * band.Low / rate);
  const double w2 = fs2 * std::tan(kPi * band.High / rate);
  const double w0 = std::sqrt(w1 * w2), width = w2 - w1;

  // The low-pass prototype's poles on the unit circle's left half; each gives two band-pass
  // poles, the roots of s^2 - p B s + w0^2. Those above the real axis, mapped to z, each make
  // a section with its conjugate, a zero at z = 1 (DC) and one at z = -1 (Nyquist).
  std::vector<Complex> upper;
  for (int k = 0; k < kOrder; ++k) {
    const Complex p = std::polar(1.0, kPi * (2 * k + kOrder + 1) / (2 * kOrder));
    const Complex half = p * width / 2.0;
    const Complex root = std::sqrt(half * half - w0 * w0);
    for (const Complex s : {half + root, half - root}) {
      if (s.imag() > 0) upper.push_back((fs2 + s) / (fs2 - s));
    }
  }
  Bandpass f;
  f.rate_ = rate;
  if (upper.size() != kOrder) {
    why = "the band cannot be designed at this rate";
    return std::nullopt;
  }
  std::sort(upper.begin(), upper.end(),
            [](Complex a, Complex b) { return std::abs(a) < std::abs(b); });
  for (int k = 0; k < kOrder; ++k) {
    Section& s = f.sections_[k];
    s.B0 = 1;
    s.B1 = 0;
    s.B2 = -1;
    s.A1 = -2 * upper[k].real();
    s.A2 = std::norm(upper[k]);
  }
  // Unity gain at the centre, shared out evenly so that no section's output grows large.
  const double centre = std::atan(w0 / fs2) / kPi * rate;
  const double gain = std::pow(1 / std::abs(f.At(centre)), 1.0 / kOrder);
  for (Section& s : f.sections_) {
    s.B0 *= gain;
    s.B2 *= gain;
  }
  return f;
}

double Bandpass::Start(double x) {
  // The steady state under a constant input: every section then passes on H(1) x.
  for (Section& s : sections_) {
    const double y = (s.B0 + s.B1 + s.B2) / (1 + s.A1 + s.A2) * x;
    s.Z2 = s.B2 * x - s.A2 * y;
    s.Z1 = s.B1 * x - s.A1 * y + s.Z2;
    x = y;
  }
  return x;
}

std::complex<double> Bandpass::At(double hz) const {
  const Complex z1 = std::polar(1.0, -2 * kPi * hz / rate_);  // z^-1
  Complex h = 1;
  for (const Section& s : sections_) {
    h *= (s.B0 + s.B1 * z1 + s.B2 * z1 * z1) / (1.0 + s.A1 * z1 + s.A2 * z1 * z1);
  }
  return h;
}

}  // namespace kuvo::quality
