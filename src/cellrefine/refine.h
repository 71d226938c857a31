// The refinement of one data set: the trial fits of the automatic mode with the F-test selection,
// or the user's selection; the final fit; the refined cell, its errors and the error-term values.
#pragma once

#include <array>

#include "cellrefine/data_set.h"
#include "cellrefine/error_terms.h"
#include "cellrefine/observation.h"
#include "cellrefine/refined_cell.h"
#include "lsq/fit.h"

namespace cellrefine {

// Survives from one data set to the next within a run: the automatic mode's best selections
// (zero shift, displacement, transparency) for k = 0 to 3 terms, only ever overwritten.
struct RefineMemory {
  std::array<std::array<bool, 3>, 4> best_selection{};
};

enum class RefineStatus { ok, no_cell };

struct RefinementResult {
  RefineStatus status = RefineStatus::ok;
  bool unstable = false;  // the stability test failed: the report shows the two stability lines
  ErrorTermSelection selection;
  int cell_terms = 0;  // n
  int params = 0;      // M
  int freedom = 0;     // N - M
  lsq::FitResult fit;  // the final fit, p and cov in the scaled units of the fit
  double fit_scale = 0;
  std::array<double, lsq::max_params> corrections{};  // p_j / s
  std::array<double, lsq::max_params> errors{};       // sqrt(cov_jj)
  UnitCell cell;           // refined, angles in degrees
  CellErrors cell_errors;  // angle errors in degrees
  double volume = 0;
  ErrorTermValues terms;
  std::array<ReflectionResult, max_reflections> table{};
};

// The automatic mode's choice from the best chi-squares of 0 to 3 terms (entries 0..3 used) and the
// best selections: for k = 3, 2, 1 a term is kept when the F-test of its improvement is significant
// at the 0.9 level, with nu_k = freedom - k and freedom = N - n. Sets the three flags; returns false
// when adding a term did not lower the chi-square (then all flags are off).
bool selectterms(const std::array<double, 5>& best_chisq, const RefineMemory& memory, int freedom,
                 ErrorTermSelection& selection);

// selection: in user-defined mode the user's flags; in automatic mode chosen here. On return it
// holds the final selection. The result is large: keep it out of small stacks.
void refine(const DataSet& data, const CorrectionSettings& corrections,
            ErrorTermSelection& selection, RefineMemory& memory, RefinementResult& result);

}  // namespace cellrefine
