// Weighted least squares through the decomposition of the weighted design: tiny singular values
// are zeroed so that a nearly singular design gives the smallest-norm solution.
#include "lsq/fit.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

#include "lsq/clones.h"
#include "lsq/covariance.h"
#include "lsq/svd.h"

namespace lsq {

namespace {

// Held in single precision: its double value is 9.999999747378752e-06, not 1e-5.
constexpr float threshold_factor = 1e-5f;

// Rows handled at a time by the loops that go down the columns side by side: their scratch stays
// on the stack whatever the length of the fit, and every sum keeps its order.
constexpr int row_chunk = 512;

}  // namespace

void FitWorkspace::reserve(int rows) {
  const auto r = static_cast<std::size_t>(rows);
  if (b.size() < r) {
    b.resize(r);
    u.resize(r * static_cast<std::size_t>(max_params));
  }
}

LSQ_CLONES void weightrows(ConstMatrixView design, const double* sig, MatrixView x) {
  assert(x.rows >= design.rows && x.cols >= design.cols);
  // One division per row, not per element: the same quotient each time.
  std::array<double, row_chunk> inverse;
  for (int i0 = 0; i0 < design.rows; i0 += row_chunk) {
    const int rows = design.rows - i0 < row_chunk ? design.rows - i0 : row_chunk;
    for (int i = 0; i < rows; ++i) inverse[static_cast<std::size_t>(i)] = 1.0 / sig[i0 + i];
    for (int j = 0; j < design.cols; ++j) {
      const double* d = design.column(j) + i0;
      double* out = x.column(j) + i0;
      for (int i = 0; i < rows; ++i) out[i] = d[i] * inverse[static_cast<std::size_t>(i)];
    }
  }
}

LSQ_CLONES FitResult svdlsq(ConstMatrixView design, const double* y, const double* sig,
                            FitWorkspace& work) {
  const int ndata = design.rows;
  const int ma = design.cols;
  assert(ndata >= 0 && ma >= 1 && ma <= max_params);
  FitResult fit;
  fit.params = ma;
  work.reserve(ndata);
  const MatrixView u{work.u.data(), ndata, ma, ndata};
  const MatrixView v{work.v.data(), ma, ma, max_params};

  weightrows(design, sig, u);
  for (int i = 0; i < ndata; ++i) work.b[static_cast<std::size_t>(i)] = y[i] * (1.0 / sig[i]);

  fit.nonconverged = svdcmp(u, fit.w.data(), v);

  // The values are unsorted: search for the largest.
  double wmax = 0.0;
  for (int j = 0; j < ma; ++j) {
    if (fit.w[static_cast<std::size_t>(j)] > wmax) wmax = fit.w[static_cast<std::size_t>(j)];
  }
  const double thresh = static_cast<double>(threshold_factor) * wmax;
  for (double& wj : fit.w) {
    if (wj < thresh) wj = 0.0;
  }

  svdsol(u, fit.w.data(), v, work.b.data(), fit.p.data());

  // The residuals of the unweighted rows: U has replaced the weighted design.
  // Each row's sum runs over j in order; the rows go down the columns side by side. The chunks
  // follow one another, so chi-square still adds the rows in order.
  fit.chisq = 0.0;
  std::array<double, row_chunk> fitted;
  for (int i0 = 0; i0 < ndata; i0 += row_chunk) {
    const int rows = ndata - i0 < row_chunk ? ndata - i0 : row_chunk;
    for (int i = 0; i < rows; ++i) fitted[static_cast<std::size_t>(i)] = 0.0;
    for (int j = 0; j < ma; ++j) {
      const double pj = fit.p[static_cast<std::size_t>(j)];
      const double* d = design.column(j) + i0;
      for (int i = 0; i < rows; ++i) fitted[static_cast<std::size_t>(i)] += pj * d[i];
    }
    for (int i = 0; i < rows; ++i) {
      const double r = (y[i0 + i] - fitted[static_cast<std::size_t>(i)]) / sig[i0 + i];
      fit.chisq += r * r;
    }
  }

  svdcov(v, fit.w.data(), fit.covariance());
  fit.keepnullspace(v);
  return fit;
}

void FitResult::keepnullspace(ConstMatrixView v) {
  assert(v.rows >= params && v.cols >= params);
  nullity = 0;
  null_ = {};
  for (int k = 0; k < params; ++k) {
    if (w[static_cast<std::size_t>(k)] != 0.0) continue;
    for (int j = 0; j < params; ++j)
      null_[static_cast<std::size_t>(j + max_params * nullity)] = v(j, k);
    ++nullity;
  }
}

double FitResult::nullfraction(const double* g, int count) const {
  assert(count <= params);
  // Scaled by the largest |g_j| first, so that no square over- or underflows.
  double big = 0.0;
  for (int j = 0; j < count; ++j) big = std::max(big, std::fabs(g[j]));
  if (nullity == 0 || !(big > 0.0)) return 0.0;
  double norm = 0.0, along = 0.0;
  for (int j = 0; j < count; ++j) norm += (g[j] / big) * (g[j] / big);
  for (int k = 0; k < nullity; ++k) {
    double dot = 0.0;
    for (int j = 0; j < count; ++j) dot += (g[j] / big) * nullvector(k, j);
    along += dot * dot;
  }
  return std::sqrt(along / norm);
}

void svdsol(ConstMatrixView u, const double* w, ConstMatrixView v, const double* b, double* x) {
  const int m = u.rows;
  const int n = u.cols;
  assert(n <= max_params);
  double t[max_params];
  // U^T b for every column at once; those of zero w are dropped below.
  columndots(b, u, 0, m, 0, n, t);
  for (int j = 0; j < n; ++j) t[j] = w[j] != 0.0 ? t[j] / w[j] : 0.0;
  for (int j = 0; j < n; ++j) {
    double s = 0.0;
    for (int k = 0; k < n; ++k) s += v(j, k) * t[k];
    x[j] = s;
  }
}

}  // namespace lsq
