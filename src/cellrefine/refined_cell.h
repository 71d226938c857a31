// The refined direct cell from the corrected quadratic form, and its standard errors by
// first-order propagation of the covariance.
#pragma once

#include <array>

#include "cellrefine/data_set.h"
#include "cellrefine/metric.h"
#include "lsq/fit.h"
#include "lsq/matrix.h"

namespace cellrefine {

struct CellErrors {
  double a = 0, b = 0, c = 0;             // angstrom
  double alpha = 0, beta = 0, gamma = 0;  // radians from cellsig, degrees in a RefinementResult
  double volume = 0;                      // cubic angstrom
};

// Which of a, b, c, alpha, beta, gamma and the volume the lines leave undetermined.
struct CellUndetermined {
  bool a = false, b = false, c = false;
  bool alpha = false, beta = false, gamma = false;
  bool volume = false;
};

// A quantity is undetermined when more than this part of its gradient (|P g| / |g|, P the
// projection onto the fit's null space) lies along directions the fit zeroed. A quantity the
// lines do fix has an exact gradient orthogonal to the exact null space; what the computed one
// shows is rounding. The decomposition is backward stable, so its null space is that of the design
// plus a perturbation of about c eps |X| (c a small multiple of the 10 columns at most), and the
// angle between the computed and the exact null space is at most that over the gap to the kept
// singular values, which the threshold holds at 1e-5 |X| or more: c eps 1e5 ~ 1e-9 for c ~ 50.
// The gradients themselves carry a few eps. 1e-6 is 1,000 times that bound, so rounding never
// marks a fixed quantity; and a quantity with a millionth of its gradient along a direction no
// line fixes has a part no esd can describe (the fit gives it no variance at all).
inline constexpr double undetermined_fraction = 1e-6;

// The gradients of a, b, c, alpha, beta, gamma (rows 0 to 5, the angles in radians) and of the
// volume (row 6) with respect to the system's cell terms (the first cell_terms of each row): the
// first-order propagation that cellsig makes, lengths_cosines and volume as there.
struct CellGradients {
  std::array<std::array<double, 6>, 7> g{};
  int cell_terms = 0;
};
CellGradients cellgradients(const double* lengths_cosines, double volume, CrystalSystem system);

// shifts: p_j/s for the system's cell terms, the fitted changes of its coefficients. Returns false
// when they describe no cell (a root of a value <= 0, a cosine outside -1..1); nothing traps.
bool refcell(CrystalSystem system, const QuadraticForm& trial, const double* shifts,
             UnitCell& cell);

// lengths_cosines: a, b, c, cos alpha, cos beta, cos gamma of the refined cell.
// cov: the fit's covariance (its leading cell-term block is read); phi: the fit scale factor.
// Angle errors in radians.
CellErrors cellsig(const double* lengths_cosines, lsq::ConstMatrixView cov, double phi,
                   double volume, CrystalSystem system);

// The parameters whose gradient leans on the fit's null space by more than undetermined_fraction;
// a tied parameter as the one it equals, a fixed angle never.
CellUndetermined cellundetermined(const double* lengths_cosines, double volume,
                                  CrystalSystem system, const lsq::FitResult& fit);

}  // namespace cellrefine
