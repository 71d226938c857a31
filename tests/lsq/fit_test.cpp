#include "lsq/fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lsq/covariance.h"
#include "lsq/reference.h"

namespace {

using lsq_test::from_rows;
using lsq_test::Matrix;
using lsq_test::Problem;
using lsq_test::steps_problem;

lsq::ConstMatrixView view(const Matrix& x) { return {x.data.data(), x.m, x.n, x.ld}; }

struct Fit {
  std::unique_ptr<lsq::FitWorkspace> work = std::make_unique<lsq::FitWorkspace>();
  lsq::FitResult r;
  int zeroed = 0;
};

Fit fit(const Matrix& x, const std::vector<double>& y, const std::vector<double>& sig) {
  Fit f;
  f.r = lsq::svdlsq(view(x), y.data(), sig.data(), *f.work);
  for (int j = 0; j < x.n; ++j) f.zeroed += f.r.w[j] == 0.0;
  return f;
}

// Each expected fit is worked out by hand from the normal equations of the design.
TEST(Svdlsq, HandWorkedFits) {
  struct Case {
    const char* what;
    std::vector<std::vector<double>> x;
    std::vector<double> y, sig, a;
    double chisq;
    int zeroed;
  };
  const std::vector<std::vector<double>> twin = {{1, 0, 0}, {1, 1, 1}, {1, 2, 2}, {1, 3, 3}};
  const std::vector<double> twin_y = {1, 3, 4, 8};
  const Case cases[] = {
      // line 0.7 + 2.2 t with residuals (0.3, 0.1, -1.1, 0.7); the slope split evenly
      {"two identical columns", twin, twin_y, {1, 1, 1, 1}, {0.7, 1.1, 1.1}, 1.8, 1},
      {"same, all sig 0.5: chi-square times 4",
       twin,
       twin_y,
       {0.5, 0.5, 0.5, 0.5},
       {0.7, 1.1, 1.1},
       7.2,
       1},
      {"same, all sig 2: chi-square over 4", twin, twin_y, {2, 2, 2, 2}, {0.7, 1.1, 1.1}, 0.45, 1},
      // weights (1, 1, 1/4): normal matrix [[9/4, 3/2], [3/2, 2]], right side (4, 4)
      {"weighted line",
       {{1, 0}, {1, 1}, {1, 2}},
       {1, 2, 4},
       {1, 1, 2},
       {8.0 / 9, 4.0 / 3},
       1.0 / 9,
       0},
      // smallest norm: x^T (x x^T)^-1 y with x x^T = [[2, 1], [1, 2]]
      {"fewer observations than parameters",
       {{1, 1, 0}, {0, 1, 1}},
       {2, 2},
       {1, 1},
       {2.0 / 3, 4.0 / 3, 2.0 / 3},
       0,
       1},
      // nothing to fit: chi-square 1 + 1 + 36
      {"all-zero design", {{0, 0}, {0, 0}, {0, 0}}, {1, 2, 3}, {1, 2, 0.5}, {0, 0}, 38, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Fit f = fit(from_rows(c.x), c.y, c.sig);
    for (size_t j = 0; j < c.a.size(); ++j) EXPECT_NEAR(f.r.p[j], c.a[j], 1e-14) << j;
    EXPECT_NEAR(f.r.chisq, c.chisq, 1e-13 * std::max(1.0, c.chisq));
    EXPECT_EQ(f.zeroed, c.zeroed);
  }
}

// A diagonal design is decomposed without rounding (w = d exactly), so the comparison with the
// threshold can be tested at its edge. t is the single-precision 1e-5 widened to double.
TEST(Svdlsq, ZeroesOnlyValuesStrictlyBelowThreshold) {
  const double t = 9.999999747378752e-06;
  const double below = std::nextafter(t, 0.0);
  const double below4 = std::nextafter(4 * t, 0.0);
  struct Case {
    const char* what;
    std::vector<double> d;
    std::vector<bool> kept;
  };
  const Case cases[] = {
      {"equal to the threshold: kept", {1, t}, {true, true}},
      {"one step below: zeroed", {1, below}, {true, false}},
      {"largest comes second", {t, 1}, {true, true}},
      {"between 1e-5f and 1e-5: kept", {1, 9.9999998e-6}, {true, true}},
      {"threshold scales with the largest", {4, 4 * t, below4, 2}, {true, true, false, true}},
      {"several below", {below, 1, below, 1}, {false, true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = static_cast<int>(c.d.size());
    Matrix x(n, n);
    for (int j = 0; j < n; ++j) x(j, j) = c.d[j];
    const Fit f = fit(x, std::vector<double>(n, 1.0), std::vector<double>(n, 1.0));
    for (int j = 0; j < n; ++j) {
      SCOPED_TRACE(j);
      EXPECT_EQ(f.r.w[j], c.kept[j] ? c.d[j] : 0.0);
      const double want = c.kept[j] ? 1 / c.d[j] : 0.0;
      EXPECT_NEAR(f.r.p[j], want, 1e-15 * want);
    }
  }
}

// Bits of the fit as the steps done one by one elsewhere give them.
TEST(Svdlsq, MatchesTheStepsBitForBit) {
  // separate calculation: tests/lsq/steps.py (the steps in Python floats)
  const Problem p = steps_problem();
  const double a[5] = {0x1.17a0e28678697p+0, 0x1.2074bcfda7680p+1, 0x1.9cac2a0eae498p-5,
                       -0x1.5d2e20d6e18b9p-5, -0x1.917805d5a0ed4p-4};
  const double w[5] = {0x1.a1ee4af289dfbp+7, 0x1.83ddd1bd121efp+4, 0x1.e4f0bdda0ad48p+3,
                       0x1.a684ee616d09fp+2, 0x1.2386160fc45d5p+3};
  const Fit f = fit(p.x, p.y, p.sig);
  for (int j = 0; j < 5; ++j) {
    EXPECT_EQ(f.r.p[j], a[j]) << j;
    EXPECT_EQ(f.r.w[j], w[j]) << j;
  }
  EXPECT_EQ(f.r.chisq, 0x1.0605b4b8eee5fp+6);
}

// y = x a_true + noise, with sig in [0.5, 1.5]; columns optionally scaled by 10^(j mod 3 - 1).
Problem random_problem(int m, int n, bool scaled, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  Problem p{lsq_test::random_matrix(m, n, gen), std::vector<double>(m), std::vector<double>(m)};
  if (scaled)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i) p.x(i, j) *= std::pow(10.0, j % 3 - 1);
  std::vector<double> a_true(n);
  for (double& v : a_true) v = 10 * lsq_test::uniform(gen);
  for (int i = 0; i < m; ++i) {
    double s = 0;
    for (int j = 0; j < n; ++j) s += p.x(i, j) * a_true[j];
    p.y[i] = s + 0.1 * lsq_test::uniform(gen);
    p.sig[i] = 1.0 + 0.5 * lsq_test::uniform(gen);
  }
  return p;
}

TEST(Svdlsq, AgreesWithNormalEquations) {
  struct Case {
    int m, n;
    bool scaled;
    std::uint64_t seed;
  };
  const Case cases[] = {{300, 10, false, 1}, {300, 10, true, 2}, {30, 3, false, 3},
                        {12, 5, true, 4},    {10, 10, false, 5}, {300, 1, false, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE("m=" + std::to_string(c.m) + " n=" + std::to_string(c.n) +
                 " seed=" + std::to_string(c.seed));
    const Problem p = random_problem(c.m, c.n, c.scaled, c.seed);
    const lsq_test::NormalSolution want = lsq_test::solve_normal(p.x, p.y, p.sig);
    const Fit f = fit(p.x, p.y, p.sig);
    EXPECT_EQ(f.zeroed, 0);
    double amax = 0;
    for (double v : want.a) amax = std::max(amax, std::fabs(v));
    for (int j = 0; j < c.n; ++j) EXPECT_NEAR(f.r.p[j], want.a[j], 1e-12 * amax) << j;
    if (c.m > c.n) {
      EXPECT_NEAR(f.r.chisq, want.chisq, 1e-9 * want.chisq);
    } else {
      EXPECT_NEAR(f.r.chisq, 0.0, 1e-18);
    }
    // U W V^T rebuilds the weighted design.
    double worst = 0;
    for (int i = 0; i < c.m; ++i)
      for (int j = 0; j < c.n; ++j) {
        double s = 0;
        for (int k = 0; k < c.n; ++k)
          s += f.work->u[static_cast<std::size_t>(i + c.m * k)] * f.r.w[k] *
               f.work->v[j + lsq::max_params * k];
        worst = std::max(worst, std::fabs(s - p.x(i, j) / p.sig[i]));
      }
    EXPECT_LT(worst, 1e-13 * std::pow(10.0, c.scaled));
  }
}

// The smallest-norm solution splits the coefficient of a repeated column evenly.
TEST(Svdlsq, RepeatedColumnSplitsEvenly) {
  struct Case {
    int m, n, copied;
    std::uint64_t seed;
  };
  const Case cases[] = {{300, 10, 3, 7}, {30, 3, 0, 8}, {20, 6, 4, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE("m=" + std::to_string(c.m) + " n=" + std::to_string(c.n));
    const Problem p = random_problem(c.m, c.n - 1, false, c.seed);
    Matrix x(c.m, c.n);
    for (int i = 0; i < c.m; ++i) {
      for (int j = 0; j < c.n - 1; ++j) x(i, j) = p.x(i, j);
      x(i, c.n - 1) = p.x(i, c.copied);
    }
    const lsq_test::NormalSolution want = lsq_test::solve_normal(p.x, p.y, p.sig);
    const Fit f = fit(x, p.y, p.sig);
    EXPECT_EQ(f.zeroed, 1);
    for (int j = 0; j < c.n - 1; ++j) {
      const double aj = j == c.copied ? want.a[j] / 2 : want.a[j];
      EXPECT_NEAR(f.r.p[j], aj, 1e-10) << j;
    }
    EXPECT_NEAR(f.r.p[c.n - 1], want.a[c.copied] / 2, 1e-10);
    EXPECT_NEAR(f.r.chisq, want.chisq, 1e-9 * want.chisq);
  }
}

// The null space is what no row sees: an empty column gives its unit vector, a repeated column
// the difference of the two over sqrt 2, a full design none, an empty design every direction.
// A gradient's part along it is |P g| / |g|, worked out from those vectors by hand.
TEST(Svdlsq, NullSpaceIsWhatTheDesignCannotSee) {
  const double h = 1 / std::sqrt(2.0);
  struct Gradient {
    std::vector<double> g;
    double fraction;
  };
  struct Case {
    const char* what;
    int n;
    int empty;   // the column left 0 (-1: none)
    int copied;  // the column the last one repeats (-1: none)
    int nullity;
    std::vector<Gradient> gradients;
  };
  const Case cases[] = {
      {"empty column",
       3,
       2,
       -1,
       1,
       {{{1, 0, 0}, 0}, {{0, 1, 0}, 0}, {{0, 0, 5}, 1}, {{3, 0, 4}, 0.8}, {{0, 0, 0}, 0}}},
      {"repeated column",
       4,
       -1,
       1,
       1,
       {{{1, 0, 0, 0}, 0}, {{0, 1, 0, 0}, h}, {{0, 1, 0, 1}, 0}, {{0, 1, 0, -1}, 1}}},
      {"empty and repeated",
       4,
       0,
       2,
       2,
       {{{1, 0, 0, 0}, 1}, {{0, 2, 0, 0}, 0}, {{1, 0, 1, 0}, std::sqrt(0.75)}}},
      {"full rank", 3, -1, -1, 0, {{{1, 2, 3}, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Problem p = random_problem(12, c.n, false, 21);
    Matrix x(12, c.n);
    for (int i = 0; i < 12; ++i)
      for (int j = 0; j < c.n; ++j) {
        x(i, j) = j == c.empty ? 0.0 : p.x(i, j);
        if (j == c.n - 1 && c.copied >= 0) x(i, j) = p.x(i, c.copied);
      }
    const Fit f = fit(x, p.y, p.sig);
    EXPECT_EQ(f.r.nullity, c.nullity);
    EXPECT_EQ(f.zeroed, c.nullity);
    // Each null vector is a unit vector the design maps to nothing.
    for (int k = 0; k < f.r.nullity; ++k) {
      double norm = 0;
      for (int j = 0; j < c.n; ++j) norm += f.r.nullvector(k, j) * f.r.nullvector(k, j);
      EXPECT_NEAR(norm, 1, 1e-14);
      for (int i = 0; i < 12; ++i) {
        double row = 0;
        for (int j = 0; j < c.n; ++j) row += x(i, j) * f.r.nullvector(k, j);
        EXPECT_NEAR(row, 0, 1e-13);
      }
    }
    for (const Gradient& g : c.gradients)
      EXPECT_NEAR(f.r.nullfraction(g.g.data(), c.n), g.fraction, 1e-12);
  }
  // Nothing seen at all: every direction is free, and the first parameters alone are weighed.
  Matrix zero(5, 3);
  const Fit f = fit(zero, std::vector<double>(5, 1.0), std::vector<double>(5, 1.0));
  EXPECT_EQ(f.r.nullity, 3);
  const double g[2] = {1e-300, -1e-300};
  EXPECT_NEAR(f.r.nullfraction(g, 2), 1, 1e-15);
}

// The program runs with traps on invalid operation, division by zero and overflow: the skipped
// steps of degenerate designs must not divide by zero on the way.
TEST(Svdlsq, DegenerateDesignsRaiseNoTrappedException) {
  struct Case {
    const char* what;
    std::vector<std::vector<double>> x;
  };
  const Case cases[] = {
      {"all zero", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {"zero column first", {{0, 1, 2}, {0, 3, 1}, {0, -1, 1}, {0, 2, 2}}},
      {"zero column last", {{1, 2, 0}, {3, 1, 0}, {-1, 1, 0}, {2, 2, 0}}},
      {"zero rows", {{0, 0, 0}, {1, 2, 3}, {0, 0, 0}, {4, 5, 7}}},
      {"identical columns", {{1, 2, 2}, {1, 3, 3}, {1, -1, -1}, {1, 0, 0}}},
      {"rank one", {{1, 2, 3}, {2, 4, 6}, {-1, -2, -3}, {3, 6, 9}}},
      {"one row", {{1, 2, 3}}},
      {"one zero row", {{0, 0, 0}}},
      {"single value", {{5}}},
      {"tiny next to large", {{1e150, 0, 0}, {0, 1e-150, 0}, {0, 0, 1}, {1, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Matrix x = from_rows(c.x);
    std::vector<double> y(static_cast<size_t>(x.m)), sig(static_cast<size_t>(x.m), 0.5);
    for (int i = 0; i < x.m; ++i) y[i] = 1.0 + i;
    std::feclearexcept(FE_ALL_EXCEPT);
    const Fit f = fit(x, y, sig);
    EXPECT_FALSE(std::fetestexcept(FE_INVALID)) << "invalid";
    EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO)) << "division by zero";
    EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW)) << "overflow";
  }
}

// The design sits in a larger array whose other places hold NaN: only the leading block is read,
// and the fit is the same to the bit as that of the design stored alone.
TEST(Svdlsq, ReadsOnlyTheLeadingBlockOfTheDesign) {
  struct Case {
    int m, n;
  };
  const Case cases[] = {{5, 2}, {1, 1}, {300, 10}, {2, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE("m=" + std::to_string(c.m) + " n=" + std::to_string(c.n));
    const Problem p = random_problem(c.m, c.n, false, 11);
    Matrix padded(c.m + 3, c.n + 2, c.m + 3);
    std::fill(padded.data.begin(), padded.data.end(), std::numeric_limits<double>::quiet_NaN());
    for (int j = 0; j < c.n; ++j)
      for (int i = 0; i < c.m; ++i) padded(i, j) = p.x(i, j);
    const Fit alone = fit(p.x, p.y, p.sig);
    auto work = std::make_unique<lsq::FitWorkspace>();
    const lsq::FitResult got =
        lsq::svdlsq(lsq::ConstMatrixView{padded.data.data(), c.m, c.n, padded.ld}, p.y.data(),
                    p.sig.data(), *work);
    EXPECT_EQ(got.chisq, alone.r.chisq);
    for (int j = 0; j < c.n; ++j) {
      EXPECT_EQ(got.p[j], alone.r.p[j]) << j;
      for (int k = 0; k < c.n; ++k) EXPECT_EQ(got.covariance(j, k), alone.r.covariance(j, k));
    }
  }
}

// The weighted design is each row times 1/sig, as the fit forms it.
TEST(Weightrows, DividesEachRowByItsSigma) {
  const Matrix x = from_rows({{1, 2}, {3, 4}, {5, 6}});
  const double sig[3] = {0.5, 2, 4};
  Matrix got(3, 2);
  lsq::weightrows(view(x), sig, lsq::MatrixView{got.data.data(), 3, 2, 3});
  const double want[3][2] = {{2, 4}, {1.5, 2}, {1.25, 1.5}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_EQ(got(i, j), want[i][j]) << i << "," << j;
}

// U is 3 x 2 in a 4 x 3 array, V swaps the two parameters.
TEST(Svdsol, SkipsZeroSingularValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // column 0 = (1, 0, 0), column 1 = (0, 0.6, 0.8); the unused places hold NaN
  const double u[12] = {1, 0, 0, nan, 0, 0.6, 0.8, nan, nan, nan, nan, nan};
  const double v[9] = {0, 1, nan, 1, 0, nan, nan, nan, nan};
  const double b[3] = {1, 5, 10};
  struct Case {
    const char* what;
    double w[3];
    double want[2];
  };
  // U^T b = (1, 11): t = (1 / w0, 11 / w1), then x = (t1, t0)
  const Case cases[] = {
      {"both used", {2, 5, nan}, {2.2, 0.5}},
      {"first zero", {0, 5, nan}, {2.2, 0}},
      {"second zero", {2, 0, nan}, {0, 0.5}},
      {"both zero", {0, 0, nan}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double x[2] = {nan, nan};
    lsq::svdsol(lsq::ConstMatrixView{u, 3, 2, 4}, c.w, lsq::ConstMatrixView{v, 2, 2, 3}, b, x);
    EXPECT_NEAR(x[0], c.want[0], 1e-15);
    EXPECT_NEAR(x[1], c.want[1], 1e-15);
  }
}

}  // namespace
