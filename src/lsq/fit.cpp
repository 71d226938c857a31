// Weighted least squares through the decomposition of the weighted design: tiny singular values
// are zeroed so that a nearly singular design gives the smallest-norm solution.
#include "lsq/fit.h"

#include <array>
#include <cassert>

namespace lsq {

namespace {

constexpr int max_row = 50;
constexpr int max_obs = 1000;
constexpr int max_sol = 500;

// Held in single precision: its double value is 9.999999747378752e-06, not 1e-5.
constexpr float threshold_factor = 1e-5f;

}  // namespace

void svdlsq(const double* y, const double* sig, int ndata, double* a, int ma, double* u, double* v,
            double* w, int mp, int np, double& chisq, BasisCallback funcs) {
  assert(ma <= max_row && ndata <= max_obs && ndata <= mp && ma <= np);
  std::array<double, max_row> row{};
  std::array<double, max_obs> b{};

  for (int i = 0; i < ndata; ++i) {
    funcs(i, row.data(), ma);
    const double t = 1.0 / sig[i];
    for (int j = 0; j < ma; ++j) u[i + mp * j] = row[j] * t;
    b[i] = y[i] * t;
  }

  svdcmp(u, ndata, ma, mp, np, w, v);

  // The values are unsorted: search for the largest.
  double wmax = 0.0;
  for (int j = 0; j < ma; ++j) {
    if (w[j] > wmax) wmax = w[j];
  }
  const double thresh = static_cast<double>(threshold_factor) * wmax;
  for (int j = 0; j < ma; ++j) {
    if (w[j] < thresh) w[j] = 0.0;
  }

  svdsol(u, w, v, ndata, ma, mp, np, b.data(), a);

  // A second pass over the rows: the design is not kept, only U of the weighted design.
  chisq = 0.0;
  for (int i = 0; i < ndata; ++i) {
    funcs(i, row.data(), ma);
    double fitted = 0.0;
    for (int j = 0; j < ma; ++j) fitted += a[j] * row[j];
    const double r = (y[i] - fitted) / sig[i];
    chisq += r * r;
  }
}

void svdsol(const double* u, const double* w, const double* v, int m, int n, int mp, int np,
            const double* b, double* x) {
  assert(n <= max_sol);
  std::array<double, max_sol> t;
  // U^T b for every column at once; those of zero w are dropped below.
  columndots(b, u, mp, 0, m, 0, n, t.data());
  for (int j = 0; j < n; ++j) t[j] = w[j] != 0.0 ? t[j] / w[j] : 0.0;
  for (int j = 0; j < n; ++j) {
    double s = 0.0;
    for (int k = 0; k < n; ++k) s += v[j + np * k] * t[k];
    x[j] = s;
  }
}

}  // namespace lsq
