// The refined direct cell from the corrected quadratic form, and its standard errors by
// first-order propagation of the covariance.
#pragma once

#include "cellrefine/data_set.h"
#include "cellrefine/metric.h"

namespace cellrefine {

struct CellErrors {
  double a = 0, b = 0, c = 0;              // angstrom
  double alpha = 0, beta = 0, gamma = 0;   // radians from cellsig, degrees in a RefinementResult
  double volume = 0;                       // cubic angstrom
};

// shifts: p_j/s for the system's cell terms, the fitted changes of its coefficients. Returns false
// when they describe no cell (a root of a value <= 0, a cosine outside -1..1); nothing traps.
bool refcell(CrystalSystem system, const QuadraticForm& trial, const double* shifts, UnitCell& cell);

// lengths_cosines: a, b, c, cos alpha, cos beta, cos gamma of the refined cell.
// cov: the fit's covariance (its leading cell-term block is read); phi: the fit scale factor.
// Angle errors in radians.
CellErrors cellsig(const double* lengths_cosines, lsq::ConstMatrixView cov, double phi,
                   double volume, CrystalSystem system);

}  // namespace cellrefine
