// Covariance of the fitted parameters, C = V diag(1/w^2) V^T, in the units of the weighted fit;
// zero singular values, including those zeroed by the fit's threshold, contribute nothing.
#include "lsq/covariance.h"

#include <cassert>

namespace lsq {

void svdcov(ConstMatrixView v, const double* w, MatrixView cov) {
  const int ma = v.cols;
  assert(ma <= max_params && cov.rows >= ma && cov.cols >= ma);
  double q[max_params];
  for (int i = 0; i < ma; ++i) {
    q[i] = 0.0;
    if (w[i] != 0.0) q[i] = 1.0 / (w[i] * w[i]);
  }
  for (int i = 0; i < ma; ++i) {
    for (int j = 0; j <= i; ++j) {
      double s = 0.0;
      for (int k = 0; k < ma; ++k) s += v(i, k) * v(j, k) * q[k];
      cov(i, j) = cov(j, i) = s;
    }
  }
}

}  // namespace lsq
