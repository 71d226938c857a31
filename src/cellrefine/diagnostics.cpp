// Leverage and deleted residuals from the hat matrix H = X C X^T of the weighted design
// (Belsley, Kuh & Welsch, Regression diagnostics, ch. 2): the deleted scatter follows from the
// full fit, (nu s^2 - r_i^2/(1 - h_ii)) / (nu - 1), without a refit per line.
#include "cellrefine/diagnostics.h"

#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <memory>

#include "cellrefine/tdist.h"

namespace cellrefine {

namespace {

// Measures how far single lines and the error model shape a finished fit. diagnose weights the
// design and observations left in a RefineWork and hands them to fitdiagnostics, which fills the
// residuals, leverages, deleted residuals and influences that the tests on a FitDiagnostics then
// read. deletionrefit repeats the refinement without one line, and leverageshift turns its result
// into a shift in esds. NaN marks an undefined quantity throughout, and the comparisons are false
// on NaN, so an undefined value flags no line by itself.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// A leverage this close to 1 is 1 spoiled by rounding: 1 - h would be noise.
constexpr double unit_leverage = 1.0 - 1e-9;
// A residual sum below (64 eps)^2 of sum y^2 is the rounding of an exact fit.
constexpr double exact_fit = 64.0 * std::numeric_limits<double>::epsilon();

}  // namespace

// x and y come already weighted, and cov is the inverse normal matrix without the scatter factor:
// s2 is multiplied in where a variance is needed. cell_columns limits the influence to the leading
// columns; a negative or too large value takes all M.
void fitdiagnostics(lsq::ConstMatrixView x, const double* y, const double* p,
                    lsq::ConstMatrixView cov, FitDiagnostics& out, int cell_columns) {
  const int N = x.rows;
  const int M = x.cols;
  assert(M <= lsq::max_params);
  out.residual.resize(static_cast<std::size_t>(N));
  out.leverage.resize(static_cast<std::size_t>(N));
  out.rstudent.resize(static_cast<std::size_t>(N));
  out.influence.resize(static_cast<std::size_t>(N));
  const int cells = cell_columns < 0 || cell_columns > M ? M : cell_columns;
  out.count = N;
  out.params = M;
  out.freedom = N - M;

  double rss = 0.0;
  double yy = 0.0;
  for (int i = 0; i < N; ++i) {
    double fitted = 0.0;
    for (int j = 0; j < M; ++j) fitted += x(i, j) * p[j];
    const double r = y[i] - fitted;
    out.residual[static_cast<std::size_t>(i)] = r;
    rss += r * r;
    // Only gives the scale against which rss is judged to be rounding.
    yy += y[i] * y[i];
  }
  const int nu = out.freedom;
  out.s2 = nu > 0 ? rss / nu : nan;

  // h_ii = sum_j x_ij (C x_i)_j. Rows go in blocks side by side, each row's sums in the order of
  // the plain loop, so the lanes of a vector hold independent rows and no digit moves; the
  // (C x_i)_j of the cell coefficients are kept for the influence below.
  constexpr int block = 8;
  // Row-major by line: line i's product for coefficient j sits at i * cells + j, the layout the
  // influence loop reads back.
  std::vector<double>& kept = out.cell_products;
  kept.resize(static_cast<std::size_t>(N) * static_cast<std::size_t>(cells));
  for (int i0 = 0; i0 < N; i0 += block) {
    // The last block may be short: 19 lines go as 8, 8 and 3.
    const int rows = N - i0 < block ? N - i0 : block;
    std::array<double, block> h{};
    for (int j = 0; j < M; ++j) {
      std::array<double, block> cx{};
      for (int k = 0; k < M; ++k) {
        const double c = cov(j, k);
        const double* xk = x.column(k) + i0;
        for (int b = 0; b < rows; ++b) cx[static_cast<std::size_t>(b)] += c * xk[b];
      }
      const double* xj = x.column(j) + i0;
      for (int b = 0; b < rows; ++b)
        h[static_cast<std::size_t>(b)] += xj[b] * cx[static_cast<std::size_t>(b)];
      if (j < cells) {
        for (int b = 0; b < rows; ++b)
          kept[static_cast<std::size_t>(i0 + b) * static_cast<std::size_t>(cells) +
               static_cast<std::size_t>(j)] = cx[static_cast<std::size_t>(b)];
      }
    }
    for (int b = 0; b < rows; ++b)
      out.leverage[static_cast<std::size_t>(i0 + b)] = h[static_cast<std::size_t>(b)];
  }

  // False for an exact fit, where residuals are rounding noise; every rstudent and influence then
  // stays NaN.
  const bool scatter = rss > exact_fit * exact_fit * yy;
  for (int i = 0; i < N; ++i) {
    const auto u = static_cast<std::size_t>(i);
    out.rstudent[u] = nan;
    const double h = out.leverage[u];
    // The deleted fit has nu - 1 degrees of freedom, so nu must be at least 2. A NaN leverage is
    // skipped too, as isless is false on it.
    if (nu < 2 || !scatter || !std::isless(h, unit_leverage)) continue;
    const double r = out.residual[u];
    const double one_minus = 1.0 - h;
    // With rss = 10, nu = 5, r = 2 and h = 0.5 the line accounts for 4 / 0.5 = 8, which leaves (10
    // - 8) / 4 = 0.5 and a t of 2 / sqrt(0.5 * 0.5) = 4.
    const double s2_deleted = (rss - r * r / one_minus) / (nu - 1);
    // When one line carries all the scatter, the subtraction can end at zero or just below; t then
    // stays NaN instead of dividing by zero.
    if (!std::isgreater(s2_deleted, 0.0)) continue;
    out.rstudent[u] = r / std::sqrt(s2_deleted * one_minus);
  }

  // Without line i the coefficients move by C x_i r_i / (1 - h_ii) (Belsley, Kuh & Welsch, 2.1).
  out.outlier_bound = bonferronibound(N, nu - 1);
  for (int i = 0; i < N; ++i) {
    const auto u = static_cast<std::size_t>(i);
    out.influence[u] = nan;
    const double h = out.leverage[u];
    // One degree of freedom is enough here, because the shift is scaled by the full fit's s2 and
    // not by the deleted scatter.
    if (nu < 1 || !scatter || !std::isless(h, unit_leverage)) continue;
    const double along = out.residual[u] / (1.0 - h);
    double most = 0.0;
    for (int j = 0; j < cells; ++j) {
      const double cjj = cov(j, j);
      if (!std::isgreater(cjj, 0.0)) continue;
      const double cx = kept[static_cast<std::size_t>(i) * static_cast<std::size_t>(cells) +
                             static_cast<std::size_t>(j)];
      // The coefficient's shift in its own esds: cx = 0.2 and along = 0.6 move it by 0.12, which
      // is 2 esds when s2 = 0.04 and cjj = 0.09.
      const double moved = std::fabs(cx * along) / std::sqrt(out.s2 * cjj);
      if (moved > most) most = moved;
    }
    out.influence[u] = most;
  }

  out.correlation = {};
  for (int j = 0; j < M; ++j) {
    for (int k = 0; k < M; ++k) {
      const double cjj = cov(j, j);
      const double ckk = cov(k, k);
      double rho = nan;
      if (std::isgreater(cjj, 0.0) && std::isgreater(ckk, 0.0))
        rho = j == k ? 1.0 : cov(j, k) / std::sqrt(cjj * ckk);
      // The stride is max_params whatever M is, so readers must index with it too.
      out.correlation[static_cast<std::size_t>(j + lsq::max_params * k)] = rho;
    }
  }
}

// work must still hold the equations that gave result, since result's coefficients and covariance
// are applied to its rows; another refinement into the same work breaks the match.
void diagnose(const RefineWork& work, const RefinementResult& result, FitDiagnostics& out) {
  const Observations& obs = work.obs;
  const lsq::ConstMatrixView design = obs.designview();
  const auto rows = static_cast<std::size_t>(design.rows);
  std::vector<double> weighted(rows * static_cast<std::size_t>(design.cols));
  const lsq::MatrixView x{weighted.data(), design.rows, design.cols, design.rows};
  lsq::weightrows(design, obs.sigma.data(), x);
  std::vector<double> y(rows);
  for (int i = 0; i < design.rows; ++i) {
    const auto u = static_cast<std::size_t>(i);
    y[u] = obs.y[u] * (1.0 / obs.sigma[u]);
  }
  fitdiagnostics(x, y.data(), result.fit.p.data(), result.fit.covariance(), out, result.cell_terms);
}

// The leverages sum to M, so their mean is M/N and the bound is twice that: 0.3 for 3 parameters
// and 20 lines.
bool highleverage(const FitDiagnostics& d, int i) {
  if (d.count < 1) return false;
  return d.leverage[static_cast<std::size_t>(i)] > 2.0 * d.params / d.count;
}

bool worthrefitting(const FitDiagnostics& d, int i) {
  const auto u = static_cast<std::size_t>(i);
  return std::isgreater(d.influence[u], 1.0) && !std::isgreater(d.leverage[u], unit_leverage_limit);
}

// A NaN shift, as leverageshift returns when the refit failed, leaves the decision to the leverage
// alone.
bool leveragematters(double leverage, double shift) {
  return std::isgreater(leverage, unit_leverage_limit) ||
         std::isgreater(shift, leverage_shift_limit);
}

// Takes the largest change among the free cell parameters, since tied ones would only repeat it.
// Parameters without a positive esd are passed over, so the result is 0 when none has one.
double leverageshift(const Deletion& del, const RefinementResult& full, const CellErrors& quoted,
                     CrystalSystem system) {
  if (!del.refined) return nan;
  const SystemFacts& f = facts(system);
  const double esd[6] = {quoted.a, quoted.b, quoted.c, quoted.alpha, quoted.beta, quoted.gamma};
  double most = 0.0;
  for (int j = 0; j < 6; ++j) {
    const auto u = static_cast<std::size_t>(j);
    if (f.cell[u].role != CellRole::free || !std::isgreater(esd[u], 0.0)) continue;
    const double moved =
        std::fabs(cellparameter(del.cell, j) - cellparameter(full.cell, j)) / esd[u];
    if (moved > most) most = moved;
  }
  return most;
}

// Regresses the squared residuals, each divided by 1 - h to undo the shrinking by leverage, on
// tan^2(theta) and returns the probability of n R^2 under no trend. A small value means the
// scatter changes with angle, in either direction; n R^2 = 3.84 gives about 0.05.
double scattertrend(const FitDiagnostics& d, const double* theta) {
  double n = 0, sz = 0, su = 0;
  for (int i = 0; i < d.count; ++i) {
    const auto u = static_cast<std::size_t>(i);
    if (!std::isless(d.leverage[u], unit_leverage)) continue;
    const double t = std::tan(theta[i]);
    sz += t * t;
    su += d.residual[u] * d.residual[u] / (1.0 - d.leverage[u]);
    n += 1;
  }
  if (n < 4) return nan;
  const double mz = sz / n, mu = su / n;
  double szz = 0, suu = 0, szu = 0;
  for (int i = 0; i < d.count; ++i) {
    const auto u = static_cast<std::size_t>(i);
    // Must skip the same lines as the first pass, or the means would not belong to these sums.
    if (!std::isless(d.leverage[u], unit_leverage)) continue;
    const double t = std::tan(theta[i]);
    const double z = t * t - mz;
    const double v = d.residual[u] * d.residual[u] / (1.0 - d.leverage[u]) - mu;
    szz += z * z;
    suu += v * v;
    szu += z * v;
  }
  // Angles alike to rounding leave no spread to regress on.
  if (!std::isgreater(szz, 1e-20 * n * mz * mz) || !std::isgreater(suu, 1e-20 * n * mu * mu))
    return nan;
  const double r2 = szu / szz * (szu / suu);
  // The upper tail of chi-square on one degree of freedom: erfc(sqrt(x / 2)).
  return std::erfc(std::sqrt(0.5 * n * r2));
}

// The factor enters squared because chi-square is a sum of squares: a wavelength of 1 gives l =
// 0.25 and a factor of 0.0625.
double sigmachisq(const DataSet& data, double chisq) {
  const double l = data.wavelength * data.wavelength / 4.0;
  return chisq * l * l;
}

bool outlier(const FitDiagnostics& d, int i) {
  const double t = d.rstudent[static_cast<std::size_t>(i)];
  return std::isgreater(std::fabs(t), d.outlier_bound);
}

// One line without an angle makes the whole rms NaN, so a partial table cannot pass for a good
// fit.
double tablerms(const std::vector<ReflectionResult>& table) {
  if (table.empty()) return nan;
  double sum = 0.0;
  for (const ReflectionResult& r : table) {
    if (std::isnan(r.delta_two_theta)) return nan;
    sum += r.delta_two_theta * r.delta_two_theta;
  }
  return std::sqrt(sum / static_cast<double>(table.size()));
}

Misfit misfitof(const std::vector<ReflectionResult>& refined,
                const std::vector<ReflectionResult>& cell_alone) {
  Misfit m;
  m.rms = tablerms(refined);
  m.rms_cell = tablerms(cell_alone);
  for (const ReflectionResult& r : refined) {
    if (std::isgreater(r.delta_two_theta, 0.0)) ++m.above;
    if (std::isless(r.delta_two_theta, 0.0)) ++m.below;
  }
  // A refinement whose lines have no angle at all has surely left the cell.
  if (std::isnan(m.rms)) {
    // Counts as a misfit only if the cell alone did give angles to every line.
    m.misfit = !std::isnan(m.rms_cell);
    return m;
  }
  // Both the ratio and the absolute floor must be exceeded, so a tiny rms is no misfit however
  // much smaller the cell's own is.
  m.misfit = std::isgreater(m.rms, misfit_ratio * m.rms_cell) && m.rms > misfit_floor;
  return m;
}

// line is 0-based. When too few lines remain or the refit fails, out keeps refined at its default
// and all shifts NaN.
void deletionrefit(const DataSet& data, const CorrectionSettings& corrections,
                   const RefinementResult& full, int line, Deletion& out,
                   const Weighting& weighting) {
  out = Deletion{};
  out.shift_in_esd.fill(nan);
  assert(line >= 0 && line < data.count());
  auto reduced = std::make_unique<DataSet>(data);
  reduced->reflections.erase(reduced->reflections.begin() + line);
  if (reduced->count() <= full.params) return;

  ErrorTermSelection selection = full.selection;
  // Holds the error terms of the full fit; an automatic choice could change them and mix that
  // effect into the shift.
  selection.mode = RefinementMode::user_defined;
  RefineMemory memory;
  auto work = std::make_unique<RefineWork>();
  auto refit = std::make_unique<RefinementResult>();
  Selection chosen;
  refine(*reduced, corrections, selection, memory, *work, chosen, *refit, weighting);
  if (refit->status != RefineStatus::ok) return;

  out.refined = true;
  out.cell = refit->cell;
  out.cell_errors = refit->cell_errors;
  out.volume = refit->volume;
  const UnitCell& c0 = full.cell;
  const CellErrors& e0 = full.cell_errors;
  const UnitCell& c1 = refit->cell;
  const double with[7] = {c0.a, c0.b, c0.c, c0.alpha, c0.beta, c0.gamma, full.volume};
  const double without[7] = {c1.a, c1.b, c1.c, c1.alpha, c1.beta, c1.gamma, refit->volume};
  const double esd[7] = {e0.a, e0.b, e0.c, e0.alpha, e0.beta, e0.gamma, e0.volume};
  // Shifts are signed, without minus with, in the full fit's esds; entry 6 is the volume. A
  // parameter with an esd of 0 keeps its NaN.
  for (std::size_t j = 0; j < 7; ++j)
    if (std::isgreater(esd[j], 0.0)) out.shift_in_esd[j] = (without[j] - with[j]) / esd[j];
}

}  // namespace cellrefine
