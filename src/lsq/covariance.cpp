// Covariance of the fitted parameters, C = V diag(1/w^2) V^T, in the units of the weighted fit;
// zero singular values, including those zeroed by the fit's threshold, contribute nothing.
#include "lsq/covariance.h"

#include <array>
#include <cassert>

namespace lsq {

void svdcov(const double* v, int ma, int np, const double* w, double* cvm, int ncvm) {
  constexpr int max_cov = 20;
  assert(ma <= max_cov);
  std::array<double, max_cov> q;
  for (int i = 0; i < ma; ++i) {
    q[i] = 0.0;
    if (w[i] != 0.0) q[i] = 1.0 / (w[i] * w[i]);
  }
  for (int i = 0; i < ma; ++i) {
    for (int j = 0; j <= i; ++j) {
      double s = 0.0;
      for (int k = 0; k < ma; ++k) s += v[i + np * k] * v[j + np * k] * q[k];
      cvm[i + ncvm * j] = cvm[j + ncvm * i] = s;
    }
  }
}

}  // namespace lsq
