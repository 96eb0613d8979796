// The two characteristic functions.
#include "detect/sta_lta.h"

#include <stdexcept>

namespace kuvo::detect {
namespace {

// The recursive LTA starts just above zero: a stretch that begins in silence gives 0, not 0/0.
constexpr double kTinyLta = 1e-99;

}  // namespace

std::optional<Method> ParseMethod(std::string_view text) {
  if (text == "classic") return Method::kClassic;
  if (text == "recursive") return Method::kRecursive;
  return std::nullopt;
}

const char* MethodName(Method method) {
  return method == Method::kClassic ? "classic" : "recursive";
}

int64_t WindowSamples(double seconds, double rate) {
  const double samples = seconds * rate;
  return samples >= 1 && samples < 1e15 ? static_cast<int64_t>(samples) : 0;
}

StaLta::StaLta(Method method, int64_t nsta, int64_t nlta)
    : method_(method), nsta_(nsta), nlta_(nlta) {
  if (nsta < 1 || nlta <= nsta) throw std::invalid_argument("STA/LTA windows: 1 <= nsta < nlta");
  if (method == Method::kClassic) {
    squares_.assign(static_cast<size_t>(nlta), 0.0);
    ratio_ = static_cast<double>(nlta) / static_cast<double>(nsta);
  } else {
    cs_ = 1.0 / static_cast<double>(nsta);
    cl_ = 1.0 / static_cast<double>(nlta);
  }
  Restart();
}

void StaLta::Restart() {
  n_ = 0;
  at_ = 0;
  sta_ = 0;
  lta_ = method_ == Method::kClassic ? 0 : kTinyLta;
}

double StaLta::Classic(double x) {
  // squares_[at_] holds the square nlta samples back, the one leaving the long window; the one
  // leaving the short window is nsta places behind the current one. Each sum takes the new
  // square less the leaving one in a single step, as the reference does.
  const double sq = x * x;
  int64_t shortOut = at_ - nsta_;
  if (shortOut < 0) shortOut += nlta_;
  const double leavingShort = n_ >= nsta_ ? squares_[static_cast<size_t>(shortOut)] : 0.0;
  const double leavingLong = n_ >= nlta_ ? squares_[static_cast<size_t>(at_)] : 0.0;
  sta_ += sq - leavingShort;
  lta_ += sq - leavingLong;
  squares_[static_cast<size_t>(at_)] = sq;
  if (++at_ == nlta_) at_ = 0;
  return n_++ >= nlta_ - 1 ? sta_ / lta_ * ratio_ : 0.0;
}

double StaLta::Recursive(double x) {
  // The first sample of a stretch only starts it.
  if (n_++ == 0) return 0.0;
  const double sq = x * x;
  sta_ = cs_ * sq + (1 - cs_) * sta_;
  lta_ = cl_ * sq + (1 - cl_) * lta_;
  return n_ > nlta_ ? sta_ / lta_ : 0.0;
}

}  // namespace kuvo::detect
