// The refinement of one data set: the fits that the mode asks for, the F-test selection of the
// automatic mode, the final fit scaled by the goodness of fit, then the refined cell, its errors
// and the error-term values. The report is written by the caller from the results.
#include "cellrefine/refine.h"

#include <cassert>
#include <cmath>
#include <limits>

#include "cellrefine/ftest.h"

namespace cellrefine {

namespace {

// The flag order is that of RefineMemory::best_selection. The mode and the flat specimen flag keep
// their values.
void setflags(const std::array<bool, 3>& flags, ErrorTermSelection& selection) {
  selection.zero_shift = flags[0];
  selection.displacement = flags[1];
  selection.transparency = flags[2];
}

bool finite(double x) { return std::isfinite(x); }

bool allfinite(const double* values, int count) {
  for (int i = 0; i < count; ++i) {
    if (!finite(values[i])) return false;
  }
  return true;
}

// The goniometer radius takes no part in setupequations, so a bad one would pass the later check
// of y and sigma; it has to be caught here.
bool finiteinput(const DataSet& data) {
  const UnitCell& t = data.trial_cell;
  if (!finite(data.wavelength) || !finite(data.goniometer_radius) || !finite(t.a) || !finite(t.b) ||
      !finite(t.c) || !finite(t.alpha) || !finite(t.beta) || !finite(t.gamma))
    return false;
  for (int i = 0; i < data.count(); ++i) {
    if (!finite(data.reflections[static_cast<std::size_t>(i)].theta)) return false;
  }
  return true;
}

// The table may hold NaN for a value that cannot be formed, never an infinity; mu is NaN for a
// transparency of exactly 0.
bool finiteresults(const RefinementResult& r, int count) {
  const UnitCell& c = r.cell;
  const CellErrors& e = r.cell_errors;
  const ErrorTermValues& t = r.terms;
  const double values[] = {c.a,       c.b,    c.c,      c.alpha,      c.beta,  c.gamma,  e.a,
                           e.b,       e.c,    e.alpha,  e.beta,       e.gamma, e.volume, r.volume,
                           t.A,       t.sd_A, t.B,      t.sd_B,       t.C,     t.sd_C,   t.zero,
                           t.sd_zero, t.ssd,  t.sd_ssd, t.divergence, t.flat,  t.sd_flat};
  // These must be finite outright, so a NaN fails as well as an infinity; mu, sd_mu and the table
  // below are tested for infinity alone.
  for (double v : values) {
    if (!finite(v)) return false;
  }
  if (std::isinf(t.mu) || std::isinf(t.sd_mu)) return false;
  for (int i = 0; i < count; ++i) {
    const ReflectionResult& x = r.table[static_cast<std::size_t>(i)];
    for (double v :
         {x.two_theta_cor, x.two_theta_cal, x.delta_two_theta, x.d_obs, x.d_cal, x.delta_d}) {
      if (std::isinf(v)) return false;
    }
  }
  return true;
}

// Fits whatever columns errorcolumns wrote last with the sigmas as they now stand: nominal in the
// trial fits, scaled in finalfit.
lsq::FitResult fitequations(RefineWork& work) {
  const Observations& obs = work.obs;
  return lsq::svdlsq(obs.designview(), obs.y.data(), obs.sigma.data(), work.fit);
}

}  // namespace

// Works down from three terms and stops at the first count that is significant, so fewer terms are
// tried only when the larger set has failed. Each step made is recorded in steps, the deciding one
// included.
bool selectterms(const std::array<double, 5>& best_chisq, const RefineMemory& memory, int freedom,
                 ErrorTermSelection& selection, std::array<FTestStep, 3>& steps, int& step_count,
                 float level) {
  step_count = 0;
  for (int k = 3; k >= 1; --k) {
    const auto ku = static_cast<std::size_t>(k);
    FTestStep& step = steps[static_cast<std::size_t>(step_count++)];
    step = FTestStep{};
    step.k = k;
    step.with = memory.best_selection[ku];
    step.without = memory.best_selection[ku - 1];
    step.chisq_with = best_chisq[ku];
    step.chisq_without = best_chisq[ku - 1];
    const int nu = freedom - k;
    step.nu = nu;
    const double delta = best_chisq[ku - 1] - best_chisq[ku];
    // Equal chi-squares stop the selection too, as when neither count had a fit below no_fit_yet.
    // Written as a negation so that a NaN difference also ends here.
    if (!(delta > 0.0)) {
      setflags({false, false, false}, selection);
      return false;
    }
    step.improved = true;
    // With freedom = 12 and k = 3, nu is 9; a chi-square falling from 20 to 10 gives 10 * 9 = 90
    // and F = 90 / 10 = 9.
    const double improvement = delta * static_cast<double>(nu);
    float p = 0;
    // This test must come first: with nu = 0 and a chi-square of 0 the next branch would compare 0
    // with 0, take F as infinite and keep the terms.
    if (nu < 1) {
      p = -1.0f;  // as fprob answers for no degrees of freedom
    } else if (!(best_chisq[ku] * static_cast<double>(std::numeric_limits<float>::max()) >
                 improvement)) {
      // F is infinite (a chi-square of 0) or beyond single precision: surely significant.
      step.f = std::numeric_limits<float>::infinity();
      p = 1.0f;
    } else {
      step.f = static_cast<float>(improvement / best_chisq[ku]);
      p = fprob(1, nu, step.f);
    }
    step.probability = p;
    // Strictly above: a probability equal to the level drops the term. The -1 of nu < 1 fails for
    // any level from 0 up, and the next step has one more degree of freedom.
    if (p > level) {
      step.kept = true;
      setflags(memory.best_selection[ku], selection);
      return true;
    }
    // Provisional: the next step overwrites it, whichever way it goes. After k = 1 has failed it
    // stands as the result, the selection without terms.
    setflags(memory.best_selection[ku - 1], selection);
  }
  return true;
}

// The checks run from the cheapest to the fits, and each failure returns with its status set. On
// success work.obs holds the equations with nominal sigmas, but in automatic mode its error
// columns are those of the last subset tried, not of the chosen one.
Selection chooseterms(const DataSet& data, const ErrorTermSelection& requested,
                      RefineMemory& memory, RefineWork& work, const Weighting& weighting,
                      float level) {
  Selection chosen;
  chosen.selection = requested;
  chosen.refusal = checkdataset(data, requested);
  if (chosen.refusal) {
    chosen.status = RefineStatus::refused;
    return chosen;
  }
  if (!finiteinput(data)) {
    chosen.status = RefineStatus::non_finite;
    return chosen;
  }

  Observations& obs = work.obs;
  setupequations(data, obs, weighting);
  const int n = obs.cell_terms;
  const int N = obs.count;
  chosen.cell_terms = n;
  // Finite input can still give values that are not, for instance through a division by sin 2theta
  // = 0, so the equations are tested again before any fit.
  if (!allfinite(obs.y.data(), N) || !allfinite(obs.sigma.data(), N)) {
    chosen.status = RefineStatus::non_finite;
    return chosen;
  }

  ErrorTermSelection& selection = chosen.selection;
  std::array<double, 5>& best_chisq = chosen.best_chisq;
  if (selection.mode == RefinementMode::user_defined) {
    errorcolumns(obs, selection);
    const lsq::FitResult fit = fitequations(work);
    chosen.trials[0] = TrialFit{selection, fit.chisq, fit.nonconverged};
    chosen.trial_count = 1;
    chosen.nonconverged = fit.nonconverged;
    // Stored under its number of terms because finalscale looks it up there, just as it does for
    // the automatic mode.
    best_chisq[static_cast<std::size_t>(errorterms(selection))] = fit.chisq;
  } else {
    // selectterms sets the other three flags and leaves this one, so a requested flat specimen
    // term would otherwise reach the final fit without having been in any trial.
    selection.flat_specimen = false;
    for (int c = 0; c < subset_count; ++c) {
      const ErrorTermSelection trial = subsetselection(c, RefinementMode::automatic);
      errorcolumns(obs, trial);
      const lsq::FitResult fit = fitequations(work);
      chosen.trials[static_cast<std::size_t>(c)] = TrialFit{trial, fit.chisq, fit.nonconverged};
      chosen.nonconverged += fit.nonconverged;
      const auto k = static_cast<std::size_t>(errorterms(trial));
      // An equal chi-square keeps the combination fitted first.
      if (best_chisq[k] > fit.chisq) {
        best_chisq[k] = fit.chisq;
        memory.best_selection[k] = subsetterms(c);
      }
    }
    chosen.trial_count = subset_count;
    chosen.unstable =
        !selectterms(best_chisq, memory, N - n, selection, chosen.steps, chosen.step_count, level);
  }
  // One trial that is not finite fails the data set, even if another subset was chosen. By now
  // memory may already have been updated.
  for (int t = 0; t < chosen.trial_count; ++t) {
    if (!finite(chosen.trials[static_cast<std::size_t>(t)].chisq)) {
      chosen.status = RefineStatus::non_finite;
      return chosen;
    }
  }
  return chosen;
}

namespace {

// Clears what an earlier data set left in a reused result. fit, params and freedom are not cleared
// here: the callers fill fit, and fitresults sets the other two before its first return.
void startresult(const DataSet& data, const Selection& chosen, bool table,
                 RefinementResult& result) {
  result.status = RefineStatus::ok;
  result.unstable = chosen.unstable;
  result.selection = chosen.selection;
  result.cell_terms = chosen.cell_terms;
  result.shifts = {};
  result.p_sd = {};
  result.cell = UnitCell{};
  result.cell_errors = CellErrors{};
  result.volume = 0;
  result.terms = ErrorTermValues{};
  result.cell_undetermined = CellUndetermined{};
  result.terms_undetermined = TermsUndetermined{};
  result.fit_scale = 0;
  result.nonconverged = 0;
  // A line for every reflection even when no cell comes of the fit.
  if (table) {
    result.table.resize(static_cast<std::size_t>(data.count()));
  } else {
    result.table.clear();
  }
}

// The standard deviations take the observed scatter, so chi-square/nu comes out 1.
double finalscale(const Selection& chosen, int count) {
  // The count picks the chi-square of the selected terms. With 20 lines, one cell term, one error
  // term and a chi-square of 72, nu is 18 and the factor is sqrt(72 / 18) = 2.
  const int k = errorterms(chosen.selection);
  const int nu_k = count - chosen.cell_terms - k;
  double g = nu_k > 0 ? std::sqrt(chosen.best_chisq[static_cast<std::size_t>(k)] / nu_k) : 0.0;
  if (!(g > 0.0)) g = 1.0;  // an exact fit (or none to spare): keep the nominal sigma
  return g;
}

// All that follows the final fit (in result.fit, m parameters) of obs's equations.
void fitresults(const DataSet& data, const CorrectionSettings& corrections, const Observations& obs,
                int m, bool table, RefinementResult& result) {
  const ErrorTermSelection& selection = result.selection;
  const CrystalSystem system = *crystalsystem(data.system_code);
  const int N = obs.count;
  const lsq::FitResult& fit = result.fit;
  result.nonconverged = fit.nonconverged;
  result.params = m;
  result.freedom = N - m;
  // y was multiplied by the row scale, so the parameters are too large by that factor and are
  // divided by it below. The error-term entries of shifts still carry the column scale, since
  // their columns were multiplied by it.
  const double s = obs.row_scale;
  // No reflection to spare gives no scatter: the cell errors come out 0 rather than a trap.
  result.fit_scale = result.freedom > 0 ? std::sqrt(fit.chisq / result.freedom) / s : 0.0;
  for (int j = 0; j < m; ++j) {
    const auto u = static_cast<std::size_t>(j);
    result.shifts[u] = fit.p[u] / s;
    result.p_sd[u] = std::sqrt(fit.covariance(j, j));
  }
  // Tested before a cell is formed, so that a NaN parameter is reported as non_finite rather than
  // as no_cell. On this return the cell, its errors and the terms keep the defaults of
  // startresult.
  if (!finite(fit.chisq) || !allfinite(fit.p.data(), m) || !allfinite(result.shifts.data(), m) ||
      !allfinite(result.p_sd.data(), m) || !finite(result.fit_scale)) {
    result.status = RefineStatus::non_finite;
    return;
  }

  UnitCell cell;
  if (!refcell(system, obs.trial, result.shifts.data(), cell)) {
    result.status = RefineStatus::no_cell;
    return;
  }
  result.cell = cell;

  const double to_rad = pi() / 180.0;
  // A copy in radians for the cosines, recipcell and the spacing table, while result.cell stays in
  // degrees.
  UnitCell rad = cell;
  rad.alpha = wrapped(cell.alpha * to_rad, pi());
  rad.beta = wrapped(cell.beta * to_rad, pi());
  rad.gamma = wrapped(cell.gamma * to_rad, pi());
  const double lengths_cosines[6] = {
      rad.a, rad.b, rad.c, std::cos(rad.alpha), std::cos(rad.beta), std::cos(rad.gamma)};
  // Three angles need not close to a cell: 60, 60 and 130 degrees do not, as the third exceeds the
  // sum of the others. The volume is therefore formed only after this test, whose negation rejects
  // NaN too. Unlike the return above, this one leaves the refined cell in the result.
  if (!(volumesquare(lengths_cosines[3], lengths_cosines[4], lengths_cosines[5]) > 0.0)) {
    result.status = RefineStatus::no_cell;
    return;
  }
  result.volume = recipcell(rad.a, rad.b, rad.c, rad.alpha, rad.beta, rad.gamma).volume;

  CellErrors e =
      cellsig(lengths_cosines, fit.covariance(), result.fit_scale, result.volume, system);
  const double to_deg = 180.0 / pi();
  // The angle errors come out in radians, as the angles went in through their cosines; the lengths
  // and the volume need no conversion.
  e.alpha *= to_deg;
  e.beta *= to_deg;
  e.gamma *= to_deg;
  result.cell_errors = e;
  result.cell_undetermined = cellundetermined(lengths_cosines, result.volume, system, fit);
  result.terms_undetermined = termsundetermined(selection, fit, obs);

  result.terms = termvalues(selection, fit, obs, corrections, data);
  if (table) spacingtable(selection, fit, obs, data, rad, result.table);
  // The table's own size is passed, not N, because finalfrom may run without a table and the check
  // would then index an empty vector.
  if (!finiteresults(result, static_cast<int>(result.table.size())))
    result.status = RefineStatus::non_finite;
}

}  // namespace

// Call it once for each chooseterms: the sigmas in work are multiplied in place, so a second call
// without a new setup would scale them twice.
void finalfit(const DataSet& data, const CorrectionSettings& corrections, const Selection& chosen,
              RefineWork& work, RefinementResult& result) {
  assert(chosen.status == RefineStatus::ok && work.obs.count == data.count());
  startresult(data, chosen, true, result);
  Observations& obs = work.obs;
  const int N = obs.count;
  const double g = finalscale(chosen, N);
  for (int i = 0; i < N; ++i) obs.sigma[static_cast<std::size_t>(i)] *= g;
  // The design may still hold the columns of the last trial, so the chosen ones are written again
  // before the fit.
  const int m = errorcolumns(obs, chosen.selection);
  result.fit = fitequations(work);
  fitresults(data, corrections, obs, m, true, result);
}

// Gets the final fit by arithmetic from the nominal one, then shares fitresults with finalfit.
// nominal must be a fit of exactly the chosen columns in errorcolumns' order, since its parameters
// are read by position.
void finalfrom(const DataSet& data, const CorrectionSettings& corrections, const Selection& chosen,
               const lsq::FitResult& nominal, bool table, RefineWork& work,
               RefinementResult& result) {
  assert(chosen.status == RefineStatus::ok && work.obs.count == data.count());
  startresult(data, chosen, table, result);
  Observations& obs = work.obs;
  const int N = obs.count;
  const double g = finalscale(chosen, N);
  const int m = nominal.params;
  // The scaled sigmas and the columns serve whoever reads work afterwards; the fit below does not
  // use them. As in finalfit, the scaling is in place and belongs to one call per setup.
  if (table) {
    for (int i = 0; i < N; ++i) obs.sigma[static_cast<std::size_t>(i)] *= g;
    errorcolumns(obs, chosen.selection);
  }
  // Every sigma times g: the weighted design divided by g, so its singular values too, the
  // covariance times g^2 and the chi-square divided by it; the parameters stand.
  lsq::FitResult& fit = result.fit;
  fit = nominal;
  const double g2 = g * g;
  // With g = 2 a chi-square of 72 becomes 18, a singular value of 6 becomes 3 and a covariance of
  // 0.1 becomes 0.4.
  fit.chisq = nominal.chisq / g2;
  for (int j = 0; j < m; ++j)
    fit.w[static_cast<std::size_t>(j)] = nominal.w[static_cast<std::size_t>(j)] / g;
  const lsq::MatrixView cov = fit.covariance();
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) cov(i, j) = nominal.covariance(i, j) * g2;
  fitresults(data, corrections, obs, m, table, result);
}

bool RefinementResult::undetermined() const {
  const CellUndetermined& c = cell_undetermined;
  const TermsUndetermined& t = terms_undetermined;
  return c.a || c.b || c.c || c.alpha || c.beta || c.gamma || c.volume || t.zero_shift ||
         t.displacement || t.transparency || t.flat_specimen;
}

// On failure the whole result is replaced, so no cell or table of an earlier data set can be taken
// for this one's. On success finalfit reuses the storage of result.table. chosen is filled either
// way and holds the trials and the F-test steps as far as they went.
void refine(const DataSet& data, const CorrectionSettings& corrections,
            const ErrorTermSelection& requested, RefineMemory& memory, RefineWork& work,
            Selection& chosen, RefinementResult& result, const Weighting& weighting, float level) {
  chosen = chooseterms(data, requested, memory, work, weighting, level);
  if (chosen.status != RefineStatus::ok) {
    result = RefinementResult{};
    result.status = chosen.status;
    result.selection = chosen.selection;
    return;
  }
  finalfit(data, corrections, chosen, work, result);
}

}  // namespace cellrefine
