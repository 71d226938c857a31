// Model averaging over the error-term subsets (Burnham and Anderson, Model Selection and
// Multimodel Inference, 2nd ed., sections 2.4 and 4.3): AICc weights, and the unconditional
// standard error of Buckland et al. (1997), which adds each subset's distance from the average.
#include "cellrefine/averaging.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "cellrefine/diagnostics.h"
#include "cellrefine/tdist.h"
#include "lsq/fit.h"
#include "lsq/shared_factor.h"

namespace cellrefine {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::array<double, 7> values(const SubsetFit& f) {
  return {f.cell.a, f.cell.b, f.cell.c, f.cell.alpha, f.cell.beta, f.cell.gamma, f.volume};
}

std::array<double, 7> esds(const SubsetFit& f) {
  return {f.errors.a,    f.errors.b,     f.errors.c,     f.errors.alpha,
          f.errors.beta, f.errors.gamma, f.errors.volume};
}

}  // namespace

std::array<bool, 4> averageterms(int c) {
  return {(c & 4) != 0, (c & 2) != 0, (c & 1) != 0, (c & 8) != 0};
}

ErrorTermSelection averageselection(int c) {
  ErrorTermSelection s = subsetselection(c & 7, RefinementMode::user_defined);
  s.flat_specimen = (c & 8) != 0;
  return s;
}

Admission admission(const SubsetFit& fit) {
  // Three to spare keeps the AICc correction finite and the subset's own esds meaningful.
  if (fit.freedom < 3) return Admission::few_degrees_of_freedom;
  if (!fit.cell_formed) return Admission::no_cell;
  if (fit.undetermined) return Admission::undetermined;
  // A transparency coefficient of exactly 0 leaves mu NaN; isnan first, as an ordered
  // comparison with NaN traps under the program's floating-point traps.
  if (fit.terms[2] && (std::isnan(fit.mu) || fit.mu <= 0)) return Admission::negative_absorption;
  // The flat specimen lowers every angle by (alpha^2/12) cot(theta): a coefficient of 0 or more
  // belongs to no divergence and stands in for another error.
  if (fit.terms[3] && !std::isless(fit.flat, 0.0)) return Admission::no_divergence;
  return Admission::admitted;
}

double aicc(double chisq, int count, int params) {
  const int k = params + 1;  // the scale of the errors is estimated too
  const int spare = count - k - 1;
  if (spare < 1 || std::isnan(chisq) || chisq <= 0) return nan;
  const double n = count;
  // A chi-square near the least double (weights of sigmas far below any instrument's): the
  // quotient underflows to 0, whose log is -inf and whose weight exp(-inf + inf) no number; the
  // logs apart keep it finite. Every other chi-square keeps the quotient's bits.
  const double ratio = chisq / n;
  const double log_ratio =
      ratio >= std::numeric_limits<double>::min() ? std::log(ratio) : std::log(chisq) - std::log(n);
  return n * log_ratio + 2.0 * k + 2.0 * k * (k + 1) / spare;
}

Estimate averaged(const double* x, const double* sigma, const double* w, int count) {
  Estimate e;
  for (int i = 0; i < count; ++i)
    if (w[i] > 0) e.value += w[i] * x[i];
  for (int i = 0; i < count; ++i) {
    if (!(w[i] > 0)) continue;
    const double d = x[i] - e.value;
    e.esd += w[i] * std::sqrt(sigma[i] * sigma[i] + d * d);
  }
  return e;
}

AveragedResult averagecells(CrystalSystem system, int count,
                            const std::array<SubsetFit, average_count>& fits) {
  AveragedResult r;
  int exact = -1;
  double least = std::numeric_limits<double>::infinity();
  for (int c = 0; c < average_count; ++c) {
    const SubsetFit& f = fits[static_cast<std::size_t>(c)];
    SubsetWeight& s = r.subsets[static_cast<std::size_t>(c)];
    s.admission = admission(f);
    s.aicc = aicc(f.chisq, count, f.params);
    if (s.admission != Admission::admitted) continue;
    r.ok = true;
    if (!(f.chisq > 0)) {
      // An exact fit has an AICc of minus infinity: the simplest exact subset explains the data.
      if (exact < 0 || f.params < fits[static_cast<std::size_t>(exact)].params) exact = c;
    } else if (s.aicc < least) {
      least = s.aicc;
    }
  }
  if (!r.ok) return r;

  double total = 0;
  for (int c = 0; c < average_count; ++c) {
    SubsetWeight& s = r.subsets[static_cast<std::size_t>(c)];
    if (s.admission != Admission::admitted) continue;
    if (exact >= 0)
      s.weight = c == exact ? 1.0 : 0.0;
    else
      s.weight = std::exp(-0.5 * (s.aicc - least));
    total += s.weight;
  }
  for (SubsetWeight& s : r.subsets) s.weight /= total;

  std::array<double, average_count> w{};
  for (int c = 0; c < average_count; ++c) {
    w[static_cast<std::size_t>(c)] = r.subsets[static_cast<std::size_t>(c)].weight;
    if (w[static_cast<std::size_t>(c)] > w[static_cast<std::size_t>(r.top)]) r.top = c;
  }
  r.determined = w[static_cast<std::size_t>(r.top)] >= 0.5;
  for (int c = 0; c < average_count; ++c)
    for (int t = 0; t < 4; ++t)
      if (averageterms(c)[static_cast<std::size_t>(t)])
        r.importance[static_cast<std::size_t>(t)] += w[static_cast<std::size_t>(c)];

  // Each quantity on its own: an inadmissible subset's values (perhaps NaN) get weight 0 and
  // are never read.
  std::array<Estimate, 7> q{};
  for (std::size_t p = 0; p < 7; ++p) {
    // Every admitted subset's value and esd, in units of a power of two when they are so large
    // or so small that their squares would leave the doubles: exact, and the average is
    // homogeneous in them. Within that range nothing is scaled and every bit stays.
    std::array<double, average_count> all{}, all_sigma{};
    int exponent = 0;
    {
      double largest = 0;
      for (std::size_t c = 0; c < average_count; ++c) {
        if (r.subsets[c].admission != Admission::admitted) continue;
        all[c] = values(fits[c])[p];
        all_sigma[c] = esds(fits[c])[p];
        largest = std::max({largest, std::fabs(all[c]), std::fabs(all_sigma[c])});
      }
      const double range = std::ldexp(1.0, 400);
      if (std::isfinite(largest) && (largest > range || (largest > 0 && largest < 1 / range)))
        exponent = std::ilogb(largest);
      if (exponent != 0) {
        for (std::size_t c = 0; c < average_count; ++c) {
          all[c] = std::ldexp(all[c], -exponent);
          all_sigma[c] = std::ldexp(all_sigma[c], -exponent);
        }
      }
    }
    // Each subset's esd, widened below; all_sigma keeps the fits' own for the comparison.
    std::array<double, average_count> sigma = all_sigma;
    // A subset lacking a term the data need fits almost as well as one holding it while its cell
    // carries that term's error, most of all zero shift and displacement, nearly collinear with
    // the cell and with each other; the AICc weights then gather on the biased fits. Against each
    // admitted subset holding one term more, and the one holding zero shift and displacement
    // both, the squared distance beyond what the extra freedom alone explains,
    // d^2 - (sigma_more^2 - sigma^2) (Hausman's comparison of nested fits), estimates its bias^2;
    // the largest goes into its variance. An exact fit has no scatter to compare.
    for (std::size_t c = 0; c < average_count && exact < 0; ++c) {
      if (!(w[c] > 0)) continue;
      const std::size_t larger[5] = {c | 4, c | 2, c | 1, c | 8, c | 6};
      double most = 0.0;
      for (const std::size_t m : larger) {
        if (m == c || r.subsets[m].admission != Admission::admitted) continue;
        const double d = all[c] - all[m];
        const double sm = all_sigma[m];
        // A larger subset of smaller sigma (its fit much better) explains none of the distance.
        const double gap = sm * sm - sigma[c] * sigma[c];
        const double excess = d * d - (gap > 0 ? gap : 0.0);
        if (excess > most) most = excess;
      }
      if (most > 0) sigma[c] = std::sqrt(sigma[c] * sigma[c] + most);
    }
    q[p] = averaged(all.data(), sigma.data(), w.data(), average_count);
    q[p].value = std::ldexp(q[p].value, exponent);
    q[p].esd = std::ldexp(q[p].esd, exponent);
  }

  const SystemFacts& f = facts(system);
  const std::array<bool, 4> top_terms = averageterms(r.top);
  const auto both = static_cast<std::size_t>(r.top | 6);
  if (exact < 0 && top_terms[0] != top_terms[1] && r.subsets[both].admission == Admission::admitted) {
    const std::array<double, 7> sd = esds(fits[both]);
    for (std::size_t p = 0; p < 6; ++p) {
      if (f.cell[p].role != CellRole::free || !std::isgreater(q[p].esd, 0.0)) continue;
      const double ratio = sd[p] / q[p].esd;
      if (ratio > r.pair_ratio) {
        r.pair_ratio = ratio;
        r.pair_parameter = static_cast<int>(p);
      }
    }
    if (r.pair_ratio > 1) {
      r.pair = static_cast<int>(both);
      for (std::size_t p = 0; p < 7; ++p) q[p].esd = std::max(q[p].esd, sd[p]);
    } else {
      r.pair_ratio = 0;
      r.pair_parameter = 0;
    }
  }

  // A tied parameter takes the average of the one it equals; a fixed angle keeps its value.
  std::array<Estimate, 6> cell{};
  for (std::size_t p = 0; p < 6; ++p) {
    const CellParameter& held = f.cell[p];
    if (held.role == CellRole::fixed)
      cell[p] = {held.value, 0.0};
    else
      cell[p] = q[held.role == CellRole::tied ? static_cast<std::size_t>(held.to) : p];
  }
  r.cell = {cell[0].value, cell[1].value, cell[2].value,
            cell[3].value, cell[4].value, cell[5].value};
  r.errors = {cell[0].esd, cell[1].esd, cell[2].esd, cell[3].esd,
              cell[4].esd, cell[5].esd, q[6].esd};
  r.volume = q[6].value;
  return r;
}

void averagerefine(const DataSet& data, const CorrectionSettings& corrections, RefineWork& work,
                   AveragedRefinement& out, const Weighting& weighting) {
  out.average = AveragedResult{};
  const int count = data.count();
  const int n = cellterms(data.system_code);
  for (int c = 0; c < average_count; ++c) {
    const auto u = static_cast<std::size_t>(c);
    SubsetFit& f = out.fits[u];
    f = SubsetFit{};
    f.terms = averageterms(c);
    f.params = n + errorterms(averageselection(c));
    f.freedom = count - f.params;
    out.results[u].table.clear();
  }

  // The cell alone makes the checks and sets the equations up. The other subsets are fitted
  // from one factor of the cell's columns, all four error terms' and y, each from the factor's
  // columns it holds (lsq::subsetlsq): a decomposition of N rows once, not once per subset. The
  // final fits follow from the same fits, and only the top subset's, and the cell alone's for the
  // misfit, form a d-spacing table; the top subset's equations are left in work.
  RefineMemory memory;  // read by the automatic mode only
  out.chosen[0] = chooseterms(data, averageselection(0), memory, work, weighting);
  const RefineStatus common = out.chosen[0].status;
  Observations& obs = work.obs;
  std::vector<double>& nominal = work.nominal_sigma;
  std::array<lsq::FitResult, average_count> fits{};
  const int all = n + 4;
  // Every column and y need a row each to be factored; a shorter list is fitted subset by subset.
  const bool shared = common == RefineStatus::ok && count > all;
  if (common == RefineStatus::ok) nominal.assign(obs.sigma.begin(), obs.sigma.end());
  const ErrorTermSelection every = averageselection(average_count - 1);
  if (shared) {
    errorcolumns(obs, every);
    lsq::sharedfactor(obs.designview(), obs.y.data(), nominal.data(), work.shared);
  }
  // The fit of subset c with the nominal sigmas, from the factor when it decides it.
  auto subsetfit = [&](int c, lsq::FitResult& fit) {
    std::array<int, lsq::max_params> columns{};  // the cell's, then the subset's terms
    for (int j = 0; j < n; ++j) columns[static_cast<std::size_t>(j)] = j;
    int m = n;
    const std::array<bool, 4> terms = averageterms(c);
    for (int t = 0; t < 4; ++t)
      if (terms[static_cast<std::size_t>(t)]) columns[static_cast<std::size_t>(m++)] = n + t;
    if (shared &&
        lsq::subsetlsq(work.shared, obs.designview(), obs.y.data(), columns.data(), m, fit))
      return;
    errorcolumns(obs, averageselection(c));
    fit = lsq::svdlsq(obs.designview(), obs.y.data(), nominal.data(), work.fit);
    if (shared) errorcolumns(obs, every);
  };
  for (int c = 0; c < average_count; ++c) {
    const auto u = static_cast<std::size_t>(c);
    Selection& chosen = out.chosen[u];
    RefinementResult& result = out.results[u];
    SubsetFit& f = out.fits[u];
    if (c == 0 && common == RefineStatus::ok) subsetfit(0, fits[0]);
    if (c > 0) {
      chosen = Selection{};
      chosen.selection = averageselection(c);
      chosen.cell_terms = n;
      if (common != RefineStatus::ok) {
        chosen.status = common;
        chosen.refusal = out.chosen[0].refusal;
      } else if (count <= f.params) {
        chosen.status = RefineStatus::refused;
        chosen.refusal = checkdataset(data, chosen.selection);
      } else {
        lsq::FitResult& fit = fits[u];
        subsetfit(c, fit);
        chosen.trials[0] = TrialFit{chosen.selection, fit.chisq, fit.nonconverged};
        chosen.trial_count = 1;
        chosen.nonconverged = fit.nonconverged;
        chosen.best_chisq[static_cast<std::size_t>(errorterms(chosen.selection))] = fit.chisq;
        if (!std::isfinite(fit.chisq)) chosen.status = RefineStatus::non_finite;
      }
    }
    if (chosen.status != RefineStatus::ok) {
      result.status = chosen.status;
      result.selection = chosen.selection;
      continue;
    }
    // The user-defined fit of a subset is the automatic mode's trial fit of the same columns.
    f.chisq = chosen.trials[0].chisq;
    finalfrom(data, corrections, chosen, fits[u], false, work, result);
    f.cell_formed = result.status == RefineStatus::ok;
    if (!f.cell_formed) continue;
    f.freedom = result.freedom;
    f.mu = result.terms.mu;
    f.flat = result.terms.flat;
    f.cell = result.cell;
    f.errors = result.cell_errors;
    f.volume = result.volume;
    // A subset whose columns leave a quantity undetermined that the cell alone fixes has no esd
    // to give it, and no place in the average.
    const CellUndetermined& loose = result.cell_undetermined;
    const CellUndetermined& alone = out.results[0].cell_undetermined;
    f.undetermined = (loose.a && !alone.a) || (loose.b && !alone.b) || (loose.c && !alone.c) ||
                     (loose.alpha && !alone.alpha) || (loose.beta && !alone.beta) ||
                     (loose.gamma && !alone.gamma) || (loose.volume && !alone.volume);
  }
  const std::optional<CrystalSystem> system = crystalsystem(data.system_code);
  if (system && out.results[0].status == RefineStatus::ok)
    out.average = averagecells(*system, count, out.fits);
  // The diagnostics read the equations of the last final fit: leave the top subset's there, with
  // its table. Nothing averaged: the last subset fitted.
  int top = out.average.top;
  if (!out.average.ok) {
    top = -1;
    for (int c = 0; c < average_count; ++c)
      if (out.chosen[static_cast<std::size_t>(c)].status == RefineStatus::ok) top = c;
    if (top < 0) return;
  }
  // The cell alone's table, for the misfit of the top subset against it.
  if (top != 0 && out.results[0].status == RefineStatus::ok) {
    finalfrom(data, corrections, out.chosen[0], fits[0], true, work, out.results[0]);
    std::copy(nominal.begin(), nominal.end(), obs.sigma.begin());
  }
  out.largest = LargestSubsetTest{};
  if (out.average.ok) {
    out.largest.subset = largestsubset(out.average, out.fits);
    if (out.largest.subset != top) {
      // Its final fit in the work for the diagnostics, then the nominal sigmas back for the top's.
      const auto g = static_cast<std::size_t>(out.largest.subset);
      const auto larger = std::make_unique<RefinementResult>();
      finalfrom(data, corrections, out.chosen[g], fits[g], true, work, *larger);
      const auto d = std::make_unique<FitDiagnostics>();
      diagnose(work, *larger, *d);
      out.largest.rstudent = d->rstudent;
      out.largest.bound = d->outlier_bound;
      std::copy(nominal.begin(), nominal.end(), obs.sigma.begin());
    }
  }
  const auto t = static_cast<std::size_t>(top);
  finalfrom(data, corrections, out.chosen[t], fits[t], true, work, out.results[t]);
}

int largestsubset(const AveragedResult& average, const std::array<SubsetFit, average_count>& fits) {
  int most = -1;
  for (int c = 0; c < average_count; ++c) {
    const auto u = static_cast<std::size_t>(c);
    if (average.subsets[u].admission != Admission::admitted) continue;
    const auto m = static_cast<std::size_t>(most);
    if (most < 0 || fits[u].params > fits[m].params ||
        (fits[u].params == fits[m].params && average.subsets[u].weight > average.subsets[m].weight))
      most = c;
  }
  return most;
}

void rejectoutliers(const DataSet& data, const CorrectionSettings& corrections, RefineWork& work,
                    AveragedRefinement& out, DataSet& kept, std::vector<RejectedLine>& rejected,
                    const Weighting& weighting) {
  kept = data;
  rejected.clear();
  std::vector<int> place(static_cast<std::size_t>(data.count()));
  for (std::size_t i = 0; i < place.size(); ++i) place[i] = static_cast<int>(i);
  const auto without = std::make_unique<AveragedRefinement>();
  const auto full = std::make_unique<RefinementResult>();
  DataSet trial;
  FitDiagnostics d;
  for (;;) {
    averagerefine(kept, corrections, work, out, weighting);
    if (!out.average.ok || static_cast<int>(rejected.size()) == max_rejected) return;
    // Without the line the cell alone must keep its three degrees of freedom.
    if (kept.count() - 1 - cellterms(kept.system_code) < 3) return;
    // A wrong line draws error terms to it that take up its error, so that in the top subset it
    // may stand out less than a good line. Each line is left out in turn and the rest averaged:
    // the candidate is the line whose absence the best subset likes most (the lowest AICc, all on
    // N - 1 lines). With the subset held, that is the line of the largest |t|.
    // Past max_candidates lines, only those that stand out most in the top subset (or have no
    // residual of their own there) are left out: one line hides behind the terms in a short
    // list, and the cost stays linear in the lines.
    std::vector<int> candidates(static_cast<std::size_t>(kept.count()));
    for (std::size_t i = 0; i < candidates.size(); ++i) candidates[i] = static_cast<int>(i);
    if (kept.count() > max_candidates) {
      diagnose(work, out.results[static_cast<std::size_t>(out.average.top)], d);
      auto standsout = [&d](int a, int b) {
        const double ta = d.rstudent[static_cast<std::size_t>(a)];
        const double tb = d.rstudent[static_cast<std::size_t>(b)];
        if (std::isnan(ta) || std::isnan(tb)) return std::isnan(ta) && !std::isnan(tb);
        return std::fabs(ta) > std::fabs(tb);
      };
      std::stable_sort(candidates.begin(), candidates.end(), standsout);
      candidates.resize(max_candidates);
      std::sort(candidates.begin(), candidates.end());
    }
    int worst = -1;
    int subset = 0;
    double least = std::numeric_limits<double>::infinity();
    trial = kept;
    for (const int i : candidates) {
      const auto u = static_cast<std::size_t>(i);
      trial.reflections.erase(trial.reflections.begin() + i);
      averagerefine(trial, corrections, work, *without, weighting);
      trial.reflections.insert(trial.reflections.begin() + i, kept.reflections[u]);
      if (!without->average.ok) continue;
      const int top = without->average.top;
      // An exact fit of the rest (no AICc) explains it completely.
      const double score = without->average.subsets[static_cast<std::size_t>(top)].aicc;
      const double s = std::isnan(score) ? -std::numeric_limits<double>::infinity() : score;
      if (worst < 0 || s < least) {
        worst = i;
        least = s;
        subset = top;
      }
    }
    // The candidate's studentized deleted residual in the fit of all the lines by the subset the
    // rest chose, when it holds no term the top subset lacks: a subset that only the line's
    // absence admits fits the rest closely by chance, and a good line stands out against it. One
    // with terms beyond the top's is judged by the top subset. A line judged by another subset
    // than the top has been looked at in two: the bound counts 2N tests, for 5 % over them all.
    const int top = out.average.top;
    if ((subset & top) != subset) subset = top;
    bool drop = false;
    double t = nan;
    double bound = nan;
    if (worst >= 0) {
      RefineMemory memory;
      Selection picked;
      refine(kept, corrections, averageselection(subset), memory, work, picked, *full, weighting);
      if (full->status == RefineStatus::ok) {
        diagnose(work, *full, d);
        t = d.rstudent[static_cast<std::size_t>(worst)];
        bound = bonferronibound(subset == top ? d.count : 2 * d.count, d.freedom - 1);
        drop = std::isgreater(std::fabs(t), bound);
      }
    }
    if (!drop) {
      // out and work as averagerefine leaves them for kept.
      averagerefine(kept, corrections, work, out, weighting);
      return;
    }
    const auto w = static_cast<std::size_t>(worst);
    rejected.push_back({place[w], kept.reflections[w], t, bound});
    kept.reflections.erase(kept.reflections.begin() + worst);
    place.erase(place.begin() + worst);
  }
}

}  // namespace cellrefine
