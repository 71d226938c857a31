// Singular value decomposition A = U W V^T by Householder bidiagonalisation and implicitly shifted QR
// (Golub-Kahan-Reinsch). Matrices are column by column: element (i, j), 0-based, at i + mp * j.
#pragma once

namespace lsq {

inline constexpr int max_rows = 300;
inline constexpr int max_params = 10;

// sqrt(a^2 + b^2) without destructive overflow or underflow.
double svdhyp(double a, double b);

// a: m x n in an mp x np array, overwritten by U. w: n singular values (unsorted).
// v: the n x n matrix V (not its transpose) in an np x np array.
void svdcmp(double* a, int m, int n, int mp, int np, double* w, double* v);

// sums[j] = sum over k = k0..k1-1 of p[k] * A(k, j), for j = j0..j1-1 (A column by column,
// leading dimension mp). Each sum is formed in increasing k, with the rounding of a plain loop.
void columndots(const double* p, const double* a, int mp, int k0, int k1, int j0, int j1,
                double* sums);

}  // namespace lsq
