// The t distribution through the regularised incomplete beta function,
// P(T > t) = I_x(nu/2, 1/2) / 2 with x = nu / (nu + t^2), the function by its continued
// fraction (Abramowitz & Stegun 26.5.8 and 26.7.1; Lentz's evaluation). The quantile is found by
// bisection on x, which needs nothing but the tail and stays inside (0, 1).
#include "cellrefine/tdist.h"

#include <cmath>
#include <limits>

namespace cellrefine {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double eps = std::numeric_limits<double>::epsilon();
// Keeps the continued fraction's denominators off 0.
constexpr double tiny = 1e-300;

// The continued fraction of I_x(a, b), for x < (a + 1) / (a + b + 2) where it converges fast.
double betafraction(double a, double b, double x) {
  const double qab = a + b, qap = a + 1.0, qam = a - 1.0;
  double c = 1.0;
  double d = 1.0 - qab * x / qap;
  if (std::fabs(d) < tiny) d = tiny;
  d = 1.0 / d;
  double h = d;
  for (int m = 1; m <= 1000; ++m) {
    const double m2 = 2.0 * m;
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < tiny) d = tiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    h *= d * c;
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < tiny) d = tiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    const double step = d * c;
    h *= step;
    if (std::fabs(step - 1.0) < eps) break;
  }
  return h;
}

// I_x(a, b) for 0 <= x <= 1.
double incompletebeta(double a, double b, double x) {
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                a * std::log(x) + b * std::log1p(-x));
  if (x < (a + 1.0) / (a + b + 2.0)) return front * betafraction(a, b, x) / a;
  return 1.0 - front * betafraction(b, a, 1.0 - x) / b;
}

}  // namespace

double tupper(double t, int nu) {
  if (nu < 1 || std::isnan(t)) return nan;
  const double n = nu;
  const double x = n / (n + t * t);
  const double tail = 0.5 * incompletebeta(0.5 * n, 0.5, x);
  return t >= 0.0 ? tail : 1.0 - tail;
}

double tupperquantile(double q, int nu) {
  if (nu < 1 || !(q > 0.0 && q < 1.0)) return nan;
  if (q > 0.5) return -tupperquantile(1.0 - q, nu);
  if (q == 0.5) return 0.0;
  // The tail I_x(nu/2, 1/2) / 2 rises with x from 0 to 1/2: bisect for x, then t from x.
  const double n = nu;
  double lo = 0.0, hi = 1.0;
  for (int i = 0; i < 2000 && hi - lo > 4.0 * eps * hi; ++i) {
    // Halving in ratio while the bracket spans decades, so that a tiny x is found as fast.
    const double mid = lo > 0.0 && hi / lo > 4.0 ? std::sqrt(lo * hi)
                       : lo > 0.0                ? 0.5 * (lo + hi)
                                                 : 0.5 * hi;
    if (0.5 * incompletebeta(0.5 * n, 0.5, mid) < q)
      lo = mid;
    else
      hi = mid;
  }
  const double x = 0.5 * (lo + hi);
  return std::sqrt(n * (1.0 - x) / x);
}

double bonferronibound(int lines, int freedom) {
  if (lines < 1 || freedom < 1) return nan;
  return tupperquantile(0.05 / (2.0 * lines), freedom);
}

}  // namespace cellrefine
