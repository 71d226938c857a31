// Error-term values in instrumental units, and the values of the d-spacing table.
#pragma once

#include <array>
#include <vector>

#include "cellrefine/data_set.h"
#include "cellrefine/observation.h"
#include "lsq/fit.h"

namespace cellrefine {

struct ErrorTermValues {
  double A = 0, sd_A = 0;  // correction function A + B cos(theta) + C sin(2 theta), degrees 2theta
  double B = 0, sd_B = 0;
  double C = 0, sd_C = 0;
  double zero = 0, sd_zero = 0;  // degrees 2theta
  double ssd = 0, sd_ssd = 0;    // mm
  double mu = 0, sd_mu = 0;      // 1/mm
  double divergence = 0;         // degrees (flat specimen refined with e < 0)
  double flat = 0, sd_flat = 0;  // unscaled flat-specimen coefficient e and its sd
};

// The refined error terms the lines leave undetermined: every value of a term (A, B, C, the
// displacement, mu, the divergence) is a function of its one coefficient, whose gradient is its
// own column; refined_cell.h gives the tolerance. A term not refined is never undetermined.
struct TermsUndetermined {
  bool zero_shift = false, displacement = false, transparency = false, flat_specimen = false;
};

struct ReflectionResult {
  double two_theta_cor = 0;  // degrees
  double two_theta_cal = 0;
  double delta_two_theta = 0;  // cal - cor
  double d_obs = 0;            // angstrom, from the corrected Q
  double d_cal = 0;
  double delta_d = 0;  // d_cal - d_obs
};

// The error terms of the final fit (selection and fit), or the known corrections where a term was
// not refined and corrections are applied.
ErrorTermValues termvalues(const ErrorTermSelection& selection, const lsq::FitResult& fit,
                           const Observations& obs, const CorrectionSettings& corrections,
                           const DataSet& data);

TermsUndetermined termsundetermined(const ErrorTermSelection& selection, const lsq::FitResult& fit,
                                    const Observations& obs);

// One line per stored reflection (table is resized to them). refined: the refined cell with its
// angles in radians. A value with no angle or d-spacing is NaN.
void spacingtable(const ErrorTermSelection& selection, const lsq::FitResult& fit,
                  const Observations& obs, const DataSet& data, const UnitCell& refined,
                  std::vector<ReflectionResult>& table);

}  // namespace cellrefine
