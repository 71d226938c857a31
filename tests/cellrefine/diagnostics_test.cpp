#include "cellrefine/diagnostics.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "fp_traps.h"
#include "lsq/covariance.h"
#include "lsq/fit.h"

namespace cellrefine {
namespace {

// A small weighted design in a 300 x 10 array, fitted by the program's own least squares.
struct SmallFit {
  int n = 0, m = 0;
  std::array<double, lsq::max_rows * lsq::max_params> x{};
  std::array<double, lsq::max_rows> y{};
  lsq::FitResult fit;

  SmallFit(const std::vector<std::vector<double>>& rows, const std::vector<double>& rhs) {
    n = static_cast<int>(rows.size());
    m = static_cast<int>(rows[0].size());
    for (int i = 0; i < n; ++i) {
      y[static_cast<std::size_t>(i)] = rhs[static_cast<std::size_t>(i)];
      for (int j = 0; j < m; ++j)
        x[static_cast<std::size_t>(i + lsq::max_rows * j)] =
            rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    }
    const std::array<double, lsq::max_rows> ones = [] {
      std::array<double, lsq::max_rows> s{};
      s.fill(1.0);
      return s;
    }();
    lsq::svdlsq(y.data(), ones.data(), n, fit.a.data(), m, fit.u.data(), fit.v.data(),
                fit.w.data(), lsq::max_rows, lsq::max_params, fit.chisq,
                lsq::BasisCallback{&row, this});
    lsq::svdcov(fit.v.data(), m, lsq::max_params, fit.w.data(), fit.cov.data(), lsq::max_params);
  }
  static void row(const void* self, int i, double* out, int m) {
    const auto& f = *static_cast<const SmallFit*>(self);
    for (int j = 0; j < m; ++j) out[j] = f.x[static_cast<std::size_t>(i + lsq::max_rows * j)];
  }
  ColumnMajorView view() const { return {x.data(), lsq::max_rows, n, m}; }
  std::unique_ptr<FitDiagnostics> diagnose() const {
    auto d = std::make_unique<FitDiagnostics>();
    TrapScope traps;
    fitdiagnostics(view(), y.data(), fit.a.data(), fit.cov.data(), lsq::max_params, *d);
    return d;
  }
};

// Seven lines, a cell-like column, a constant and a cos-like column; line 6 is off by ~0.2.
const std::vector<std::vector<double>> seven_rows = {
    {1, 1, 0.95}, {2, 1, 0.9}, {3, 1, 0.8}, {4, 1, 0.7}, {5, 1, 0.55}, {6, 1, 0.4}, {8, 1, 0.2}};
const std::vector<double> seven_y = {1.02, 2.05, 2.96, 4.10, 4.93, 6.31, 7.90};

TEST(FitDiagnostics, MatchesASeparateCalculation) {
  // numpy: p = lstsq(X, y), C = inv(X^T X), h = diag(X C X^T), t from the deleted scatter.
  const double r[] = {-0.07473333333333088, 0.027800000000000935, -0.04693333333333349,
                      0.1083333333333325,   -0.10366666666666635, 0.23433333333333373,
                      -0.145133333333332};
  const double h[] = {0.8066666666667572, 0.3100000000000023, 0.306666666666743,
                      0.41666666666674246, 0.1666666666666501, 0.41666666666671404,
                      0.5766666666666644};
  const double t[] = {-1.0531975112930605, 0.1781288990621627, -0.3029589743733477,
                      0.8334004573751719,  -0.641124011904149, 4.681727448685517,
                      -1.6145482885300455};
  const SmallFit f(seven_rows, seven_y);
  const auto d = f.diagnose();
  EXPECT_EQ(d->count, 7);
  EXPECT_EQ(d->params, 3);
  EXPECT_EQ(d->freedom, 4);
  EXPECT_NEAR(d->s2, 0.026754833333333145, 1e-12);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const auto u = static_cast<std::size_t>(i);
    EXPECT_NEAR(d->residual[u], r[u], 1e-10);
    EXPECT_NEAR(d->leverage[u], h[u], 1e-10);
    EXPECT_NEAR(d->rstudent[u], t[u], 1e-8);
    EXPECT_EQ(outlier(*d, i), i == 5);
    // 2M/N = 6/7: no line leans that hard here.
    EXPECT_FALSE(highleverage(*d, i));
  }
  EXPECT_NEAR(correlationof(*d, 0, 1), -0.9973752148130597, 1e-10);
  EXPECT_NEAR(correlationof(*d, 0, 2), 0.993178505027302, 1e-10);
  EXPECT_NEAR(correlationof(*d, 1, 2), -0.9984231679774307, 1e-10);
  EXPECT_DOUBLE_EQ(correlationof(*d, 2, 1), correlationof(*d, 1, 2));
  EXPECT_EQ(correlationof(*d, 1, 1), 1.0);
}

TEST(FitDiagnostics, LeverageSumsToTheParametersAndTFollowsFromTheDeletionRefit) {
  const SmallFit f(seven_rows, seven_y);
  const auto d = f.diagnose();
  double sum = 0;
  for (int i = 0; i < f.n; ++i) sum += d->leverage[static_cast<std::size_t>(i)];
  EXPECT_NEAR(sum, f.m, 1e-12);

  // Refit without line i: the prediction error of line i over its own standard error,
  // e / (s_(i) sqrt(1 + x^T C_(i) x)), is the studentized deleted residual.
  for (int i = 0; i < f.n; ++i) {
    SCOPED_TRACE(i);
    std::vector<std::vector<double>> rows;
    std::vector<double> ys;
    for (int k = 0; k < f.n; ++k)
      if (k != i) {
        rows.push_back(seven_rows[static_cast<std::size_t>(k)]);
        ys.push_back(seven_y[static_cast<std::size_t>(k)]);
      }
    const SmallFit g(rows, ys);
    const auto& xi = seven_rows[static_cast<std::size_t>(i)];
    double predicted = 0, q = 0;
    for (int j = 0; j < f.m; ++j) {
      predicted += xi[static_cast<std::size_t>(j)] * g.fit.a[static_cast<std::size_t>(j)];
      for (int k = 0; k < f.m; ++k)
        q += xi[static_cast<std::size_t>(j)] *
             g.fit.cov[static_cast<std::size_t>(j + lsq::max_params * k)] *
             xi[static_cast<std::size_t>(k)];
    }
    const double e = seven_y[static_cast<std::size_t>(i)] - predicted;
    const double s_deleted = std::sqrt(g.fit.chisq / (g.n - g.m));
    EXPECT_NEAR(d->rstudent[static_cast<std::size_t>(i)], e / (s_deleted * std::sqrt(1 + q)),
                1e-9);
  }
}

TEST(FitDiagnostics, UndefinedValuesAreNotNumbersAndDoNotTrap) {
  // One degree of freedom: leverage still, but no deleted scatter to divide by.
  {
    const SmallFit f({{1, 1}, {2, 1}, {3, 1}}, {1.1, 1.9, 3.2});
    const auto d = f.diagnose();
    EXPECT_EQ(d->freedom, 1);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(d->rstudent[static_cast<std::size_t>(i)]));
    EXPECT_NEAR(d->leverage[0] + d->leverage[1] + d->leverage[2], 2, 1e-12);
    EXPECT_FALSE(outlier(*d, 0));
  }
  // A column that only line 0 has: h_00 = 1, that line fixes its parameter alone; 2M/N = 4/5.
  {
    const SmallFit f({{1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}, {1.5, 2.1, 2.9, 4.2, 4.9});
    const auto d = f.diagnose();
    EXPECT_NEAR(d->leverage[0], 1, 1e-12);
    EXPECT_TRUE(std::isnan(d->rstudent[0]));
    EXPECT_TRUE(highleverage(*d, 0));
    for (int i = 1; i < 5; ++i) EXPECT_FALSE(std::isnan(d->rstudent[static_cast<std::size_t>(i)]));
  }
  // An exact fit: the residuals are rounding, and no t is made of them.
  {
    const SmallFit f({{1, 0.3}, {2, 0.7}, {3, 0.1}, {4, 0.9}, {5, 0.5}},
                     {1.3 / 3, 2.7 / 3, 3.1 / 3, 4.9 / 3, 5.5 / 3});
    const auto d = f.diagnose();
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(std::isnan(d->rstudent[static_cast<std::size_t>(i)]));
      EXPECT_FALSE(outlier(*d, i));
    }
  }
  // A parameter of no variance (its singular value zeroed) has no correlation.
  {
    std::array<double, 100> cov{};
    cov[0] = 2;
    const double x[2] = {1, 2};
    const double y[2] = {1, 2};
    const double p[2] = {1, 0};
    FitDiagnostics d;
    TrapScope traps;
    fitdiagnostics({x, 2, 2, 1}, y, p, cov.data(), 10, d);
    EXPECT_EQ(correlationof(d, 0, 0), 1.0);
    std::array<double, 100> cov2{};
    cov2[0] = 2;
    fitdiagnostics({x, 1, 1, 2}, y, p, cov2.data(), 10, d);
    EXPECT_TRUE(std::isnan(correlationof(d, 0, 1)));
    EXPECT_TRUE(std::isnan(correlationof(d, 1, 1)));
  }
}

}  // namespace
}  // namespace cellrefine
