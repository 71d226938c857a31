/*
 * Tests the step from refined quadratic-form coefficients to a unit cell (refcell) and the step
 * from their covariance to the errors of the cell terms (cellsig). The helpers work from the
 * direct metric tensor: formof turns a known cell into coefficients, and refcell must turn them
 * back. For the errors, covariance builds a repeatable matrix, errorsof hands it to cellsig, and
 * the result is held against numerical derivatives or closed formulas. Those derivatives are taken
 * through refcell itself, so a fault there can also show up in the finite-difference test of
 * cellsig.
 */
#include "cellrefine/refined_cell.h"

#include <fenv.h>
#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cmath>
#include <random>

#include "cellrefine/cell_check.h"
#include "fp_traps.h"
#include "lsq/svd.h"

namespace cellrefine {
namespace {

// Stride between columns of the covariance storage: element (i, j) sits at i + cov_dim * j even
// when a system fills just the first n rows and columns.
constexpr int cov_dim = lsq::max_params;

double rad(double deg) { return deg * std::acos(-1.0) / 180.0; }

// Separate calculation: the quadratic form as the inverse of the direct metric tensor,
// A = G*11, B = G*22, C = G*33, D = 2 G*23, E = 2 G*13, F = 2 G*12.
QuadraticForm formof(const UnitCell& u) {
  const double ca = std::cos(rad(u.alpha)), cb = std::cos(rad(u.beta)), cg = std::cos(rad(u.gamma));
  const double g11 = u.a * u.a, g22 = u.b * u.b, g33 = u.c * u.c;
  const double g12 = u.a * u.b * cg, g13 = u.a * u.c * cb, g23 = u.b * u.c * ca;
  // Expansion along the first row of the symmetric metric tensor; the result is the squared cell
  // volume. For a cubic cell with a = 5 it is 25^3 = 15625, so A below becomes 625 / 15625 = 0.04
  // = 1/a^2.
  const double det =
      g11 * (g22 * g33 - g23 * g23) - g12 * (g12 * g33 - g23 * g13) + g13 * (g12 * g23 - g22 * g13);
  QuadraticForm q;
  q.A = (g22 * g33 - g23 * g23) / det;
  q.B = (g11 * g33 - g13 * g13) / det;
  q.C = (g11 * g22 - g12 * g12) / det;
  // The minus sign belongs to the cofactor of an odd position (2,3); E at (1,3) has none. The
  // factor 2 is there because the two equal off-diagonal elements share one coefficient.
  q.D = 2 * -(g11 * g23 - g12 * g13) / det;
  q.E = 2 * (g12 * g23 - g22 * g13) / det;
  q.F = 2 * -(g12 * g33 - g13 * g23) / det;
  return q;
}

double volumeof(const UnitCell& u) {
  const double ca = std::cos(rad(u.alpha)), cb = std::cos(rad(u.beta)), cg = std::cos(rad(u.gamma));
  // With right angles the root is 1 and V = a b c; with gamma = 120 it is sqrt(1 - 0.25) = 0.866,
  // so the 3, 3, 4 hexagonal cell has V = 31.18.
  return u.a * u.b * u.c * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
}

// The parameters of each system, in column order, read off a full form.
std::array<double, 6> paramsof(std::int32_t system, const QuadraticForm& q) {
  // Coefficients that symmetry ties to others are left out: in system 4, B and F both equal A. The
  // fourth parameter of system 2 is E, not D. Unused slots are 0, and the number of used ones must
  // match SystemCase::n.
  switch (system) {
    case 1:
      return {q.A, q.B, q.C, q.D, q.E, q.F};
    case 2:
      return {q.A, q.B, q.C, q.E, 0, 0};
    case 3:
      return {q.A, q.B, q.C, 0, 0, 0};
    case 4:
      return {q.A, q.C, 0, 0, 0, 0};
    case 5:
      return {q.A, q.D, 0, 0, 0, 0};
    case 6:
      return {q.A, q.C, 0, 0, 0, 0};
    default:
      return {q.A, 0, 0, 0, 0, 0};
  }
}

// The system code goes with n, the number of its refined parameters, which is also the order of
// its covariance matrix. The cell must obey the symmetry of the system, since refcell gets just
// those n parameters to rebuild it from.
struct SystemCase {
  std::int32_t system;
  int n;
  UnitCell cell;
};

// One cell for each code from 1 to 7. The triclinic one has to stay first, because
// ScalesWithTheFitScaleFactor takes systems[0] and pairs it with a 6 x 6 covariance.
const SystemCase systems[] = {
    {1, 6, {7.1, 8.3, 9.2, 101.3, 95.7, 84.2}},   {2, 4, {6.4, 7.9, 9.8, 90, 104.6, 90}},
    {3, 3, {5.1, 6.2, 7.3, 90, 90, 90}},          {4, 2, {4.76, 4.76, 12.99, 90, 90, 120}},
    {5, 2, {5.13, 5.13, 5.13, 55.3, 55.3, 55.3}}, {6, 2, {4.18, 4.18, 2.67, 90, 90, 90}},
    {7, 1, {5.64, 5.64, 5.64, 90, 90, 90}},
};

TEST(RefCell, GivesTheCellOfEverySystemBack) {
  // Half of each coefficient in the trial form, half in the corrections: their sum is refined.
  for (const SystemCase& c : systems) {
    SCOPED_TRACE(c.system);
    const QuadraticForm full = formof(c.cell);
    const QuadraticForm trial{full.A / 2, full.B / 2, full.C / 2,
                              full.D / 2, full.E / 2, full.F / 2};
    // In the reduced systems a tied coefficient such as B in the cubic case stays at half its
    // value, with no correction to complete it. A refcell that read it would give b too long by a
    // factor sqrt(2), so this also checks that b follows from A.
    const std::array<double, 6> corrections = paramsof(c.system, trial);
    UnitCell got;
    ASSERT_TRUE(refcell(sys(c.system), trial, corrections.data(), got));
    expectcell(got, c.cell, 1e-11, 1e-10);
  }
}

TEST(RefCell, WorkedExamples) {
  const double sin80 = std::sin(rad(80));
  struct Case {
    const char* what;
    std::int32_t system;
    QuadraticForm trial;
    UnitCell want;
  };
  // Traced by hand: 1/sqrt(0.04) = 5; hexagonal a = sqrt(4 / (3 * 4/27)) = 3. In the monoclinic
  // row a* = 0.2 and c* = 0.1, E = 2 a* c* cos beta*, and beta = 180 - 80 = 100. B is 0 in the
  // tetragonal row, so b has to come from A.
  const Case cases[] = {
      {"cubic A = 0.04", 7, {0.04, 0, 0, 0, 0, 0}, {5, 5, 5, 90, 90, 90}},
      {"hexagonal A = 4/27, C = 1/16", 4, {4.0 / 27, 0, 1.0 / 16, 0, 0, 0}, {3, 3, 4, 90, 90, 120}},
      {"monoclinic beta* = 80",
       2,
       {0.04, 0.0225, 0.01, 0, 2 * 0.1 * 0.2 * std::cos(rad(80)), 0},
       {1 / (0.2 * sin80), 1 / 0.15, 1 / (0.1 * sin80), 90, 100, 90}},
      {"rhombohedral D = 0", 5, {0.04, 0, 0, 0, 0, 0}, {5, 5, 5, 90, 90, 90}},
      {"tetragonal c from C", 6, {0.0625, 0, 0.04, 0, 0, 0}, {4, 4, 5, 90, 90, 90}},
      {"orthorhombic", 3, {0.25, 0.0625, 0.04, 0, 0, 0}, {2, 4, 5, 90, 90, 90}},
  };
  // Zero corrections make the trial form the whole refined form.
  const std::array<double, 6> none{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnitCell got;
    ASSERT_TRUE(refcell(sys(c.system), c.trial, none.data(), got));
    expectcell(got, c.want, 1e-12, 1e-12);
  }
}

TEST(RefCell, CoefficientsOfNoCellFailWithoutATrap) {
  struct Case {
    const char* what;
    std::int32_t system;
    QuadraticForm trial;
  };
  // The cosines follow from the cross term over twice the product of the reciprocal lengths:
  // 0.0801 / 0.08 = 1.00125, -0.09 / 0.08 = -1.125, 0.1 / 0.08 = 1.25. The rows with a cosine of
  // exactly 1 use 0.25 and 0.5, whose roots and quotients are exact in binary, so rounding cannot
  // move them off the limit. Codes 0 and 8 lie just outside the valid range.
  const Case cases[] = {
      {"cubic A = 0", 7, {0, 0, 0, 0, 0, 0}},
      {"cubic A < 0", 7, {-0.01, 0, 0, 0, 0, 0}},
      {"tetragonal C < 0", 6, {0.04, 0, -1e-9, 0, 0, 0}},
      {"hexagonal A < 0", 4, {-0.04, 0, 0.04, 0, 0, 0}},
      {"orthorhombic B = 0", 3, {0.04, 0, 0.04, 0, 0, 0}},
      {"monoclinic cos beta* > 1", 2, {0.04, 0.04, 0.04, 0, 0.0801, 0}},
      {"monoclinic cos beta* = 1", 2, {0.25, 0.25, 0.25, 0, 0.5, 0}},  // exactly 1: flat
      {"triclinic cos alpha* < -1", 1, {0.04, 0.04, 0.04, -0.09, 0, 0}},
      // cos alpha* = cos beta* = cos gamma* = -0.6: 1 - 3 (0.36) - 2 (0.216) < 0
      {"triclinic S*^2 < 0", 1, {0.04, 0.04, 0.04, -0.048, -0.048, -0.048}},
      {"rhombohedral cos alpha* > 1", 5, {0.04, 0, 0, 0.1, 0, 0}},
      {"rhombohedral S*^2 < 0", 5, {0.04, 0, 0, -0.048, 0, 0}},
      {"rhombohedral alpha* = 0", 5, {0.25, 0, 0, 0.5, 0, 0}},  // cos exactly 1
      {"code 0", 0, {0.04, 0.04, 0.04, 0, 0, 0}},
      {"code 8", 8, {0.04, 0.04, 0.04, 0, 0, 0}},
  };
  const std::array<double, 6> none{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnitCell got;
    bool ok = true;
    {
      // The scope closes before the expectation, so refcell alone runs under it and the test
      // macros do not.
      TrapScope traps;
      ok = refcell(sys(c.system), c.trial, none.data(), got);
    }
    EXPECT_FALSE(ok);
  }
}

// A seeded covariance: L L^T with L lower triangular, in the fit's 10 x 10 layout.
std::array<double, cov_dim * cov_dim> covariance(int n, double size, unsigned seed) {
  // The standard fixes the output sequence of mt19937 for a given seed but not that of its
  // distributions. Scaling the raw 32-bit value by 2^32 therefore gives the same matrix with every
  // standard library, here from values in [-0.5, 0.5).
  std::mt19937 gen(seed);
  auto uniform = [&gen] { return static_cast<double>(gen()) / 4294967296.0 - 0.5; };
  // Room for n up to 6. Adding 1 on the diagonal keeps it between 0.5 and 1.5 times size, never 0,
  // which makes L L^T positive definite and every variance above 0.
  std::array<double, 36> L{};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j)
      L[static_cast<std::size_t>(i + 6 * j)] = size * (uniform() + (i == j));
  std::array<double, cov_dim * cov_dim> cov{};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0;
      for (int k = 0; k < n; ++k)
        s += L[static_cast<std::size_t>(i + 6 * k)] * L[static_cast<std::size_t>(j + 6 * k)];
      // Elements are of the order of size squared, about 1e-14 for a size of 1e-7, so size acts as
      // a standard deviation. Everything outside the n x n block stays 0.
      cov[static_cast<std::size_t>(i + cov_dim * j)] = s;
    }
  return cov;
}

CellErrors errorsof(const SystemCase& c, const double* cov, double phi) {
  // cellsig takes cosines here, not degrees. The cosine of 90 degrees computed this way is about
  // 6e-17, so the exact zeros that the tests demand for fixed angles cannot rest on it being 0.
  const double lc[6] = {c.cell.a,
                        c.cell.b,
                        c.cell.c,
                        std::cos(rad(c.cell.alpha)),
                        std::cos(rad(c.cell.beta)),
                        std::cos(rad(c.cell.gamma))};
  return cellsig(lc, lsq::ConstMatrixView{cov, c.n, c.n, cov_dim}, phi, volumeof(c.cell),
                 sys(c.system));
}

TEST(CellSig, AgreesWithFiniteDifferencesOfRefCell) {
  // Separate calculation: central differences of refcell with respect to each cell term,
  // propagated as sqrt(g^T cov g) * phi; angles in radians, the volume from a b c sqrt(S^2).
  const double phi = 1.7;
  for (const SystemCase& c : systems) {
    SCOPED_TRACE(c.system);
    const QuadraticForm trial = formof(c.cell);
    const auto cov = covariance(c.n, 1e-7, 17u + static_cast<unsigned>(c.system));
    std::array<std::array<double, 7>, 6> jac{};  // [param][a b c alpha beta gamma V]
    for (int j = 0; j < c.n; ++j) {
      // One step serves all the parameters, cross terms included, scaled by A: for the cubic cell
      // A = 0.0314 and h = 3.1e-8. A much larger step adds truncation error and a much smaller one
      // rounding error, and both count against the 1e-6 tolerance below.
      const double h = 1e-6 * trial.A;
      std::array<double, 6> plus{}, minus{};
      plus[static_cast<std::size_t>(j)] = h;
      minus[static_cast<std::size_t>(j)] = -h;
      UnitCell up, down;
      ASSERT_TRUE(refcell(sys(c.system), trial, plus.data(), up));
      ASSERT_TRUE(refcell(sys(c.system), trial, minus.data(), down));
      // The order of these seven values must match have and names further down. Angles go in as
      // radians, so the comparison also fixes radians as the unit of the angle errors from
      // cellsig.
      const double f_up[7] = {up.a,         up.b,          up.c,        rad(up.alpha),
                              rad(up.beta), rad(up.gamma), volumeof(up)};
      const double f_down[7] = {down.a,         down.b,          down.c,        rad(down.alpha),
                                rad(down.beta), rad(down.gamma), volumeof(down)};
      for (int r = 0; r < 7; ++r)
        jac[static_cast<std::size_t>(j)][static_cast<std::size_t>(r)] =
            (f_up[r] - f_down[r]) / (2 * h);
    }
    std::array<double, 7> want{};
    for (std::size_t r = 0; r < 7; ++r) {
      // The double sum takes in the off-diagonal covariances, so a cellsig that used the variances
      // alone would fail for the systems with several parameters.
      double s = 0;
      for (int j = 0; j < c.n; ++j)
        for (int l = 0; l < c.n; ++l)
          s += jac[static_cast<std::size_t>(j)][r] *
               cov[static_cast<std::size_t>(j + cov_dim * l)] * jac[static_cast<std::size_t>(l)][r];
      want[r] = std::sqrt(s) * phi;
    }
    const CellErrors got = errorsof(c, cov.data(), phi);
    const double have[7] = {got.a, got.b, got.c, got.alpha, got.beta, got.gamma, got.volume};
    const char* names[7] = {"a", "b", "c", "alpha", "beta", "gamma", "V"};
    for (std::size_t r = 0; r < 7; ++r) {
      SCOPED_TRACE(names[r]);
      // Fixed angles have no error at all; the rest agree to the differencing error.
      if (want[r] < 1e-12 * want[0])
        EXPECT_EQ(have[r], 0.0);
      else
        EXPECT_NEAR(have[r], want[r], 1e-6 * want[r]);
    }
  }
}

TEST(CellSig, ReducesToTheAxialFormulas) {
  // With right angles a = 1/sqrt(A) alone: sigma_a = a^3/2 sqrt(cov_jj) phi whatever the
  // correlations; for a = 5 that is 62.5 sqrt(cov11) phi, and sigma_V = 3 a^2 sigma_a = 75 sigma_a.
  const double phi = 0.8;
  const SystemCase cubic{7, 1, {5, 5, 5, 90, 90, 90}};
  const auto cov1 = covariance(1, 1e-7, 5);
  const CellErrors e = errorsof(cubic, cov1.data(), phi);
  // 62.5 is 5^3 / 2, the size of da/dA for a = A^(-1/2).
  EXPECT_DOUBLE_EQ(e.a, 62.5 * std::sqrt(cov1[0]) * phi);
  EXPECT_EQ(e.b, e.a);
  EXPECT_EQ(e.c, e.a);
  EXPECT_DOUBLE_EQ(e.volume, 75 * e.a);
  EXPECT_EQ(e.alpha, 0.0);
  EXPECT_EQ(e.beta, 0.0);
  EXPECT_EQ(e.gamma, 0.0);

  const SystemCase tetragonal{6, 2, {4, 4, 5, 90, 90, 90}};
  const auto cov2 = covariance(2, 1e-7, 6);
  const CellErrors t = errorsof(tetragonal, cov2.data(), phi);
  EXPECT_DOUBLE_EQ(t.a, 0.5 * 64 * std::sqrt(cov2[0]) * phi);
  EXPECT_EQ(t.b, t.a);
  // cov2[1 + cov_dim] is the variance of the second parameter, C. The covariance between A and C
  // is not 0 but must have no effect on either length.
  EXPECT_DOUBLE_EQ(t.c, 0.5 * 125 * std::sqrt(cov2[1 + cov_dim]) * phi);

  const SystemCase orthorhombic{3, 3, {2, 4, 5, 90, 90, 90}};
  const auto cov3 = covariance(3, 1e-7, 7);
  const CellErrors o = errorsof(orthorhombic, cov3.data(), phi);
  EXPECT_DOUBLE_EQ(o.a, 0.5 * 8 * std::sqrt(cov3[0]) * phi);
  EXPECT_DOUBLE_EQ(o.b, 0.5 * 64 * std::sqrt(cov3[1 + cov_dim]) * phi);
  EXPECT_DOUBLE_EQ(o.c, 0.5 * 125 * std::sqrt(cov3[2 + 2 * cov_dim]) * phi);
}

TEST(CellSig, HexagonalLengthIsNotInflated) {
  // a = 2/(sqrt(3) sqrt(A)): da/dA = -a^3 3/8, so sigma_a = 3/8 a^3 sqrt(cov11) phi
  // (the formula a^3 sqrt(3)/3 would be 1.54 times larger).
  const SystemCase hexagonal{4, 2, {3, 3, 4, 90, 90, 120}};
  const auto cov = covariance(2, 1e-7, 9);
  const CellErrors e = errorsof(hexagonal, cov.data(), 1.0);
  // From a^2 = 4 / (3 A) comes da/dA = -3/8 a^3, and 0.375 * 27 = 10.125 for a = 3. The scale
  // factor is 1 and is left out.
  EXPECT_NEAR(e.a, 0.375 * 27 * std::sqrt(cov[0]), 1e-12 * e.a);
  EXPECT_EQ(e.b, e.a);
  EXPECT_NEAR(e.c, 0.5 * 64 * std::sqrt(cov[1 + cov_dim]), 1e-12 * e.c);
  EXPECT_EQ(e.alpha, 0.0);
  EXPECT_EQ(e.gamma, 0.0);
}

TEST(CellSig, ScalesWithTheFitScaleFactor) {
  const SystemCase& tri = systems[0];
  const auto cov = covariance(6, 1e-7, 3);
  const CellErrors one = errorsof(tri, cov.data(), 1.0);
  const CellErrors three = errorsof(tri, cov.data(), 3.0);
  // Errors are linear in phi, for lengths, angles and volume alike; a factor of 0 must give
  // exactly 0 rather than NaN.
  EXPECT_DOUBLE_EQ(three.a, 3 * one.a);
  EXPECT_DOUBLE_EQ(three.gamma, 3 * one.gamma);
  EXPECT_DOUBLE_EQ(three.volume, 3 * one.volume);
  const CellErrors zero = errorsof(tri, cov.data(), 0.0);
  EXPECT_EQ(zero.a, 0.0);
  EXPECT_EQ(zero.volume, 0.0);
}

}  // namespace
}  // namespace cellrefine
