/*
 * Checks the parameter covariance from two sides. The first tests call svdcov directly on small V
 * and w arrays, where C(i,j) is the sum over k of V(i,k) V(j,k) / w(k)^2 and can be worked out by
 * hand. The later ones run a whole fit through fit_and_cov and read the covariance from its
 * result, comparing it with closed forms, stored bits or an inverted normal matrix. Matrices are
 * stored by columns with a leading dimension that may exceed the rows in use, so element (i,j)
 * sits at i + ld * j.
 */
#include "lsq/covariance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lsq/fit.h"
#include "lsq/reference.h"

namespace {

using lsq_test::Matrix;

// V, w and the expected C worked out by hand; V and C sit in arrays larger than M x M, and the
// places outside the leading block of C must keep what they held.
TEST(Svdcov, HandWorkedMatrices) {
  // m is the size of the block in use; np and nc are the leading dimensions of V and C, each at
  // least m.
  struct Case {
    const char* what;
    int m, np, nc;
    std::vector<double> v;  // np x np, column by column
    std::vector<double> w;
    std::vector<std::vector<double>> want;  // M x M by rows
  };
  // In the rotation case C(1,1) = 0.8^2 / 1 + 0.6^2 / 4 = 0.64 + 0.09 = 0.73. The 99s fill the
  // places outside the 2 x 2 block, so a wrong stride would pull them into the sums.
  const Case cases[] = {
      {"one parameter: 1 / 4^2", 1, 1, 1, {-1}, {4}, {{1.0 / 16}}},
      {"zero value drops its column", 2, 2, 2, {1, 0, 0, 1}, {2, 0}, {{0.25, 0}, {0, 0}}},
      // V = [[0.6, -0.8], [0.8, 0.6]], diag(1, 1/4): C = [[0.36 + 0.16, 0.48 - 0.12], ...]
      {"rotation in padded arrays",
       2,
       3,
       4,
       {0.6, 0.8, 99, -0.8, 0.6, 99, 99, 99, 99},
       {1, 2},
       {{0.52, 0.36}, {0.36, 0.73}}},
      {"all zero values", 2, 2, 3, {1, 0, 0, 1}, {0, 0}, {{0, 0}, {0, 0}}},
  };
  // Exactly representable in binary and far from each expected value, so an untouched place can be
  // tested with plain equality.
  const double sentinel = -777.25;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> cvm(static_cast<size_t>(c.nc * c.nc), sentinel);
    lsq::svdcov(lsq::ConstMatrixView{c.v.data(), c.m, c.m, c.np}, c.w.data(),
                lsq::MatrixView{cvm.data(), c.m, c.m, c.nc});
    for (int i = 0; i < c.nc; ++i)
      for (int j = 0; j < c.nc; ++j) {
        const double got = cvm[i + c.nc * j];
        if (i < c.m && j < c.m) {
          EXPECT_NEAR(got, c.want[i][j], 4e-16) << i << "," << j;
        } else {
          EXPECT_EQ(got, sentinel) << i << "," << j;
        }
      }
  }
}

// A smaller fit after a larger one leaves the rest of the 10 x 10 array as it was.
TEST(Svdcov, SmallerFitKeepsTheOuterBlock) {
  std::vector<double> v(100, 0.0), w(10, 0.0);
  for (int j = 0; j < 6; ++j) {
    v[j + 10 * j] = 1;
    w[j] = j + 1;
  }
  std::vector<double> cvm(100, 0.0);
  lsq::svdcov(lsq::ConstMatrixView{v.data(), 6, 6, 10}, w.data(),
              lsq::MatrixView{cvm.data(), 6, 6, 10});
  // Only the first four values change: their diagonal goes to 1 / 0.5^2 = 4, while places 4 and 5
  // must still hold 1/25 and 1/36 from the first call.
  for (int j = 0; j < 4; ++j) w[j] = 0.5;
  lsq::svdcov(lsq::ConstMatrixView{v.data(), 4, 4, 10}, w.data(),
              lsq::MatrixView{cvm.data(), 4, 4, 10});
  for (int j = 0; j < 4; ++j) EXPECT_EQ(cvm[j + 10 * j], 4.0) << j;
  EXPECT_EQ(cvm[4 + 10 * 4], 1.0 / 25);
  EXPECT_EQ(cvm[5 + 10 * 5], 1.0 / 36);
}

// The workspace is freed on return while callers go on to read the covariance, so the result must
// not depend on it. y and sig need one entry for each row of x.
std::unique_ptr<lsq::FitResult> fit_and_cov(const Matrix& x, const std::vector<double>& y,
                                            const std::vector<double>& sig) {
  auto work = std::make_unique<lsq::FitWorkspace>();
  return std::make_unique<lsq::FitResult>(lsq::svdlsq(
      lsq::ConstMatrixView{x.data.data(), x.m, x.n, x.ld}, y.data(), sig.data(), *work));
}

// Orthogonal weighted columns: C(j,j) = 1 / sum((x(i,j) / sig)^2) = 1 / (4 * c^2 / 0.25).
TEST(Svdcov, OrthogonalColumnsGiveDiagonal) {
  Matrix x(4, 3);
  const double rows[4][3] = {{1, 2, 3}, {1, -2, 3}, {1, 2, -3}, {1, -2, -3}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) x(i, j) = rows[i][j];
  // This y is fitted exactly (2.5, -0.25 and -1/3 times the columns), so a covariance scaled by
  // the residual scatter would come out as zero instead of 1/16, 1/64 and 1/144.
  const auto r = fit_and_cov(x, {1, 2, 3, 4}, {0.5, 0.5, 0.5, 0.5});
  const double want[3] = {1.0 / 16, 1.0 / 64, 1.0 / 144};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(r->covariance(i, j), i == j ? want[i] : 0.0, 1e-17) << i << "," << j;
}

TEST(Svdcov, MatchesTheStepsBitForBit) {
  // separate calculation: tests/lsq/steps.py (the steps in Python floats)
  const lsq_test::Problem p = lsq_test::steps_problem();
  // Hexadecimal literals carry each double without decimal rounding. The comparison is exact, so
  // even a reordered sum in the fit can fail here.
  const double want[5][5] = {{0x1.207aea86bef66p-7, -0x1.1dabaa47be7e6p-7, 0x1.fe89a9ca72814p-9,
                              0x1.d344b93ba1451p-10, 0x1.19ac38e7ed331p-10},
                             {-0x1.1dabaa47be7e6p-7, 0x1.c01de4e61b73ep-7, -0x1.1cc21f33eb760p-9,
                              -0x1.b0a47bf31b01bp-9, -0x1.0c30700fe4240p-8},
                             {0x1.fe89a9ca72814p-9, -0x1.1cc21f33eb760p-9, 0x1.20ca6e1404b26p-7,
                              0x1.38b3b4bbab7b3p-12, -0x1.4f652c5d61a82p-9},
                             {0x1.d344b93ba1451p-10, -0x1.b0a47bf31b01bp-9, 0x1.38b3b4bbab7b3p-12,
                              0x1.c1c50bbd670c6p-11, 0x1.00e823d9b1676p-10},
                             {0x1.19ac38e7ed331p-10, -0x1.0c30700fe4240p-8, -0x1.4f652c5d61a82p-9,
                              0x1.00e823d9b1676p-10, 0x1.2457ef5312e7dp-7}};
  const auto r = fit_and_cov(p.x, p.y, p.sig);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) EXPECT_EQ(r->covariance(i, j), want[i][j]) << i << "," << j;
}

TEST(Svdcov, EqualsInverseOfNormalMatrix) {
  struct Case {
    int m, n;
    std::uint64_t seed;
  };
  // The shapes include a single column and a square system; the latter has m - n = 0, where
  // dividing by the degrees of freedom would break down.
  const Case cases[] = {{300, 10, 21}, {30, 3, 22}, {15, 7, 23}, {300, 1, 24}, {10, 10, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE("m=" + std::to_string(c.m) + " n=" + std::to_string(c.n));
    std::mt19937_64 gen(c.seed);
    const Matrix x = lsq_test::random_matrix(c.m, c.n, gen);
    std::vector<double> y(c.m), sig(c.m);
    for (int i = 0; i < c.m; ++i) {
      y[i] = lsq_test::uniform(gen);
      sig[i] = 1.0 + 0.5 * lsq_test::uniform(gen);
    }
    const lsq_test::NormalSolution want = lsq_test::solve_normal(x, y, sig);
    const auto r = fit_and_cov(x, y, sig);
    // The tolerance scales with the largest element of the inverse, since small elements left by
    // cancellation carry rounding errors of that size.
    double cmax = 0;
    for (const auto& row : want.inverse)
      for (long double v : row) cmax = std::max(cmax, static_cast<double>(std::fabs(v)));
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j < c.n; ++j) {
        EXPECT_NEAR(r->covariance(i, j), static_cast<double>(want.inverse[i][j]), 1e-12 * cmax)
            << i << "," << j;
        // Symmetry is required to the last bit, not just within the tolerance.
        EXPECT_EQ(r->covariance(i, j), r->covariance(j, i)) << i << "," << j;
      }
  }
}

}  // namespace
