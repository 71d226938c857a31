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

}  // namespace lsq
