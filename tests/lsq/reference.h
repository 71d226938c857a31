// Helpers for the least-squares tests: seeded random matrices and a separate solution by the
// normal equations (Cholesky in long double) to check the decomposition and the fit against.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace lsq_test {

// Uniform on [-1, 1) from the top 53 bits: the std distributions differ between libraries.
inline double uniform(std::mt19937_64& gen) {
  return static_cast<double>(gen() >> 11) * 0x1.0p-52 - 1.0;
}

// m x n, column by column with leading dimension ld.
struct Matrix {
  int m = 0, n = 0, ld = 0;
  std::vector<double> data;
  Matrix(int rows, int cols, int lead = 0)
      : m(rows), n(cols), ld(lead ? lead : rows), data(static_cast<size_t>(ld) * cols, 0.0) {}
  double& operator()(int i, int j) { return data[static_cast<size_t>(i + ld * j)]; }
  double operator()(int i, int j) const { return data[static_cast<size_t>(i + ld * j)]; }
};

// {{1, 2}, {3, 4}, {5, 6}} -> the 3 x 2 matrix with those rows.
inline Matrix from_rows(const std::vector<std::vector<double>>& rows) {
  Matrix a(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
  for (int i = 0; i < a.m; ++i)
    for (int j = 0; j < a.n; ++j) a(i, j) = rows[static_cast<size_t>(i)][static_cast<size_t>(j)];
  return a;
}

inline Matrix random_matrix(int m, int n, std::mt19937_64& gen) {
  Matrix a(m, n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) a(i, j) = uniform(gen);
  return a;
}

// B (m x r) times C (r x n): rank at most r.
inline Matrix low_rank_matrix(int m, int n, int r, std::mt19937_64& gen) {
  const Matrix b = random_matrix(m, r, gen);
  const Matrix c = random_matrix(r, n, gen);
  Matrix a(m, n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) {
      double s = 0;
      for (int k = 0; k < r; ++k) s += b(i, k) * c(k, j);
      a(i, j) = s;
    }
  return a;
}

inline double frobenius(const Matrix& a) {
  double s = 0;
  for (int j = 0; j < a.n; ++j)
    for (int i = 0; i < a.m; ++i) s += a(i, j) * a(i, j);
  return std::sqrt(s);
}

// Design, values and standard deviations of one fit.
struct Problem {
  Matrix x;
  std::vector<double> y, sig;
};

// The 40 x 5 fit of the bit-for-bit cases; the same expressions as in tests/lsq/steps.py.
inline Problem steps_problem() {
  const int n = 40;
  Problem p{Matrix(n, 5), std::vector<double>(n), std::vector<double>(n)};
  for (int i = 0; i < n; ++i) {
    p.x(i, 0) = 1;
    p.x(i, 1) = 0.1 * i;
    p.x(i, 2) = 0.3 * ((i * 7) % 5) - 0.7;
    p.x(i, 3) = 0.01 * i * i;
    p.x(i, 4) = 0.2 * ((i * 3) % 7) - 0.5;
    p.y[i] = 0.9 + 2.1 * 0.1 * i + 0.37 * ((i * 5) % 3) + 0.05 * ((i * 3) % 4);
    p.sig[i] = 0.1 + 0.07 * ((i * 11) % 9);
  }
  return p;
}

// Symmetric positive definite n x n (row-major vector of vectors), factored as L L^T.
using Square = std::vector<std::vector<long double>>;

inline Square cholesky(const Square& a) {
  const size_t n = a.size();
  Square l(n, std::vector<long double>(n, 0.0L));
  for (size_t j = 0; j < n; ++j) {
    long double d = a[j][j];
    for (size_t k = 0; k < j; ++k) d -= l[j][k] * l[j][k];
    l[j][j] = std::sqrt(d);
    for (size_t i = j + 1; i < n; ++i) {
      long double s = a[i][j];
      for (size_t k = 0; k < j; ++k) s -= l[i][k] * l[j][k];
      l[i][j] = s / l[j][j];
    }
  }
  return l;
}

inline std::vector<long double> cholesky_solve(const Square& l, std::vector<long double> b) {
  const size_t n = l.size();
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = 0; k < i; ++k) b[i] -= l[i][k] * b[k];
    b[i] /= l[i][i];
  }
  for (size_t i = n; i-- > 0;) {
    for (size_t k = i + 1; k < n; ++k) b[i] -= l[k][i] * b[k];
    b[i] /= l[i][i];
  }
  return b;
}

// The weighted normal equations of design x (rows = observations), values y, deviations sig.
struct NormalSolution {
  std::vector<double> a;  // parameters
  double chisq = 0;
  Square inverse;  // inverse of the weighted normal matrix
};

inline NormalSolution solve_normal(const Matrix& x, const std::vector<double>& y,
                                   const std::vector<double>& sig) {
  const int n = x.n;
  Square nm(static_cast<size_t>(n), std::vector<long double>(static_cast<size_t>(n), 0.0L));
  std::vector<long double> rhs(static_cast<size_t>(n), 0.0L);
  for (int i = 0; i < x.m; ++i) {
    const long double wt = 1.0L / ((long double)sig[i] * sig[i]);
    for (int j = 0; j < n; ++j) {
      rhs[j] += wt * x(i, j) * y[i];
      for (int k = 0; k < n; ++k) nm[j][k] += wt * x(i, j) * x(i, k);
    }
  }
  const Square l = cholesky(nm);
  NormalSolution out;
  const std::vector<long double> a = cholesky_solve(l, rhs);
  out.a.assign(a.begin(), a.end());
  long double chisq = 0;
  for (int i = 0; i < x.m; ++i) {
    long double fitted = 0;
    for (int j = 0; j < n; ++j) fitted += a[j] * x(i, j);
    const long double r = (y[i] - fitted) / sig[i];
    chisq += r * r;
  }
  out.chisq = static_cast<double>(chisq);
  out.inverse.assign(static_cast<size_t>(n), std::vector<long double>(static_cast<size_t>(n)));
  for (int j = 0; j < n; ++j) {
    std::vector<long double> e(static_cast<size_t>(n), 0.0L);
    e[j] = 1.0L;
    const std::vector<long double> col = cholesky_solve(l, e);
    for (int i = 0; i < n; ++i) out.inverse[i][j] = col[i];
  }
  return out;
}

}  // namespace lsq_test
