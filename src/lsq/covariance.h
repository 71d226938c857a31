// Covariance of the fitted parameters from V and the singular values: C = V diag(1/w^2) V^T.
#pragma once

#include "lsq/matrix.h"

namespace lsq {

// v: the ma x ma factor V (ma = v.cols); w: its ma singular values. Writes the leading ma x ma
// block of cov, in the units of the weighted fit.
void svdcov(ConstMatrixView v, const double* w, MatrixView cov);

}  // namespace lsq
