// The parameters in (0, 1) where a curve's coordinate may peak: the roots of
// its derivative. One solver, so the font reader's boxes and the converter's
// agree to the last bit.
#pragma once

#include <cmath>

namespace kelmetra {

// The roots in (0, 1) of a t^2 + b t + c, stably; a linear one when a is 0.
template <class Each>
void EachRootInUnitInterval(double a, double b, double c, Each each) {
  auto take = [&each](double t) {
    if (t > 0 && t < 1) each(t);
  };
  if (a == 0) {
    if (b != 0) take(-c / b);
    return;
  }
  const double discriminant = b * b - 4 * a * c;
  if (discriminant < 0) return;
  const double q = -0.5 * (b + std::copysign(std::sqrt(discriminant), b));
  take(q / a);
  if (q != 0) take(c / q);
}

}  // namespace kelmetra
