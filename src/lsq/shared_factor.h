// Fits of several subsets of one design's columns from one factorisation. The Householder QR of
// the weighted columns [X | y] is made once; a subset's fit takes the columns of the triangular
// factor that it holds, triangularises that small block and solves it through its SVD with
// svdlsq's rule for small singular values. Its parameters and covariance are svdlsq's for the same
// columns to rounding, and its chi-square, formed from the residuals of the rows, to second order
// in that rounding.
#pragma once

#include <array>
#include <vector>

#include "lsq/fit.h"
#include "lsq/matrix.h"

namespace lsq {

// The design's columns and y: at most max_params + 1.
inline constexpr int max_factor = max_params + 1;

struct SharedFactor {
  int cols = 0;  // columns of the design; the factor has cols + 1, y last
  // The (cols + 1) x (cols + 1) upper triangle, (i, j) at r[i + max_factor * j].
  std::array<double, max_factor * max_factor> r{};
  std::vector<double> scratch;  // the weighted columns while they are reduced; grows, never shrinks
  std::vector<double> weight;   // 1/sig of each row, for the chi-squares of the subsets

  double at(int i, int j) const { return r[static_cast<std::size_t>(i + max_factor * j)]; }
};

// design: rows x cols with cols <= max_params and rows >= cols + 1; y and sig as svdlsq takes
// them (every sig > 0). Rows are weighted as weightrows weights them.
void sharedfactor(ConstMatrixView design, const double* y, const double* sig, SharedFactor& out);

// The fit of the m columns columns[0..m-1] of the design factored in f (in that order: the
// parameters' order), with the same design and y (and the sigmas it was factored with). Returns
// false, leaving fit unset, when a singular value lies within a factor 2 of svdlsq's threshold,
// where rounding could decide otherwise than svdlsq would: fit those columns with svdlsq then. When
// a bound on the condition of the subset's triangle already shows every singular value well above
// the threshold, the triangle is solved directly, fit.w is left 0 and the null space is empty;
// otherwise fit.w holds the singular values and the null space is kept as svdlsq keeps it.
bool subsetlsq(const SharedFactor& f, ConstMatrixView design, const double* y, const int* columns,
               int m, FitResult& fit);

}  // namespace lsq
