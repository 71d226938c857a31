// Reciprocal cell, volume and the quadratic form of a unit cell, and the conversions between
// Q = 1/d^2, d and theta. The reciprocal of a reciprocal cell is the direct cell, so
// recipcell serves both directions.
#include "cellrefine/metric.h"

#include <cmath>

namespace cellrefine {

double pi() {
  static const double value = 4 * std::atan(1.0);
  return value;
}

// Reciprocal cell from the direct one (International Tables for Crystallography, Vol. B,
// ch. 1.1): f = V/(abc), a* = sin(alpha)/(f a), cos(alpha*) = (cb cg - ca)/(sb sg).
CellMetric recipcell(double a, double b, double c, double alpha, double beta, double gamma) {
  const double sa = std::sin(alpha), sb = std::sin(beta), sg = std::sin(gamma);
  const double ca = std::cos(alpha), cb = std::cos(beta), cg = std::cos(gamma);
  const double f = std::sqrt(volumesquare(ca, cb, cg));
  CellMetric m;
  m.volume = f * a * b * c;
  // The inverse volume is formed here although nothing reads it: a volume that underflows to 0
  // must end the run in the traps as a division by zero, before a* and the quadratic form overflow.
  // volatile keeps the compiler from dropping the division.
  volatile double inverse_volume = 1 / m.volume;
  static_cast<void>(inverse_volume);
  m.cell.a_star = sa / (f * a);
  m.cell.b_star = sb / (f * b);
  m.cell.c_star = sg / (f * c);
  m.cell.cos_alpha_star = (cb * cg - ca) / (sb * sg);
  m.cell.cos_beta_star = (cg * ca - cb) / (sg * sa);
  m.cell.cos_gamma_star = (ca * cb - cg) / (sa * sb);
  return m;
}

double volumesquare(double ca, double cb, double cg) {
  // Kept in this order of terms: the report's last digits depend on it.
  return 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
}

QuadraticForm quadform(const ReciprocalCell& r) {
  // cos(90 deg) comes out near 1e-17, so the cross terms of a right angle are noise; the
  // limit is the single-precision 1e-15 (1.0000000036274937e-15), and a term equal to it goes.
  static const double limit = static_cast<double>(1e-15f);
  auto clean = [](double v) { return std::fabs(v) <= limit ? 0.0 : v; };
  QuadraticForm q;
  q.A = r.a_star * r.a_star;
  q.B = r.b_star * r.b_star;
  q.C = r.c_star * r.c_star;
  q.D = clean(2 * r.b_star * r.c_star * r.cos_alpha_star);
  q.E = clean(2 * r.c_star * r.a_star * r.cos_beta_star);
  q.F = clean(2 * r.a_star * r.b_star * r.cos_gamma_star);
  return q;
}

double qvalue(const QuadraticForm& q, std::int32_t h, std::int32_t k, std::int32_t l) {
  // h*k in integers first: exact, and the same on every machine
  const double hh = indexproduct(h, h), kk = indexproduct(k, k), ll = indexproduct(l, l);
  const double kl = indexproduct(k, l), hl = indexproduct(h, l), hk = indexproduct(h, k);
  return q.A * hh + q.B * kk + q.C * ll + q.D * kl + q.E * hl + q.F * hk;
}

double dfromq(double q) { return 1 / std::sqrt(q); }

double thetafromq(double q, double lambda) { return std::asin(lambda * std::sqrt(q) / 2); }

double qfromtheta(double theta, double lambda) {
  const double s = 2 * std::sin(theta) / lambda;
  return s * s;
}

}  // namespace cellrefine
