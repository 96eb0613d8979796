// STA/LTA characteristic functions, sample by sample: the classic one (the mean square over a
// short window ending at the sample, divided by that over a long one) and the recursive one
// (both means exponentially weighted), with the values the field's scripts get from ObsPy's
// classic_sta_lta and recursive_sta_lta on the same samples, to the last bit. Both give 0 over
// the first long window of a stretch (from its first sample to the one before the long window
// is full: classic, its first value at sample nlta - 1; recursive at nlta), so that no trigger
// comes of their start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kuvo::detect {

enum class Method : uint8_t { kClassic, kRecursive };

// "classic" or "recursive".
std::optional<Method> ParseMethod(std::string_view text);
const char* MethodName(Method method);

// A window of `seconds` at `rate` in samples, as ObsPy's Trace.trigger takes it: the product
// truncated (0.29 s at 100 sps is 28 samples).
int64_t WindowSamples(double seconds, double rate);

class StaLta {
 public:
  // Windows in samples: 1 <= nsta < nlta.
  StaLta(Method method, int64_t nsta, int64_t nlta);

  // The function at the next sample of the stretch.
  double Step(double x) { return method_ == Method::kClassic ? Classic(x) : Recursive(x); }
  // A new stretch begins (after a gap): its start-up comes again.
  void Restart();

  int64_t Nsta() const { return nsta_; }
  int64_t Nlta() const { return nlta_; }

 private:
  double Classic(double x);
  double Recursive(double x);

  Method method_;
  int64_t nsta_, nlta_;
  int64_t n_ = 0;  // samples of the stretch before this one
  double sta_ = 0, lta_ = 0;
  // Classic: the running sums of squares over the windows, and the last nlta squares.
  std::vector<double> squares_;
  int64_t at_ = 0;    // where the current square goes in squares_
  double ratio_ = 1;  // nlta / nsta: the sums' quotient made a quotient of means
  // Recursive: the weights of a new square.
  double cs_ = 0, cl_ = 0;
};

}  // namespace kuvo::detect
