/*
 * Checks the path from a unit cell to its reciprocal cell and on to Q = 1/d^2, the d-spacing and
 * the Bragg angle. A cell in degrees goes through rad and metric_of into recipcell, whose
 * reciprocal cell feeds quadform; the six coefficients go to qvalue, and its result to dfromq or
 * thetafromq. Special cells are compared with closed formulas, silicon lines with precomputed
 * values, and seeded random cells with a second route that inverts the direct metric tensor. Cross
 * terms that must vanish are compared exactly with 0.
 */
#include "cellrefine/metric.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

namespace cellrefine {
namespace {

double rad(double degrees) { return degrees * pi() / 180; }

// UnitCell holds degrees in these tests while recipcell takes radians, so the angles are converted
// here and the lengths pass unchanged.
CellMetric metric_of(const UnitCell& u) {
  return recipcell(u.a, u.b, u.c, rad(u.alpha), rad(u.beta), rad(u.gamma));
}

TEST(Pi, IsTheDoubleNearestPi) { EXPECT_EQ(pi(), std::numbers::pi); }

TEST(Recipcell, CubicCellIsExact) {
  const CellMetric m = metric_of({5, 5, 5, 90, 90, 90});
  // The cosines are about 6e-17, so their squares, near 4e-33, are lost against 1 and exact
  // equality holds.
  EXPECT_EQ(volumesquare(std::cos(rad(90)), std::cos(rad(90)), std::cos(rad(90))), 1.0);
  EXPECT_EQ(m.volume, 125.0);
  EXPECT_DOUBLE_EQ(m.cell.a_star, 0.2);
  EXPECT_DOUBLE_EQ(m.cell.b_star, 0.2);
  EXPECT_DOUBLE_EQ(m.cell.c_star, 0.2);

  const QuadraticForm q = quadform(m.cell);
  EXPECT_DOUBLE_EQ(q.A, 0.04);
  EXPECT_DOUBLE_EQ(q.B, 0.04);
  EXPECT_DOUBLE_EQ(q.C, 0.04);
  // cos(90 deg) is about 6e-17 in double; the cross terms must come out exactly 0.
  EXPECT_EQ(q.D, 0.0);
  EXPECT_EQ(q.E, 0.0);
  EXPECT_EQ(q.F, 0.0);
  EXPECT_DOUBLE_EQ(qvalue(q, 1, 1, 1), 0.12);
  EXPECT_DOUBLE_EQ(dfromq(qvalue(q, 1, 1, 1)), 1 / std::sqrt(0.12));
}

TEST(Recipcell, HexagonalCellKeepsTheGammaCrossTerm) {
  const double a = 3.2, c = 5.2;
  const QuadraticForm q = quadform(metric_of({a, a, c, 90, 90, 120}).cell);
  // a* = 2/(sqrt(3) a), gamma* = 60 deg: A = B = 4/(3 a^2) and F = 2 a*^2 cos 60 = A.
  const double a_star_sq = 4 / (3 * a * a);
  EXPECT_NEAR(q.A, a_star_sq, 1e-14 * a_star_sq);
  EXPECT_NEAR(q.B, a_star_sq, 1e-14 * a_star_sq);
  EXPECT_NEAR(q.C, 1 / (c * c), 1e-14 / (c * c));
  EXPECT_NEAR(q.F, a_star_sq, 1e-14 * a_star_sq);
  // The right angles alpha and beta leave only rounding residue in their cosines, which quadform
  // cuts to 0, while the gamma term survives.
  EXPECT_EQ(q.D, 0.0);
  EXPECT_EQ(q.E, 0.0);
}

TEST(Recipcell, MonoclinicCellHasOnlyTheBetaCrossTerm) {
  const double a = 7, b = 8, c = 9, beta = rad(100);
  const QuadraticForm q = quadform(recipcell(a, b, c, rad(90), beta, rad(90)).cell);
  // b unique: a* = 1/(a sin beta), c* = 1/(c sin beta), cos beta* = -cos beta.
  const double s2 = std::sin(beta) * std::sin(beta);
  // E = 2 a* c* cos beta*. With cos 100 deg = -0.1736 this is 0.3473/(63 x 0.9698), about 0.00568;
  // it is positive, so it can also scale the tolerance below.
  const double want_e = -2 * std::cos(beta) / (a * c * s2);
  EXPECT_EQ(q.D, 0.0);
  EXPECT_EQ(q.F, 0.0);
  EXPECT_GT(q.E, 0.0);
  EXPECT_NEAR(q.E, want_e, 1e-13 * want_e);
  EXPECT_NEAR(q.A, 1 / (a * a * s2), 1e-13 / (a * a * s2));
  EXPECT_NEAR(q.B, 1 / (b * b), 1e-13 / (b * b));
  EXPECT_NEAR(q.C, 1 / (c * c * s2), 1e-13 / (c * c * s2));
}

TEST(Recipcell, ReciprocalOfTheReciprocalIsTheStart) {
  const UnitCell cells[] = {
      {5, 5, 5, 90, 90, 90},           // cubic
      {3.2, 3.2, 5.2, 90, 90, 120},    // hexagonal
      {7, 8, 9, 90, 100, 90},          // monoclinic
      {4.1, 5.3, 6.7, 78, 95.5, 104},  // triclinic
      {6, 6, 6, 55, 55, 55},           // rhombohedral, sharp
      {10.5, 3.1, 7.7, 115, 70, 98},   // triclinic, long and thin
  };
  for (const UnitCell& u : cells) {
    SCOPED_TRACE(testing::Message() << u.a << ' ' << u.b << ' ' << u.c << ' ' << u.alpha << ' '
                                    << u.beta << ' ' << u.gamma);
    const CellMetric r = metric_of(u);
    // recipcell takes angles, so the reciprocal cosines go through acos first. The "star" fields
    // of d then hold direct lengths and cosines again.
    const CellMetric d =
        recipcell(r.cell.a_star, r.cell.b_star, r.cell.c_star, std::acos(r.cell.cos_alpha_star),
                  std::acos(r.cell.cos_beta_star), std::acos(r.cell.cos_gamma_star));
    EXPECT_NEAR(d.cell.a_star, u.a, 1e-12 * u.a);
    EXPECT_NEAR(d.cell.b_star, u.b, 1e-12 * u.b);
    EXPECT_NEAR(d.cell.c_star, u.c, 1e-12 * u.c);
    EXPECT_NEAR(d.cell.cos_alpha_star, std::cos(rad(u.alpha)), 1e-12);
    EXPECT_NEAR(d.cell.cos_beta_star, std::cos(rad(u.beta)), 1e-12);
    EXPECT_NEAR(d.cell.cos_gamma_star, std::cos(rad(u.gamma)), 1e-12);
    // Of a reciprocal input the volume is V* = 1/V.
    EXPECT_NEAR(d.volume, 1 / r.volume, 1e-12 / r.volume);
  }
}

TEST(Quadform, CrossTermsAtTheSinglePrecisionLimitAreZeroed) {
  // The limit is the float nearest 1e-15 widened to double, slightly above the double 1e-15.
  // Values between the two are zeroed, which a double-precision limit would not do.
  const double limit = static_cast<double>(1e-15f);  // 1.0000000036274937e-15
  enum Term { D, E, F };
  struct Case {
    Term term;
    double value;
    bool zeroed;
    const char* what;
  };
  const Case cases[] = {
      {D, limit, true, "exactly at the limit"},
      {E, -limit, true, "exactly at the limit, negative"},
      {F, limit, true, "exactly at the limit"},
      {D, 1e-15, true, "double 1e-15 lies below the single-precision limit"},
      {E, 1.000000002e-15, true, "above 1e-15 but below the single-precision limit"},
      {D, std::nextafter(limit, 1.0), false, "one step above"},
      {E, std::nextafter(limit, 1.0), false, "one step above"},
      {F, -std::nextafter(limit, 1.0), false, "one step above, negative"},
      {F, 6.123233995736766e-17, true, "cos(pi/2) in double"},
      {D, 0.25, false, "an ordinary cross term"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The pair of axes of each term is 1 and 0.5, so 2 x 1 x 0.5 = 1 exactly and the cross
    // term equals the cosine handed in.
    ReciprocalCell r;
    // Each term reads the two axes it couples: D takes b* and c*, E takes a* and c*, F takes a*
    // and b*. The third axis is 0.
    if (c.term == D) r = {0, 1, 0.5, c.value, 0, 0};
    if (c.term == E) r = {0.5, 0, 1, 0, c.value, 0};
    if (c.term == F) r = {1, 0.5, 0, 0, 0, c.value};
    const QuadraticForm q = quadform(r);
    const double got = c.term == D ? q.D : c.term == E ? q.E : q.F;
    if (c.zeroed) {
      EXPECT_EQ(got, 0.0);
      // EXPECT_EQ accepts -0.0 as 0.0, so the sign is tested separately; the case E = -limit would
      // show a cutoff that kept the minus sign.
      EXPECT_FALSE(std::signbit(got));
    } else {
      EXPECT_EQ(got, c.value);
    }
  }
}

// Deterministic on every platform: the raw engine output, scaled by hand.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : engine_(seed) {}
  double uniform(double lo, double hi) {
    // The shift keeps the top 53 of 64 bits, which a double holds exactly; times 2^-53 gives a
    // value from 0 up to but not including 1. The standard fixes the engine's output but not the
    // algorithm of its distributions.
    const double u = static_cast<double>(engine_() >> 11) * 0x1p-53;
    return lo + (hi - lo) * u;
  }

 private:
  std::mt19937_64 engine_;
};

using Matrix3 = std::array<std::array<double, 3>, 3>;

// Direct metric tensor G: G_ij = a_i . a_j.
Matrix3 metric_tensor(const UnitCell& u) {
  const double ca = std::cos(rad(u.alpha)), cb = std::cos(rad(u.beta)), cg = std::cos(rad(u.gamma));
  return {{{u.a * u.a, u.a * u.b * cg, u.a * u.c * cb},
           {u.a * u.b * cg, u.b * u.b, u.b * u.c * ca},
           {u.a * u.c * cb, u.b * u.c * ca, u.c * u.c}}};
}

// Expansion along the first row. For a metric tensor the determinant is the squared cell volume.
double det3(const Matrix3& g) {
  return g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) -
         g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
         g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
}

// Inverse by cofactors: (G^-1)_ij = C_ji / det G.
Matrix3 inverse3(const Matrix3& g) {
  Matrix3 inv{};
  const double det = det3(g);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Cyclic indices carry the cofactor sign, so no (-1)^(i+j) is needed. For i = 0, j = 1 the
      // rows are 2, 0 and the columns 1, 2, giving g21 g02 - g22 g01, already the signed C_10.
      const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      inv[i][j] = (g[r0][c0] * g[r1][c1] - g[r0][c1] * g[r1][c0]) / det;
    }
  }
  return inv;
}

UnitCell random_cell(int system, Draw& draw) {
  const double a = draw.uniform(2, 25), b = draw.uniform(2, 25), c = draw.uniform(2, 25);
  switch (system) {
    case 1:
      while (true) {
        // A braced list evaluates its draws from left to right, so the angles are reproducible for
        // a given seed.
        const UnitCell u{
            a, b, c, draw.uniform(60, 120), draw.uniform(60, 120), draw.uniform(60, 120)};
        // Angles drawn independently may not close into a cell: three of 120 deg give a flat one
        // with determinant 0. The bound keeps V/(abc) above sqrt(0.1), about 0.316, so the inverse
        // stays well conditioned.
        if (det3(metric_tensor(u)) > 0.1 * (a * b * c) * (a * b * c)) return u;
      }
    case 2:
      // Starting at 91 deg keeps beta off the right angle, so the E term is present in each
      // monoclinic cell.
      return {a, b, c, 90, draw.uniform(91, 125), 90};
    case 3:
      return {a, b, c, 90, 90, 90};
    case 4:
      return {a, a, c, 90, 90, 120};
    case 5: {
      // Three equal angles must stay below 120 deg; at 110 deg V^2/(abc)^2 is still about 0.57.
      const double angle = draw.uniform(45, 110);
      return {a, a, a, angle, angle, angle};
    }
    case 6:
      return {a, a, c, 90, 90, 90};
    default:
      return {a, a, a, 90, 90, 90};
  }
}

TEST(Metric, AgreesWithTheInverseMetricTensor) {
  Draw draw(20240611);
  const double lambda = 1.5406;
  for (int system = 1; system <= 7; ++system) {
    for (int trial = 0; trial < 25; ++trial) {
      const UnitCell u = random_cell(system, draw);
      SCOPED_TRACE(testing::Message() << "system " << system << ": " << u.a << ' ' << u.b << ' '
                                      << u.c << ' ' << u.alpha << ' ' << u.beta << ' ' << u.gamma);
      const Matrix3 g = metric_tensor(u);
      const Matrix3 gi = inverse3(g);
      const CellMetric m = metric_of(u);
      const double v = std::sqrt(det3(g));
      EXPECT_NEAR(m.volume, v, 1e-12 * v);
      EXPECT_NEAR(std::sqrt(volumesquare(std::cos(rad(u.alpha)), std::cos(rad(u.beta)),
                                         std::cos(rad(u.gamma)))),
                  v / (u.a * u.b * u.c), 1e-12);

      const QuadraticForm q = quadform(m.cell);
      for (int h = -3; h <= 3; ++h) {
        for (int k = -3; k <= 3; ++k) {
          for (int l = -3; l <= 3; ++l) {
            // For 0 0 0, Q is 0: there is no finite d, and the relative tolerance would shrink to
            // 0.
            if (h == 0 && k == 0 && l == 0) continue;
            const int idx[3] = {h, k, l};
            double want = 0;
            for (int i = 0; i < 3; ++i) {
              // The double sum meets each off-diagonal element twice, matching the factor 2 that
              // quadform puts into D, E and F.
              for (int j = 0; j < 3; ++j) want += idx[i] * gi[i][j] * idx[j];
            }
            const double got = qvalue(q, h, k, l);
            // ASSERT leaves the test at the first wrong index, instead of reporting up to 342 of
            // them per cell.
            ASSERT_NEAR(got, want, 1e-12 * want) << h << ' ' << k << ' ' << l;
            EXPECT_NEAR(dfromq(got), 1 / std::sqrt(want), 1e-12 / std::sqrt(want));
            // Bragg: lambda = 2 d sin(theta), where the reflection can be reached.
            if (lambda * lambda * want < 4) {
              // sin(theta) = lambda sqrt(Q)/2, so the condition lambda^2 Q < 4 keeps the arcsine
              // argument below 1.
              const double theta = thetafromq(got, lambda);
              EXPECT_NEAR(2 * dfromq(got) * std::sin(theta), lambda, 1e-12);
              EXPECT_NEAR(qfromtheta(theta, lambda), got, 1e-11 * got);
            }
          }
        }
      }
    }
  }
}

TEST(Metric, SiliconLinesWithCopperRadiation) {
  // separate calculation: d = a/sqrt(h^2 + k^2 + l^2), 2 theta = 2 asin(lambda/(2d)) in
  // mpmath (30 digits), a = 5.43088, lambda = 1.540562.
  struct Case {
    int h, k, l;
    double d, two_theta;
  };
  const Case cases[] = {
      {1, 1, 1, 3.13552002994, 28.44202699}, {2, 2, 0, 1.92010603791, 47.30216519},
      {3, 1, 1, 1.63747193104, 56.12165545}, {4, 0, 0, 1.35772, 69.12908069},
      {3, 3, 1, 1.24592932076, 76.37517291},
  };
  const QuadraticForm q =
      quadform(recipcell(5.43088, 5.43088, 5.43088, rad(90), rad(90), rad(90)).cell);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.h << c.k << c.l);
    const double qv = qvalue(q, c.h, c.k, c.l);
    EXPECT_NEAR(dfromq(qv), c.d, 1e-10);
    // The factor 360/pi turns theta in radians into 2 theta in degrees. For 1 1 1, sin(theta) =
    // 1.540562/(2 x 3.13552) = 0.24566, so 2 theta is about 28.442.
    EXPECT_NEAR(thetafromq(qv, 1.540562) * 360 / pi(), c.two_theta, 1e-7);
  }
}

TEST(Qvalue, IndexProductsKeepTheirSigns) {
  // Triclinic form with distinct coefficients: each index product must reach its own term.
  const QuadraticForm q{1, 10, 100, 1000, 10000, 100000};
  struct Case {
    int h, k, l;
    double want;
  };
  const Case cases[] = {
      {1, 0, 0, 1},
      {0, 1, 0, 10},
      {0, 0, 1, 100},
      {0, 1, 1, 1110},              // B + C + D
      {1, 0, -1, 1 + 100 - 10000},  // A + C - E
      {-1, 1, 0, 1 + 10 - 100000},  // A + B - F
      {2, -3, 4, 4 + 90 + 1600 - 12000 + 80000 - 600000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.h << ' ' << c.k << ' ' << c.l);
    // The sums are small integers, exact in double, so no tolerance is needed.
    EXPECT_EQ(qvalue(q, c.h, c.k, c.l), c.want);
  }
}

}  // namespace
}  // namespace cellrefine
