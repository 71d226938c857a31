// Weighted linear least squares through the SVD, with singular values below 1e-5 of the largest
// zeroed.
#pragma once

#include <array>
#include <vector>

#include "lsq/matrix.h"

namespace lsq {

// The scratch storage of a fit, owned by the caller and overwritten by every fit. It grows to the
// rows of the largest fit made with it and is never shrunk, so that a caller fitting one data set
// many times allocates once.
struct FitWorkspace {
  // After a fit of m rows: the first m * max_params hold its factor U, column by column with
  // leading dimension m (before the decomposition: the weighted design).
  std::vector<double> u;
  std::vector<double> b;  // the weighted right-hand sides, m of them
  std::array<double, max_params * max_params> v{};

  // Room for a fit of `rows` observations (svdlsq makes it itself).
  void reserve(int rows);
};

// The outcome of one fit.
class FitResult {
 public:
  int params = 0;                      // M
  std::array<double, max_params> p{};  // the parameters, in the column order of the design
  std::array<double, max_params> w{};  // singular values (unsorted); those below 1e-5 of the
                                       // largest set to 0
  double chisq = 0;
  int nonconverged = 0;  // singular values that ran out of iterations (0 for a sound fit)

  // C = (X^T X)^-1 of the weighted design X, through the SVD (zeroed values contribute nothing);
  // M x M, not scaled by any goodness of fit.
  double covariance(int i, int j) const {
    return cov_[static_cast<std::size_t>(i + max_params * j)];
  }
  ConstMatrixView covariance() const { return {cov_.data(), params, params, max_params}; }
  MatrixView covariance() { return {cov_.data(), params, params, max_params}; }

  // The null space of the fit: the columns of V whose singular value is 0 (zeroed above, or 0
  // already), orthonormal, nullity of them. Moving p along one moves the fitted values by less
  // than 1e-5 of what the strongest direction does, and the fit leaves it out of the solution and
  // the covariance: the lines say nothing of a quantity whose gradient has a part along it.
  int nullity = 0;
  double nullvector(int k, int j) const {
    return null_[static_cast<std::size_t>(j + max_params * k)];
  }

  // |P g| / |g|: the part of the gradient g (over the first count <= params parameters, the rest
  // taken as 0) that lies in the null space, relative to g; 0 for g = 0 or a fit of full rank.
  double nullfraction(const double* g, int count) const;

  // Keeps the columns of v (params x params) whose w is 0 as the null space.
  void keepnullspace(ConstMatrixView v);

 private:
  std::array<double, max_params * max_params> cov_{};
  std::array<double, max_params * max_params> null_{};
};

// x(i, j) = design(i, j) / sig[i] as the fit forms it (times 1/sig[i]): the weighted design.
void weightrows(ConstMatrixView design, const double* sig, MatrixView x);

// Minimises sum(((y - design . p)/sig)^2) over design.rows observations (any number) and
// design.cols parameters (1 to max_params); every sig[i] > 0. Fills the covariance too.
FitResult svdlsq(ConstMatrixView design, const double* y, const double* sig, FitWorkspace& work);

// x = V diag(1/w) U^T b, a zero w contributing nothing; u is m x n, v n x n.
void svdsol(ConstMatrixView u, const double* w, ConstMatrixView v, const double* b, double* x);

}  // namespace lsq
