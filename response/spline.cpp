// A not-a-knot cubic spline, solved as a tridiagonal system for its second derivatives.
#include "response/spline.h"

#include <algorithm>
#include <iterator>

namespace kuvo::response {

Spline::Spline(std::vector<double> x, std::vector<double> y) : x_(std::move(x)), y_(std::move(y)) {
  const size_t m = x_.size();
  second_.assign(m, 0);
  if (m < 4) return;  // straight lines
  std::vector<double> h(m - 1);
  for (size_t i = 0; i + 1 < m; ++i) h[i] = x_[i + 1] - x_[i];
  // Rows 1 .. m-2: h[i-1] M[i-1] + 2 (h[i-1] + h[i]) M[i] + h[i] M[i+1] = r[i]. The not-a-knot
  // rows (a continuous third derivative at x[1] and x[m-2]) give M[0] and M[m-1] from their
  // neighbours; put into rows 1 and m-2 they leave a tridiagonal system in M[1] .. M[m-2].
  const size_t n = m - 2;
  std::vector<double> lower(n), diag(n), upper(n), rhs(n);
  for (size_t k = 0; k < n; ++k) {
    const size_t i = k + 1;
    lower[k] = h[i - 1];
    diag[k] = 2 * (h[i - 1] + h[i]);
    upper[k] = h[i];
    rhs[k] = 6 * ((y_[i + 1] - y_[i]) / h[i] - (y_[i] - y_[i - 1]) / h[i - 1]);
  }
  // M[0] = ((h0 + h1) M[1] - h0 M[2]) / h1.
  diag[0] += h[0] * (h[0] + h[1]) / h[1];
  upper[0] -= h[0] * h[0] / h[1];
  // M[m-1] = ((h[m-3] + h[m-2]) M[m-2] - h[m-2] M[m-3]) / h[m-3].
  const double a = h[m - 3], b = h[m - 2];
  diag[n - 1] += b * (a + b) / a;
  lower[n - 1] -= b * b / a;
  if (n == 2) {
    // Both ends touch both unknowns: solve the 2 x 2 system directly.
    const double det = diag[0] * diag[1] - upper[0] * lower[1];
    second_[1] = (rhs[0] * diag[1] - upper[0] * rhs[1]) / det;
    second_[2] = (diag[0] * rhs[1] - lower[1] * rhs[0]) / det;
  } else {
    for (size_t k = 1; k < n; ++k) {
      const double f = lower[k] / diag[k - 1];
      diag[k] -= f * upper[k - 1];
      rhs[k] -= f * rhs[k - 1];
    }
    second_[n] = rhs[n - 1] / diag[n - 1];
    for (size_t k = n - 1; k-- > 0;)
      second_[k + 1] = (rhs[k] - upper[k] * second_[k + 2]) / diag[k];
  }
  second_[0] = ((h[0] + h[1]) * second_[1] - h[0] * second_[2]) / h[1];
  second_[m - 1] = ((a + b) * second_[m - 2] - b * second_[m - 3]) / a;
}

double Spline::At(double x) const {
  const size_t m = x_.size();
  // The interval holding x, the first or last beyond the ends.
  size_t i = static_cast<size_t>(std::upper_bound(x_.begin(), x_.end(), x) - x_.begin());
  i = std::clamp<size_t>(i, 1, m - 1) - 1;
  const double h = x_[i + 1] - x_[i];
  const double t = (x - x_[i]) / h, u = 1 - t;
  const double line = u * y_[i] + t * y_[i + 1];
  if (m < 4) return line;
  return line + h * h / 6 * ((u * u * u - u) * second_[i] + (t * t * t - t) * second_[i + 1]);
}

}  // namespace kuvo::response
