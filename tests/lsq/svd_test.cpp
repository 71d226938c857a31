#include "lsq/svd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "lsq/reference.h"

namespace {

using lsq_test::Matrix;

struct Factors {
  Matrix u;
  std::vector<double> w;
  Matrix v;
};

Factors decompose(const Matrix& a) {
  Factors f{a, std::vector<double>(static_cast<size_t>(a.n)), Matrix(a.n, a.n)};
  lsq::svdcmp(lsq::MatrixView{f.u.data.data(), a.m, a.n, a.ld}, f.w.data(),
              lsq::MatrixView{f.v.data.data(), a.n, a.n, a.n});
  return f;
}

// Largest |(U W V^T - A)(i,j)| relative to the Frobenius norm of A.
double reconstruction_error(const Matrix& a, const Factors& f) {
  double worst = 0;
  for (int i = 0; i < a.m; ++i)
    for (int j = 0; j < a.n; ++j) {
      double s = 0;
      for (int k = 0; k < a.n; ++k) s += f.u(i, k) * f.w[k] * f.v(j, k);
      worst = std::max(worst, std::fabs(s - a(i, j)));
    }
  const double norm = lsq_test::frobenius(a);
  return norm == 0 ? worst : worst / norm;
}

// Largest |(Q^T Q - I)(j,k)| over the listed columns.
double orthonormality_error(const Matrix& q, const std::vector<int>& cols) {
  double worst = 0;
  for (int j : cols)
    for (int k : cols) {
      double s = 0;
      for (int i = 0; i < q.m; ++i) s += q(i, j) * q(i, k);
      worst = std::max(worst, std::fabs(s - (j == k ? 1.0 : 0.0)));
    }
  return worst;
}

std::vector<int> all_columns(int n) {
  std::vector<int> c(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) c[j] = j;
  return c;
}

Matrix from_rows(const std::vector<std::vector<double>>& rows) {
  Matrix a(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
  for (int i = 0; i < a.m; ++i)
    for (int j = 0; j < a.n; ++j) a(i, j) = rows[i][j];
  return a;
}

TEST(Svdhyp, NeitherOverflowsNorUnderflows) {
  struct Case {
    double a, b, want;
    const char* what;
  };
  const Case cases[] = {
      {0, 0, 0, "both zero: no division"},
      {3, 4, 5, "q larger"},
      {4, 3, 5, "p larger"},
      {-3, -4, 5, "signs ignored"},
      {0, 7, 7, "one zero"},
      {7, 0, 7, "other zero"},
      {1e200, 1e200, std::sqrt(2.0) * 1e200, "squares would overflow"},
      {3e-200, 4e-200, 5e-200, "squares would underflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double got = lsq::svdhyp(c.a, c.b);
    EXPECT_NEAR(got, c.want, 4e-16 * c.want);
  }
}

// Factors worked out by hand by following the reduction: a diagonal entry d becomes w = -d in
// the reduction and the final sign flip makes it d and negates that column of V.
TEST(Svdcmp, SmallMatricesGiveTheirFactorsUnsorted) {
  struct Case {
    const char* what;
    std::vector<std::vector<double>> a, u, v;  // by rows
    std::vector<double> w;
  };
  const Case cases[] = {
      {"one column (3, 4)", {{3}, {4}}, {{-0.6}, {-0.8}}, {{-1}}, {5}},
      {"4 x 3 diagonal stays in its order",
       {{1, 0, 0}, {0, 3, 0}, {0, 0, 2}, {0, 0, 0}},
       {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 0}},
       {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
       {1, 3, 2}},
      {"all zero: every step skipped",
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}},
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
       {0, 0, 0}},
      // f = -0.0 counts as positive: g = -5/7, A(1,1) = 5/7, w = -5 before the flip
      {"column (-0, 3, 4)", {{-0.0}, {3}, {4}}, {{0}, {-0.6}, {-0.8}}, {{-1}}, {5}},
      {"negative diagonal entry",
       {{-2, 0}, {0, 0.5}},
       {{-1, 0}, {0, -1}},
       {{1, 0}, {0, -1}},
       {2, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Matrix a = from_rows(c.a);
    const Factors f = decompose(a);
    const Matrix u = from_rows(c.u), v = from_rows(c.v);
    for (int j = 0; j < a.n; ++j) {
      EXPECT_NEAR(f.w[j], c.w[j], 1e-15 * std::max(1.0, c.w[j])) << "w " << j;
      for (int i = 0; i < a.m; ++i) EXPECT_NEAR(f.u(i, j), u(i, j), 1e-15) << "U " << i << "," << j;
      for (int i = 0; i < a.n; ++i) EXPECT_NEAR(f.v(i, j), v(i, j), 1e-15) << "V " << i << "," << j;
    }
  }
}

// Zero columns and row segments skip their Householder steps; wide matrices skip the steps past
// row m. The singular values are compared sorted.
TEST(Svdcmp, SkippedStepsStillFactorise) {
  struct Case {
    const char* what;
    std::vector<std::vector<double>> a;
    std::vector<double> sorted_w;
    int exact_zero_at;  // index of a value that must be exactly zero, or -1
  };
  const Case cases[] = {
      // separate calculation: w^2 = (34 +- sqrt(656)) / 2, the eigenvalues of [[9,10],[10,25]]
      {"first column zero",
       {{0, 1, 0}, {0, 2, 0}, {0, 2, 5}},
       {0, 2.0478651139990403, 5.459509911600646},
       0},
      // separate calculation: Jacobi eigenvalues of A^T A in python
      {"first row segment zero",
       {{1, 0, 0}, {2, 3, 0}, {0, 1, 4}},
       {0.8128260100236249, 3.4179044832405854, 4.319403063025376},
       -1},
      // separate calculation: w^2 = (91 +- sqrt(8065)) / 2, the eigenvalues of A A^T
      {"2 x 3, wider than tall",
       {{1, 2, 3}, {4, 5, 6}},
       {0, 0.7728696356734833, 9.508032000695724},
       -1},
      {"1 x 3 row", {{0, 3, 4}}, {0, 0, 5}, -1},
      {"two equal columns", {{1, 1}, {1, 1}, {1, 1}}, {0, std::sqrt(6.0)}, -1},
      {"zero last column", {{2, 0}, {1, 0}}, {0, std::sqrt(5.0)}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Matrix a = from_rows(c.a);
    const Factors f = decompose(a);
    std::vector<double> w = f.w;
    std::sort(w.begin(), w.end());
    const double wmax = w.back();
    for (size_t j = 0; j < w.size(); ++j) EXPECT_NEAR(w[j], c.sorted_w[j], 1e-14 * wmax) << j;
    if (c.exact_zero_at >= 0) {
      EXPECT_EQ(f.w[c.exact_zero_at], 0.0);
    }
    EXPECT_LT(reconstruction_error(a, f), 4e-15);
    EXPECT_LT(orthonormality_error(f.v, all_columns(a.n)), 4e-15);
    std::vector<int> live;
    for (int j = 0; j < a.n; ++j)
      if (f.w[j] > 1e-12 * wmax) live.push_back(j);
    EXPECT_LT(orthonormality_error(f.u, live), 4e-15);
  }
}

// The same bits as the steps done one by one elsewhere: a reordered sum or a fused loop that
// changes rounding shows here, below every tolerance of the property tests.
TEST(Svdcmp, MatchesTheStepsBitForBit) {
  // separate calculation: tests/lsq/steps.py (the steps in Python floats)
  const Matrix a = from_rows({{2.3, -1.1, 0.7, 1.9},
                              {1.3, 3.1, -2.9, 0.1},
                              {0.3, 1.7, 4.1, -0.6},
                              {-3.7, 0.9, 1.1, 2.2},
                              {1.9, -2.1, 0.3, -1.3},
                              {0.7, 0.2, -1.9, 3.3}});
  const double w[4] = {0x1.7a80079511d3ep+2, 0x1.6074b6fcfad24p+2, 0x1.d1985ef4ec0f8p+1,
                       0x1.0a4e9130be807p+2};
  const double u[6][4] = {
      {-0x1.aee2d700d63d0p-4, 0x1.d8df93b280be4p-3, 0x1.fcb0c296c029cp-2, 0x1.1c18fe528de58p-1},
      {-0x1.20b535ccb1984p-1, -0x1.1b194e573f5a9p-3, 0x1.76a2632872cbap-2, -0x1.3393287a8763bp-1},
      {0x1.3403522881266p-1, 0x1.faec8f533e820p-8, 0x1.6db6632dadd3cp-1, -0x1.a741db5dd087ap-3},
      {0x1.0d835cd44f60cp-2, -0x1.7f9762319bcc0p-1, -0x1.85b930471baa1p-4, 0x1.e834859a2dcc7p-3},
      {0x1.c6de6a0847118p-6, 0x1.1980534a615a0p-1, -0x1.f41edf68a9a39p-4, 0x1.3a5559bf517cfp-3},
      {-0x1.f4a117511f71ep-2, -0x1.02e890a3f49abp-2, 0x1.2aeac728492b2p-2, 0x1.d32b45e0cadd4p-2}};
  const double v[4][4] = {
      {-0x1.644e4a6600fd0p-2, 0x1.7343fe2e11424p-1, 0x1.2f97e72855524p-1, 0x1.3f625138b1e9ap-5},
      {-0x1.6e41b909588f0p-4, -0x1.d9ed16fa7c516p-2, 0x1.1de5f29477b2ep-1, -0x1.5d8318cbec783p-1},
      {0x1.c6ee9fbf70a76p-1, 0x1.34fb3d7a68d28p-4, 0x1.abbb7bda76de9p-2, 0x1.64a87261621e8p-3},
      {-0x1.24351cfb10aa8p-2, -0x1.0230ecc0bfa7cp-1, 0x1.9c4dab7db6ebbp-2, 0x1.6ad1466f08e4bp-1}};
  const Factors f = decompose(a);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(f.w[j], w[j]) << j;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f.u(i, j), u[i][j]) << i << "," << j;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.v(i, j), v[i][j]) << i << "," << j;
  }
}

// Every block width (4, then 3, 2 or 1 left over) must give the bits of the plain loop.
TEST(Columndots, EqualsThePlainLoopBitForBit) {
  struct Case {
    int k0, k1, j0, j1;
  };
  const Case cases[] = {{0, 300, 0, 10}, {3, 300, 1, 10}, {5, 40, 2, 5},  {0, 1, 0, 7},
                        {7, 7, 0, 4},    {0, 299, 9, 10}, {2, 50, 4, 10}, {0, 300, 0, 0}};
  std::mt19937_64 gen(5);
  const Matrix a = lsq_test::random_matrix(300, 10, gen);
  std::vector<double> p(300);
  for (double& x : p) x = lsq_test::uniform(gen) * 1e3;
  for (const Case& c : cases) {
    SCOPED_TRACE("k " + std::to_string(c.k0) + ".." + std::to_string(c.k1) + " j " +
                 std::to_string(c.j0) + ".." + std::to_string(c.j1));
    std::vector<double> sums(10, -1.0);
    lsq::columndots(p.data(), lsq::ConstMatrixView{a.data.data(), a.m, a.n, a.ld}, c.k0, c.k1, c.j0,
                    c.j1, sums.data());
    for (int j = 0; j < 10; ++j) {
      double want = -1.0;
      if (j >= c.j0 && j < c.j1) {
        want = 0;
        for (int k = c.k0; k < c.k1; ++k) want += p[k] * a(k, j);
      }
      EXPECT_EQ(sums[j], want) << j;
    }
  }
}

enum class Kind { plain, low_rank, columns_scaled, rows_scaled };

TEST(Svdcmp, RandomMatricesFactorise) {
  struct Case {
    int m, n;
    Kind kind;
    int rank;
    std::uint64_t seed;
  };
  const Case cases[] = {
      {300, 10, Kind::plain, 10, 1},        {30, 3, Kind::plain, 3, 2},
      {10, 10, Kind::plain, 10, 3},         {1, 1, Kind::plain, 1, 4},
      {300, 1, Kind::plain, 1, 5},          {4, 9, Kind::plain, 4, 6},
      {300, 10, Kind::low_rank, 6, 7},      {50, 8, Kind::low_rank, 1, 8},
      {9, 9, Kind::low_rank, 8, 9},         {300, 10, Kind::columns_scaled, 10, 10},
      {40, 7, Kind::columns_scaled, 7, 11}, {300, 10, Kind::rows_scaled, 10, 12},
      {25, 6, Kind::rows_scaled, 6, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("m=" + std::to_string(c.m) + " n=" + std::to_string(c.n) +
                 " seed=" + std::to_string(c.seed));
    std::mt19937_64 gen(c.seed);
    Matrix a = c.kind == Kind::low_rank ? lsq_test::low_rank_matrix(c.m, c.n, c.rank, gen)
                                        : lsq_test::random_matrix(c.m, c.n, gen);
    // Scales from 1e-8 to 1e8 across the columns or rows.
    if (c.kind == Kind::columns_scaled)
      for (int j = 0; j < c.n; ++j)
        for (int i = 0; i < c.m; ++i) a(i, j) *= std::pow(10.0, -8 + 16.0 * j / (c.n - 1));
    if (c.kind == Kind::rows_scaled)
      for (int i = 0; i < c.m; ++i)
        for (int j = 0; j < c.n; ++j) a(i, j) *= std::pow(10.0, -8 + 16.0 * (i % 17) / 16);
    const Factors f = decompose(a);
    EXPECT_LT(reconstruction_error(a, f), 1e-14);
    EXPECT_LT(orthonormality_error(f.v, all_columns(c.n)), 1e-14);
    for (int j = 0; j < c.n; ++j) EXPECT_GE(f.w[j], 0.0) << j;
    if (c.m >= c.n && c.rank == c.n) {
      EXPECT_LT(orthonormality_error(f.u, all_columns(c.n)), 1e-14);
    }
    if (c.rank < c.n) {
      std::vector<double> w = f.w;
      std::sort(w.begin(), w.end());
      for (int j = 0; j < c.n - c.rank; ++j) EXPECT_LT(w[j], 1e-14 * w.back()) << j;
      EXPECT_GT(w[c.n - c.rank], 1e-6 * w.back());
    }
  }
}

// Indexing faults (m for mp, n for np) show only when the physical sizes exceed the logical ones.
TEST(Svdcmp, PhysicalSizesChangeNothing) {
  struct Case {
    int m, n, mp, np;
  };
  const Case cases[] = {{7, 4, 300, 10}, {300, 10, 300, 10}, {3, 5, 8, 6}, {1, 1, 4, 3}};
  const double sentinel = 12345.5;
  for (const Case& c : cases) {
    SCOPED_TRACE("m=" + std::to_string(c.m) + " n=" + std::to_string(c.n));
    std::mt19937_64 gen(42);
    const Matrix a = lsq_test::random_matrix(c.m, c.n, gen);
    const Factors tight = decompose(a);

    std::vector<double> pa(static_cast<size_t>(c.mp * c.np), sentinel);
    std::vector<double> pv(static_cast<size_t>(c.np * c.np), sentinel);
    std::vector<double> pw(static_cast<size_t>(c.np), sentinel);
    for (int j = 0; j < c.n; ++j)
      for (int i = 0; i < c.m; ++i) pa[i + c.mp * j] = a(i, j);
    lsq::svdcmp(lsq::MatrixView{pa.data(), c.m, c.n, c.mp}, pw.data(),
                lsq::MatrixView{pv.data(), c.n, c.n, c.np});

    for (int j = 0; j < c.np; ++j) {
      EXPECT_EQ(pw[j], j < c.n ? tight.w[j] : sentinel) << "w " << j;
      for (int i = 0; i < c.mp; ++i)
        EXPECT_EQ(pa[i + c.mp * j], i < c.m && j < c.n ? tight.u(i, j) : sentinel)
            << "U " << i << "," << j;
      for (int i = 0; i < c.np; ++i)
        EXPECT_EQ(pv[i + c.np * j], i < c.n && j < c.n ? tight.v(i, j) : sentinel)
            << "V " << i << "," << j;
    }
  }
}

}  // namespace

namespace {

// A value that is no number never passes the negligibility test, so every singular value but the
// first runs out of iterations: each is counted once, and the decomposition goes on to the end.
TEST(Svdcmp, CountsTheValuesThatRunOutOfIterations) {
  struct Case {
    int n;
    int nonconverged;  // values k = n-1 .. 1; k = 0 always ends at once
  };
  const Case cases[] = {{1, 0}, {2, 1}, {3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::vector<double> a(static_cast<size_t>(4 * c.n), 1.0), w(static_cast<size_t>(c.n)),
        v(static_cast<size_t>(c.n * c.n));
    for (int j = 0; j < c.n; ++j) a[static_cast<size_t>(5 * j % (4 * c.n))] = 2.0 + j;
    a[0] = std::nan("");
    EXPECT_EQ(lsq::svdcmp(lsq::MatrixView{a.data(), 4, c.n, 4}, w.data(),
                          lsq::MatrixView{v.data(), c.n, c.n, c.n}),
              c.nonconverged);
  }
}

TEST(Svdcmp, SoundMatricesConvergeEverywhere) {
  std::mt19937_64 gen(5);
  for (int n = 1; n <= 10; ++n) {
    lsq_test::Matrix a = lsq_test::random_matrix(300, n, gen);
    std::vector<double> w(static_cast<size_t>(n));
    lsq_test::Matrix v(n, n);
    EXPECT_EQ(lsq::svdcmp(lsq::MatrixView{a.data.data(), 300, n, 300}, w.data(),
                          lsq::MatrixView{v.data.data(), n, n, n}),
              0)
        << n;
  }
}

}  // namespace
