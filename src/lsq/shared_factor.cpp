// Householder reflections (Golub and Van Loan, Matrix Computations, 4th ed., 5.2.2): the factor of
// [X | y] holds, for any subset S of X's columns, the triangular factor of [X_S | y] once its
// columns are taken and reduced again, since Q^T [X_S | y] is those columns of R. Refitting every
// subset from the N rows costs a decomposition of N rows each; from R, a decomposition of at most
// eleven.
#include "lsq/shared_factor.h"

#include <cassert>
#include <cmath>

#include "lsq/clones.h"
#include "lsq/covariance.h"
#include "lsq/svd.h"

namespace lsq {

namespace {

// svdlsq's: held in single precision.
constexpr float threshold_factor = 1e-5f;

constexpr int row_chunk = 512;

// Reduces column j of a (rows x cols, rows > j) to R(j, j) below its diagonal with one reflection
// and applies it to the columns after j. Returns R(j, j).
double reflect(MatrixView a, int j) {
  double* x = a.column(j);
  double norm2 = 0.0;
  for (int i = j; i < a.rows; ++i) norm2 += x[i] * x[i];
  const double norm = std::sqrt(norm2);
  if (norm == 0.0) return 0.0;
  const double head = x[j];
  const double alpha = head > 0.0 ? -norm : norm;
  // v = x - alpha e_j, so v^T v = 2 norm (norm + |head|): H = I - v v^T / (norm (norm + |head|)).
  x[j] = head - alpha;
  const double beta = 1.0 / (norm * (norm + std::fabs(head)));
  for (int l = j + 1; l < a.cols; ++l) {
    double* c = a.column(l);
    double s = 0.0;
    for (int i = j; i < a.rows; ++i) s += x[i] * c[i];
    s *= beta;
    for (int i = j; i < a.rows; ++i) c[i] -= s * x[i];
  }
  return alpha;
}

// The chi-square of fit.p from the residuals of the rows, as svdlsq forms it but for the weights,
// 1/sig as sharedfactor formed them, and four sums of every fourth row added at the end: the
// sixteen subsets of a long list do not wait on one chain of additions each.
LSQ_CLONES void residuals(ConstMatrixView design, const double* y, const double* weight,
                          const int* columns, int m, FitResult& fit) {
  std::array<double, 4> sums{};
  std::array<double, row_chunk> fitted;
  for (int i0 = 0; i0 < design.rows; i0 += row_chunk) {
    const int rows = design.rows - i0 < row_chunk ? design.rows - i0 : row_chunk;
    for (int i = 0; i < rows; ++i) fitted[static_cast<std::size_t>(i)] = 0.0;
    for (int j = 0; j < m; ++j) {
      const double pj = fit.p[static_cast<std::size_t>(j)];
      const double* d = design.column(columns[j]) + i0;
      for (int i = 0; i < rows; ++i) fitted[static_cast<std::size_t>(i)] += pj * d[i];
    }
    int i = 0;
    for (; i + 4 <= rows; i += 4) {
      for (int l = 0; l < 4; ++l) {
        const double r =
            (y[i0 + i + l] - fitted[static_cast<std::size_t>(i + l)]) * weight[i0 + i + l];
        sums[static_cast<std::size_t>(l)] += r * r;
      }
    }
    for (; i < rows; ++i) {
      const double r = (y[i0 + i] - fitted[static_cast<std::size_t>(i)]) * weight[i0 + i];
      sums[0] += r * r;
    }
  }
  fit.chisq = (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

// The triangle S (the leading m x m of t) and the first m of Q^T y (column m of t) solved
// directly, p = S^-1 z and C = S^-1 S^-T, when ||S||_F ||S^-1||_F, a bound on the condition,
// shows every singular value above twice svdlsq's threshold: then svdlsq zeroes none, and its
// solution is this one. Returns false otherwise (fit untouched).
bool solvetriangle(ConstMatrixView t, int m, FitResult& fit) {
  std::array<double, max_params * max_params>
      inv{};  // S^-1, upper triangular, leading dim max_params
  double norm = 0.0, inverse = 0.0;
  for (int j = 0; j < m; ++j) {
    for (int i = 0; i <= j; ++i) norm += t(i, j) * t(i, j);
    if (t(j, j) == 0.0) return false;
  }
  // Column j of S^-1 by back substitution of e_j.
  for (int j = 0; j < m; ++j) {
    double* x = inv.data() + max_params * j;
    for (int i = j; i >= 0; --i) {
      double s = i == j ? 1.0 : 0.0;
      for (int k = i + 1; k <= j; ++k) s -= t(i, k) * x[k];
      x[i] = s / t(i, i);
    }
    for (int i = 0; i <= j; ++i) inverse += x[i] * x[i];
  }
  const double bound = std::sqrt(norm) * std::sqrt(inverse);
  if (!(bound * (2.0 * static_cast<double>(threshold_factor)) < 1.0)) return false;
  for (int i = 0; i < m; ++i) {
    double s = 0.0;
    for (int k = i; k < m; ++k) s += inv[static_cast<std::size_t>(i + max_params * k)] * t(k, m);
    fit.p[static_cast<std::size_t>(i)] = s;
  }
  const MatrixView cov = fit.covariance();
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j <= i; ++j) {
      double s = 0.0;
      for (int k = i; k < m; ++k)
        s += inv[static_cast<std::size_t>(i + max_params * k)] *
             inv[static_cast<std::size_t>(j + max_params * k)];
      cov(i, j) = cov(j, i) = s;
    }
  }
  fit.w.fill(0.0);  // not formed; the triangle has full rank, so the null space is empty
  fit.nullity = 0;
  return true;
}

}  // namespace

LSQ_CLONES void sharedfactor(ConstMatrixView design, const double* y, const double* sig,
                             SharedFactor& out) {
  const int rows = design.rows;
  const int cols = design.cols;
  assert(cols >= 1 && cols <= max_params && rows >= cols + 1);
  out.cols = cols;
  out.r.fill(0.0);
  const auto size = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols + 1);
  if (out.scratch.size() < size) out.scratch.resize(size);
  const MatrixView a{out.scratch.data(), rows, cols + 1, rows};
  weightrows(design, sig, a);
  if (out.weight.size() < static_cast<std::size_t>(rows))
    out.weight.resize(static_cast<std::size_t>(rows));
  double* b = a.column(cols);
  for (int i = 0; i < rows; ++i) {
    out.weight[static_cast<std::size_t>(i)] = 1.0 / sig[i];
    b[i] = y[i] * out.weight[static_cast<std::size_t>(i)];
  }
  for (int j = 0; j <= cols; ++j) {
    const double d = reflect(a, j);
    for (int i = 0; i < j; ++i) out.r[static_cast<std::size_t>(i + max_factor * j)] = a(i, j);
    out.r[static_cast<std::size_t>(j + max_factor * j)] = d;
  }
}

LSQ_CLONES bool subsetlsq(const SharedFactor& f, ConstMatrixView design, const double* y,
                          const int* columns, int m, FitResult& fit) {
  assert(m >= 1 && m <= f.cols);
  const int k = f.cols + 1;
  // The factor's columns of the subset and of y, reduced to m x m and the first m of Q^T y.
  std::array<double, max_factor * max_factor> t{};
  const MatrixView small{t.data(), k, m + 1, max_factor};
  for (int j = 0; j < m; ++j) {
    assert(columns[j] >= 0 && columns[j] < f.cols);
    for (int i = 0; i < k; ++i) small(i, j) = f.at(i, columns[j]);
  }
  for (int i = 0; i < k; ++i) small(i, m) = f.at(i, f.cols);
  for (int j = 0; j < m; ++j) {
    bool reduced = true;
    for (int i = j + 1; i < k; ++i) reduced = reduced && small(i, j) == 0.0;
    if (reduced) continue;  // a column the factor already has in place: nothing to reflect
    const double d = reflect(small, j);
    small(j, j) = d;
    for (int i = j + 1; i < k; ++i) small(i, j) = 0.0;
  }

  FitResult out;
  out.params = m;
  if (solvetriangle(small, m, out)) {
    residuals(design, y, f.weight.data(), columns, m, out);
    fit = out;
    return true;
  }

  std::array<double, max_params * max_params> us{};
  const MatrixView u{us.data(), m, m, max_params};
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) u(i, j) = i <= j ? small(i, j) : 0.0;
  std::array<double, max_params * max_params> vs{};
  const MatrixView v{vs.data(), m, m, max_params};
  out.nonconverged = svdcmp(u, out.w.data(), v);
  double wmax = 0.0;
  for (int j = 0; j < m; ++j) {
    if (out.w[static_cast<std::size_t>(j)] > wmax) wmax = out.w[static_cast<std::size_t>(j)];
  }
  const double thresh = static_cast<double>(threshold_factor) * wmax;
  for (int j = 0; j < m; ++j) {
    double& wj = out.w[static_cast<std::size_t>(j)];
    if (wj > 0.5 * thresh && wj < 2.0 * thresh) return false;
    if (wj < thresh) wj = 0.0;
  }
  std::array<double, max_params> z{};
  for (int i = 0; i < m; ++i) z[static_cast<std::size_t>(i)] = small(i, m);
  svdsol(u, out.w.data(), v, z.data(), out.p.data());

  residuals(design, y, f.weight.data(), columns, m, out);
  svdcov(v, out.w.data(), out.covariance());
  out.keepnullspace(v);
  fit = out;
  return true;
}

}  // namespace lsq
