// The refinement of one data set: the fits that the mode asks for, the F-test selection of the
// automatic mode, the final fit scaled by the goodness of fit, then the refined cell, its errors
// and the error-term values. The report is written by the caller from the result.
#include "cellrefine/refine.h"

#include <cmath>
#include <limits>

#include "cellrefine/ftest.h"
#include "lsq/covariance.h"

namespace cellrefine {

namespace {

// Held in single precision, like the probability it is compared with: 0.8999999762 as a double.
constexpr float significance = 0.9f;
constexpr double no_fit_yet = 5e8;

void fitequations(const Observations& obs, int m, lsq::FitResult& fit) {
  lsq::svdlsq(obs.y.data(), obs.sigma.data(), obs.count, fit.a.data(), m, fit.u.data(),
              fit.v.data(), fit.w.data(), lsq::max_rows, lsq::max_params, fit.chisq, basis(obs));
  lsq::svdcov(fit.v.data(), m, lsq::max_params, fit.w.data(), fit.cov.data(), lsq::max_params);
}

void setflags(const std::array<bool, 3>& flags, ErrorTermSelection& selection) {
  selection.zero_shift = flags[0];
  selection.displacement = flags[1];
  selection.transparency = flags[2];
}

}  // namespace

bool selectterms(const std::array<double, 5>& best_chisq, const RefineMemory& memory, int freedom,
                 ErrorTermSelection& selection) {
  for (int k = 3; k >= 1; --k) {
    const auto ku = static_cast<std::size_t>(k);
    const int nu = freedom - k;
    const double delta = best_chisq[ku - 1] - best_chisq[ku];
    if (!(delta > 0.0)) {
      setflags({false, false, false}, selection);
      return false;
    }
    const double improvement = delta * static_cast<double>(nu);
    float p = 0;
    if (nu < 1) {
      p = -1.0f;  // as fprob answers for no degrees of freedom
    } else if (!(best_chisq[ku] * static_cast<double>(std::numeric_limits<float>::max()) >
                 improvement)) {
      // F is infinite (a chi-square of 0) or beyond single precision: surely significant.
      p = 1.0f;
    } else {
      p = fprob(1, nu, static_cast<float>(improvement / best_chisq[ku]));
    }
    if (p > significance) {
      setflags(memory.best_selection[ku], selection);
      return true;
    }
    setflags(memory.best_selection[ku - 1], selection);
  }
  return true;
}

void refine(const DataSet& data, const CorrectionSettings& corrections,
            ErrorTermSelection& selection, RefineMemory& memory, RefinementResult& result) {
  result.status = RefineStatus::ok;
  result.unstable = false;
  result.corrections = {};
  result.errors = {};
  result.cell = UnitCell{};
  result.cell_errors = CellErrors{};
  result.volume = 0;
  result.terms = ErrorTermValues{};
  result.fit_scale = 0;

  Observations obs;
  setupequations(data, obs);
  const int n = obs.cell_terms;
  const int N = obs.count;
  result.cell_terms = n;
  // The driver refuses such data sets first; here they only must not trap.
  if (n == 0 || N < 1) {
    result.selection = selection;
    result.status = RefineStatus::no_cell;
    return;
  }

  lsq::FitResult& fit = result.fit;
  std::array<double, 5> best_chisq{no_fit_yet, no_fit_yet, no_fit_yet, no_fit_yet, 0.0};
  if (selection.mode == RefinementMode::user_defined) {
    const int m = errorcolumns(obs, selection);
    fitequations(obs, m, fit);
    best_chisq[static_cast<std::size_t>(errorterms(selection))] = fit.chisq;
  } else {
    selection.flat_specimen = false;
    // Transparency changes fastest, zero shift slowest.
    for (int c = 0; c < 8; ++c) {
      const std::array<bool, 3> flags{(c & 4) != 0, (c & 2) != 0, (c & 1) != 0};
      ErrorTermSelection trial = selection;
      setflags(flags, trial);
      const int m = errorcolumns(obs, trial);
      fitequations(obs, m, fit);
      const auto k = static_cast<std::size_t>(errorterms(trial));
      // An equal chi-square keeps the combination fitted first.
      if (best_chisq[k] > fit.chisq) {
        best_chisq[k] = fit.chisq;
        memory.best_selection[k] = flags;
      }
    }
    result.unstable = !selectterms(best_chisq, memory, N - n, selection);
  }

  // Final fit: the standard deviations take the observed scatter, so chi-square/nu comes out 1.
  const int k = errorterms(selection);
  const int nu_k = N - n - k;
  double g = nu_k > 0 ? std::sqrt(best_chisq[static_cast<std::size_t>(k)] / nu_k) : 0.0;
  if (!(g > 0.0)) g = 1.0;  // an exact fit (or none to spare): keep the nominal sigma
  for (int i = 0; i < N; ++i) obs.sigma[static_cast<std::size_t>(i)] *= g;
  const int m = errorcolumns(obs, selection);
  fitequations(obs, m, fit);
  result.selection = selection;
  result.params = m;
  result.freedom = N - m;
  const double s = obs.row_scale;
  // No reflection to spare gives no scatter: the cell errors come out 0 rather than a trap.
  result.fit_scale = result.freedom > 0 ? std::sqrt(fit.chisq / result.freedom) / s : 0.0;
  for (int j = 0; j < m; ++j) {
    const auto u = static_cast<std::size_t>(j);
    result.corrections[u] = fit.a[u] / s;
    result.errors[u] = std::sqrt(fit.cov[u + lsq::max_params * u]);
  }

  UnitCell cell;
  if (!refcell(data.system, obs.trial, result.corrections.data(), cell)) {
    result.status = RefineStatus::no_cell;
    return;
  }
  result.cell = cell;

  const double to_rad = pi() / 180.0;
  auto radians = [to_rad](double deg) {
    const double rad = deg * to_rad;
    return rad <= 0.0 ? rad + pi() : rad;
  };
  UnitCell rad = cell;
  rad.alpha = radians(cell.alpha);
  rad.beta = radians(cell.beta);
  rad.gamma = radians(cell.gamma);
  const double lengths_cosines[6] = {rad.a, rad.b, rad.c, std::cos(rad.alpha), std::cos(rad.beta),
                                     std::cos(rad.gamma)};
  const double c1 = lengths_cosines[3], c2 = lengths_cosines[4], c3 = lengths_cosines[5];
  if (!(1.0 - c1 * c1 - c2 * c2 - c3 * c3 + 2.0 * c1 * c2 * c3 > 0.0)) {
    result.status = RefineStatus::no_cell;
    return;
  }
  result.volume = recipcell(rad.a, rad.b, rad.c, rad.alpha, rad.beta, rad.gamma).volume;

  CellErrors e = cellsig(lengths_cosines, fit.cov.data(), result.fit_scale, result.volume,
                         data.system, n);
  const double to_deg = 180.0 / pi();
  e.alpha *= to_deg;
  e.beta *= to_deg;
  e.gamma *= to_deg;
  result.cell_errors = e;

  termvalues(selection, fit, obs, corrections, data, rad, result.terms, result.table);
}

}  // namespace cellrefine
