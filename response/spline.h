// The interpolating cubic spline through a response list's points, with the end conditions the
// field interpolates such lists with ("not a knot": one cubic over the first two intervals and
// one over the last two), continued beyond the ends by those cubics; straight lines between
// fewer than four points.
#pragma once

#include <vector>

namespace kuvo::response {

class Spline {
 public:
  // Strictly increasing x, as many y; at least two points.
  Spline(std::vector<double> x, std::vector<double> y);
  double At(double x) const;

 private:
  std::vector<double> x_, y_, second_;  // second derivatives at the points
};

}  // namespace kuvo::response
