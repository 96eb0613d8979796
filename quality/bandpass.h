// A Butterworth band-pass for display: fourth order (24 dB per octave on each side), designed in
// the Laplace domain and carried over by the bilinear transform with its corners pre-warped, so
// that the response is exactly -3 dB at both corners; run as four biquad sections in series
// (transposed direct form II, in double precision), causal (one pass, as a helicorder draws).
#pragma once

#include <array>
#include <complex>
#include <optional>
#include <string>
#include <string_view>

namespace kuvo::quality {

struct Band {
  double Low = 0, High = 0;  // Hz
};

// "1-10" (Hz); empty with `why` set when it is not two numbers, the lower above zero and below
// the higher.
std::optional<Band> ParseBand(std::string_view text, std::string& why);
// "1-10 Hz" for titles.
std::string BandText(const Band& band);

class Bandpass {
 public:
  static constexpr int kOrder = 4;

  // Empty with `why` set when the band does not fit the rate (its upper corner at or above
  // the Nyquist frequency).
  static std::optional<Bandpass> Design(const Band& band, double rate, std::string& why);

  // The next output. The first sample of a run goes to Start instead.
  double Step(double x) {
    for (Section& s : sections_) {
      const double y = s.B0 * x + s.Z1;
      s.Z1 = s.B1 * x - s.A1 * y + s.Z2;
      s.Z2 = s.B2 * x - s.A2 * y;
      x = y;
    }
    return x;
  }
  // Starts a run at x as if x had always been the input: the offset of a recording then sets off
  // no ringing at the start of the day or after a gap. Returns the output (zero).
  double Start(double x);
  // The response at a frequency.
  std::complex<double> At(double hz) const;

 private:
  struct Section {
    double B0 = 0, B1 = 0, B2 = 0, A1 = 0, A2 = 0;
    double Z1 = 0, Z2 = 0;
  };
  // One per pair of complex conjugate poles.
  std::array<Section, kOrder> sections_;
  double rate_ = 1;
};

}  // namespace kuvo::quality
