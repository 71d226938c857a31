// Weighted linear least squares through the SVD, with singular values below 1e-5 of the largest zeroed.
#pragma once

#include <array>

#include "lsq/svd.h"

namespace lsq {

// Fills row[0..m-1] with the basis-function values of observation i (0-based).
// A plain function and a context pointer: no allocation inside a fit.
struct BasisCallback {
  void (*fn)(const void* context, int i, double* row, int m) = nullptr;
  const void* context = nullptr;
  void operator()(int i, double* row, int m) const { fn(context, i, row, m); }
};

struct FitResult {
  std::array<double, max_params> a{};                     // the parameters
  std::array<double, max_rows * max_params> u{};          // U, 300 x 10 column by column
  std::array<double, max_params> w{};                     // singular values, small ones zeroed
  std::array<double, max_params * max_params> v{};        // V, 10 x 10
  double chisq = 0;
  std::array<double, max_params * max_params> cov{};      // covariance, 10 x 10 (svdcov)
};

// Solves for a[0..ma-1] minimising sum(((y - row.a)/sig)^2) over ndata observations.
void svdlsq(const double* y, const double* sig, int ndata, double* a, int ma, double* u, double* v,
            double* w, int mp, int np, double& chisq, BasisCallback funcs);

// x = V diag(1/w) U^T b, a zero w contributing nothing.
void svdsol(const double* u, const double* w, const double* v, int m, int n, int mp, int np,
            const double* b, double* x);

}  // namespace lsq
