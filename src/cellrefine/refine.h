// The refinement of one data set in two calls: chooseterms sets up the equations and makes the
// fits that decide which error terms are refined (the eight trial fits and the F-test of the
// automatic mode, or the user's one fit); finalfit refines them with the cell and forms the
// refined cell, its errors, the error-term values and the d-spacing table. refine makes both.
#pragma once

#include <array>
#include <vector>

#include "cellrefine/data_set.h"
#include "cellrefine/error_terms.h"
#include "cellrefine/observation.h"
#include "cellrefine/refined_cell.h"
#include "lsq/fit.h"
#include "lsq/shared_factor.h"

namespace cellrefine {

// Survives from one data set to the next within a run: the automatic mode's best selections
// (zero shift, displacement, transparency) for k = 0 to 3 terms, only ever overwritten. A caller
// that refines files independently starts each with a fresh one.
struct RefineMemory {
  std::array<std::array<bool, 3>, 4> best_selection{};
};

// The storage of one refinement, owned by the caller. It grows to the longest data set refined
// with it, so that one kept for many data sets allocates only for one longer than any before.
// After finalfit it holds the final fit's equations: obs.designview(), obs.y and obs.sigma (the
// standard deviations scaled by the goodness of fit).
struct RefineWork {
  Observations obs;
  lsq::FitWorkspace fit;
  std::vector<double> nominal_sigma;  // the averaging's copy of the unscaled sigmas
  lsq::SharedFactor shared;           // the averaging's factor of every column
};

enum class RefineStatus {
  ok,
  refused,     // checkdataset refused the data set (Selection::refusal says why)
  no_cell,     // the refined coefficients describe no cell
  non_finite,  // a value that is no finite number: in the data set or arising in the fits
};

// The best chi-square of a term count before its first fit. Only a fit below it becomes the best:
// when every fit of a count has a chi-square of 5e8 or more (lines far off the trial cell), the
// best selection of that count is not written and keeps what an earlier data set left there.
inline constexpr double no_fit_yet = 5e8;

// One fit of the selection stage.
struct TrialFit {
  ErrorTermSelection terms;
  double chisq = 0;
  int nonconverged = 0;
};

// One step of the F-test, for k terms against the best of k - 1.
struct FTestStep {
  int k = 0;
  std::array<bool, 3> with{};  // best selection of k terms (zero shift, displacement, transparency)
  std::array<bool, 3> without{};  // best selection of k - 1 terms
  double chisq_with = 0;          // best chi-square of k terms
  double chisq_without = 0;       // of k - 1
  int nu = 0;                     // N - n - k
  bool improved = false;          // chisq_without - chisq_with > 0; when not, the selection stops
  float f = 0;                    // F as handed to fprob; infinity for a chi-square of 0 or an F
                                  // beyond single precision; 0 when not formed
  float probability = 0;          // P(F' <= F); -1 for nu < 1, 1 for an infinite F
  bool kept = false;              // probability above the level: the k terms are refined
};

// The result of chooseterms, the input of finalfit.
struct Selection {
  RefineStatus status = RefineStatus::ok;  // ok, refused or non_finite
  Refusal refusal;
  ErrorTermSelection selection;  // the terms the final fit refines, with the mode
  int cell_terms = 0;            // n
  // Indexed by the number of error terms: 0 to 3 in automatic mode, up to 4 in user-defined mode.
  std::array<double, 5> best_chisq{no_fit_yet, no_fit_yet, no_fit_yet, no_fit_yet, 0.0};
  std::array<TrialFit, subset_count> trials{};  // automatic: trials[c] of subset c, in that order
  int trial_count = 0;                          // subset_count automatic, 1 user-defined
  std::array<FTestStep, 3> steps{};             // k = 3, 2, 1 as far as the selection went
  int step_count = 0;
  bool unstable = false;  // a term did not lower the chi-square: no error term is refined
  int nonconverged = 0;   // over the trial fits
};

struct RefinementResult {
  RefineStatus status = RefineStatus::ok;
  bool unstable = false;  // as in the Selection
  ErrorTermSelection selection;
  int cell_terms = 0;    // n
  int params = 0;        // M
  int freedom = 0;       // N - M
  lsq::FitResult fit;    // the final fit: p and the covariance in the scaled units of the fit
  double fit_scale = 0;  // sqrt(chisq / freedom) / row scale, cellsig's phi (0 without freedom)
  std::array<double, lsq::max_params> shifts{};  // p_j / s: the changes of the coefficients
  std::array<double, lsq::max_params> p_sd{};    // sqrt(cov_jj): the sd of p_j, not of shifts[j]
  int nonconverged = 0;                          // of the final fit
  UnitCell cell;                                 // refined, angles in degrees
  CellErrors cell_errors;                        // angle errors in degrees
  double volume = 0;
  ErrorTermValues terms;
  // What the lines leave undetermined (the fit's null space): such a quantity keeps the value of
  // the smallest shift, and its esd, which the null space adds nothing to, means nothing.
  CellUndetermined cell_undetermined;
  TermsUndetermined terms_undetermined;
  std::vector<ReflectionResult> table;  // one per reflection once finalfit has run

  // Any refined quantity undetermined.
  bool undetermined() const;
};

// The F-test's level: the dialog's 0.9, held in single precision like the probability it is
// compared with (0.8999999762 as a double).
inline constexpr float default_level = 0.9f;

// The F-test choice from the best chi-squares of 0 to 3 terms and the best selections: for k = 3,
// 2, 1 the k terms are kept when the F-test of their improvement over k - 1 terms is significant
// at the level (probability above it), with nu_k = freedom - k and freedom = N - n. Sets the three
// flags (flat specimen untouched) and the steps made; returns false when a term did not lower the
// chi-square (then all three flags are off).
bool selectterms(const std::array<double, 5>& best_chisq, const RefineMemory& memory, int freedom,
                 ErrorTermSelection& selection, std::array<FTestStep, 3>& steps, int& step_count,
                 float level = default_level);

// requested: the mode, and in user-defined mode the terms to refine (any of the four). data: theta
// of every reflection filled (observedtheta). Updates memory in automatic mode.
Selection chooseterms(const DataSet& data, const ErrorTermSelection& requested,
                      RefineMemory& memory, RefineWork& work, const Weighting& weighting = {},
                      float level = default_level);

// The final fit of a Selection whose status is ok, with the same data and work.
void finalfit(const DataSet& data, const CorrectionSettings& corrections, const Selection& chosen,
              RefineWork& work, RefinementResult& result);

// finalfit from a fit already made of the chosen columns with the nominal sigmas (a subset's fit
// from a shared factor, lsq::subsetlsq): the same final fit to rounding, without another
// decomposition. With `table` the d-spacing table is formed and work is left as finalfit leaves
// it (sigmas scaled, the chosen columns written), for the diagnostics; without, the table is empty
// and work is not touched.
void finalfrom(const DataSet& data, const CorrectionSettings& corrections, const Selection& chosen,
               const lsq::FitResult& nominal, bool table, RefineWork& work,
               RefinementResult& result);

// Both calls. result.status is refused, with the Refusal in chosen, when checkdataset refuses.
void refine(const DataSet& data, const CorrectionSettings& corrections,
            const ErrorTermSelection& requested, RefineMemory& memory, RefineWork& work,
            Selection& chosen, RefinementResult& result, const Weighting& weighting = {},
            float level = default_level);

}  // namespace cellrefine
