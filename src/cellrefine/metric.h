// Cell metric: reciprocal cell, volume, the quadratic form Q = 1/d^2 of a reflection, and the
// conversions between Q, d and the diffraction angle.
#pragma once

#include "cellrefine/data_set.h"

namespace cellrefine {

// 4 atan(1), computed once and used for every conversion.
double pi();

struct ReciprocalCell {
  double a_star = 0, b_star = 0, c_star = 0;
  double cos_alpha_star = 0, cos_beta_star = 0, cos_gamma_star = 0;
};

struct CellMetric {
  ReciprocalCell
      cell;  // of the direct input: the reciprocal cell; of a reciprocal input: the direct one
  double volume = 0;  // V (or V* for a reciprocal input)
};

// 1 - ca^2 - cb^2 - cg^2 + 2 ca cb cg from the cosines of the three angles: (V/abc)^2, the square
// of the volume factor, > 0 exactly when the angles close a cell.
double volumesquare(double ca, double cb, double cg);

// A cell angle lies in (0, half turn]: an angle of 0 or less (a cosine of exactly 1) becomes
// itself plus a half turn. half_turn is pi() or 180 for the unit of the angle.
inline double wrapped(double angle, double half_turn) {
  return angle <= 0.0 ? angle + half_turn : angle;
}

// Lengths, then angles in radians.
CellMetric recipcell(double a, double b, double c, double alpha, double beta, double gamma);

// Coefficients in 1/angstrom^2: Q = A h^2 + B k^2 + C l^2 + D kl + E hl + F hk.
struct QuadraticForm {
  double A = 0, B = 0, C = 0, D = 0, E = 0, F = 0;
};

QuadraticForm quadform(const ReciprocalCell& r);

// The product of two indices in 64-bit integers (exact for any 32-bit indices), as a double.
// Sums of such products are then exact as long as they stay below 2^53, as every real index does.
inline double indexproduct(std::int32_t a, std::int32_t b) {
  return static_cast<double>(std::int64_t{a} * std::int64_t{b});
}

double qvalue(const QuadraticForm& q, std::int32_t h, std::int32_t k, std::int32_t l);
double dfromq(double q);                         // 1/sqrt(Q)
double thetafromq(double q, double lambda);      // asin(lambda sqrt(Q)/2), radians
double qfromtheta(double theta, double lambda);  // (2 sin(theta)/lambda)^2

}  // namespace cellrefine
