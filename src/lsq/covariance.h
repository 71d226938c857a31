// Covariance of the fitted parameters from V and the singular values: C = V diag(1/w^2) V^T.
#pragma once

namespace lsq {

// v: ma x ma in an np x np array; cvm: the leading ma x ma block of an ncvm x ncvm array is written.
void svdcov(const double* v, int ma, int np, const double* w, double* cvm, int ncvm);

}  // namespace lsq
