// Singular value decomposition A = U W V^T by Householder bidiagonalisation and implicitly shifted
// QR (Golub-Kahan-Reinsch).
#pragma once

#include "lsq/matrix.h"

namespace lsq {

// sqrt(a^2 + b^2) without destructive overflow or underflow.
double svdhyp(double a, double b);

// a: m x n (a.rows x a.cols, n <= max_params), overwritten by U. w: n singular values (unsorted).
// v: receives the n x n matrix V (not its transpose) in its leading block.
// Returns the count of singular values that ran out of iterations: each is left as its last sweep
// made it, and the decomposition goes on with the next (0 when every value converged).
int svdcmp(MatrixView a, double* w, MatrixView v);

// sums[j] = sum over k = k0..k1-1 of p[k] * a(k, j), for j = j0..j1-1. Each sum is formed in
// increasing k, with the rounding of a plain loop.
void columndots(const double* p, ConstMatrixView a, int k0, int k1, int j0, int j1, double* sums);

}  // namespace lsq
