#include "lsq/shared_factor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

struct Problem {
  int m = 0, n = 0;
  std::vector<double> x;  // m x n, column by column
  std::vector<double> y, sig;
  lsq::ConstMatrixView view() const { return {x.data(), m, n, m}; }
};

// Six columns like a cell's (quadratic in the indices, spread over the angles) and four like the
// error terms (a constant, a slow cosine, a sine and a cotangent), the first two nearly collinear
// with the cell block as zero shift and displacement are; y a fit of them plus noise.
Problem cohenlike(int rows, unsigned seed) {
  std::mt19937_64 gen(seed);
  auto uniform = [&gen] { return static_cast<double>(gen() >> 11) * 0x1.0p-53; };
  Problem p{rows, 10, std::vector<double>(static_cast<std::size_t>(rows) * 10),
            std::vector<double>(rows), std::vector<double>(rows)};
  for (int i = 0; i < rows; ++i) {
    const double theta = 0.1 + 1.1 * (i + uniform()) / rows;
    const double hkl[3] = {std::floor(7 * uniform()), std::floor(7 * uniform()),
                           std::floor(7 * uniform())};
    const double q[6] = {hkl[0] * hkl[0], hkl[1] * hkl[1], hkl[2] * hkl[2],
                         hkl[1] * hkl[2], hkl[0] * hkl[2], hkl[0] * hkl[1]};
    for (int j = 0; j < 6; ++j)
      p.x[static_cast<std::size_t>(i + rows * j)] = q[j] / std::sin(2 * theta);
    const double e[4] = {40.0, 40.0 * std::cos(theta), 40.0 * std::sin(2 * theta),
                         40.0 / std::tan(theta)};
    for (int j = 0; j < 4; ++j) p.x[static_cast<std::size_t>(i + rows * (6 + j))] = e[j];
    double yi = 0.001 * (uniform() - 0.5);
    for (int j = 0; j < 10; ++j) yi += 1e-3 * (j + 1) * p.x[static_cast<std::size_t>(i + rows * j)];
    p.y[static_cast<std::size_t>(i)] = yi;
    p.sig[static_cast<std::size_t>(i)] = 0.5 + uniform();
  }
  return p;
}

// Every subset of the last four columns with the first six, as the averaging fits them: the same
// fit as svdlsq makes of those columns alone, the chi-square to 1e-12.
TEST(SharedFactor, EverySubsetFitsAsSvdlsqFitsItsColumns) {
  for (const int rows : {12, 40, 300, 2000}) {
    SCOPED_TRACE(rows);
    const Problem p = cohenlike(rows, 20261225u + static_cast<unsigned>(rows));
    auto shared = std::make_unique<lsq::SharedFactor>();
    lsq::sharedfactor(p.view(), p.y.data(), p.sig.data(), *shared);
    auto work = std::make_unique<lsq::FitWorkspace>();
    for (int c = 0; c < 16; ++c) {
      SCOPED_TRACE(c);
      std::vector<int> columns = {0, 1, 2, 3, 4, 5};
      for (int t = 0; t < 4; ++t)
        if ((c >> t) & 1) columns.push_back(6 + t);
      const int m = static_cast<int>(columns.size());
      std::vector<double> alone(static_cast<std::size_t>(rows) * m);
      for (int j = 0; j < m; ++j)
        for (int i = 0; i < rows; ++i)
          alone[static_cast<std::size_t>(i + rows * j)] =
              p.x[static_cast<std::size_t>(i + rows * columns[static_cast<std::size_t>(j)])];
      const lsq::FitResult want =
          lsq::svdlsq({alone.data(), rows, m, rows}, p.y.data(), p.sig.data(), *work);
      lsq::FitResult got;
      ASSERT_TRUE(lsq::subsetlsq(*shared, p.view(), p.y.data(), columns.data(), m, got));
      EXPECT_EQ(got.params, m);
      EXPECT_EQ(got.nonconverged, 0);
      EXPECT_NEAR(got.chisq, want.chisq, 1e-12 * want.chisq);
      for (int j = 0; j < m; ++j) {
        EXPECT_NEAR(got.p[j], want.p[j], 1e-8 * std::fabs(want.p[j]));
        for (int k = 0; k < m; ++k)
          EXPECT_NEAR(got.covariance(j, k), want.covariance(j, k),
                      1e-8 * std::sqrt(want.covariance(j, j) * want.covariance(k, k)));
      }
    }
  }
}

// Two orthogonal columns of norms 1 and s over four rows, y = their sum: singular values 1 and s.
// Far below svdlsq's threshold (1e-5 of the largest) the second is zeroed as svdlsq zeroes it;
// within a factor 2 of it the fit is left to svdlsq; above it both parameters come out 1. The
// null space holds the zeroed direction, as svdlsq's does.
TEST(SharedFactor, SingularValuesNearTheThresholdAreLeftToSvdlsq) {
  struct Case {
    double s;
    bool decided;
    double p1;  // the second parameter when decided
  };
  for (const Case& t : {Case{1e-9, true, 0.0}, Case{1.5e-5, false, 0.0}, Case{6e-6, false, 0.0},
                        Case{1e-3, true, 1.0}}) {
    SCOPED_TRACE(t.s);
    const double h = 0.5, g = 0.5 * t.s;
    const std::vector<double> x = {h, h, h, h, g, -g, g, -g};
    const std::vector<double> y = {h + g, h - g, h + g, h - g}, sig = {1, 1, 1, 1};
    const lsq::ConstMatrixView v{x.data(), 4, 2, 4};
    lsq::SharedFactor f;
    lsq::sharedfactor(v, y.data(), sig.data(), f);
    const int columns[2] = {0, 1};
    lsq::FitResult fit;
    ASSERT_EQ(lsq::subsetlsq(f, v, y.data(), columns, 2, fit), t.decided);
    if (!t.decided) continue;
    EXPECT_NEAR(fit.p[0], 1.0, 1e-12);
    EXPECT_NEAR(fit.p[1], t.p1, 1e-9);
    // The zeroed direction is the second parameter's, and the null space says so.
    ASSERT_EQ(fit.nullity, t.p1 == 0.0 ? 1 : 0);
    if (fit.nullity == 1) {
      EXPECT_NEAR(std::fabs(fit.nullvector(0, 1)), 1.0, 1e-12);
      const double g[2] = {0.0, 1.0};
      EXPECT_NEAR(fit.nullfraction(g, 2), 1.0, 1e-12);
    }
  }
}

// The columns in another order than the factor's: the parameters follow the order asked for.
TEST(SharedFactor, ColumnsInTheOrderAsked) {
  // y = 2 x0 + 3 x1 exactly over five rows.
  const std::vector<double> x = {1, 2, 3, 4, 5, 1, 0, 1, 0, 2};
  std::vector<double> y(5), sig(5, 1.0);
  for (int i = 0; i < 5; ++i)
    y[static_cast<std::size_t>(i)] =
        2 * x[static_cast<std::size_t>(i)] + 3 * x[static_cast<std::size_t>(5 + i)];
  const lsq::ConstMatrixView v{x.data(), 5, 2, 5};
  lsq::SharedFactor f;
  lsq::sharedfactor(v, y.data(), sig.data(), f);
  const int reversed[2] = {1, 0};
  lsq::FitResult fit;
  ASSERT_TRUE(lsq::subsetlsq(f, v, y.data(), reversed, 2, fit));
  EXPECT_NEAR(fit.p[0], 3.0, 1e-13);
  EXPECT_NEAR(fit.p[1], 2.0, 1e-13);
  EXPECT_LT(fit.chisq, 1e-24);
  const int first[1] = {0};
  ASSERT_TRUE(lsq::subsetlsq(f, v, y.data(), first, 1, fit));
  // x0 alone: p = x0.y / x0.x0 = (2*55 + 3*(1+3+10)) / 55 = 152/55.
  EXPECT_NEAR(fit.p[0], 152.0 / 55.0, 1e-13);
}

}  // namespace
