// The facts of an outcome as the warnings judge them, and its residual plot: the differences of
// the lines and the correction that was applied, on one two-theta axis.
#include "cli/diagnosis.h"

#include <cmath>
#include <limits>

#include "cellrefine/corrections.h"
#include "cellrefine/metric.h"
#include "cli/esd_notation.h"

namespace cli {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

const char* cellunit(std::size_t j) { return j < 3 ? " \u00c5" : j < 6 ? "\u00b0" : " \u00c5\u00b3"; }

// value(esd), or the value alone when the fit left no scatter to give it an esd.
std::string quoted(double value, double esd) {
  if (std::isgreater(esd, 0.0) && std::isfinite(value) && std::isfinite(esd))
    return valueesd(value, esd);
  return fixeddecimals(value, 6);
}

std::string indices(const LineValue& r) {
  return std::to_string(r.h) + " " + std::to_string(r.k) + " " + std::to_string(r.l);
}

TermFacts termfacts(const TermValue& t) { return {t.refined, t.known, t.value}; }

}  // namespace

ResultFacts factsof(const DataSetOutcome& o) {
  ResultFacts f;
  f.lines = o.lines;
  f.freedom = o.freedom;
  f.parameters = o.parameters;
  const int M = static_cast<int>(o.parameters.size());
  f.params = M;
  // The error terms follow the cell terms in the fit.
  const int terms = o.zero_shift.refined + o.displacement.refined + o.transparency.refined +
                    o.flat_specimen.refined;
  for (int j = 0; j < M; ++j) f.error_term.push_back(j >= M - terms);
  f.correlation.assign(static_cast<std::size_t>(M * M), nan);
  auto cov = [&](int j, int k) { return o.covariance[static_cast<std::size_t>(j * M + k)]; };
  for (int j = 0; j < M; ++j)
    for (int k = 0; k < M; ++k) {
      const double cjj = cov(j, j), ckk = cov(k, k);
      if (std::isgreater(cjj, 0.0) && std::isgreater(ckk, 0.0))
        f.correlation[static_cast<std::size_t>(j + M * k)] =
            j == k ? 1.0 : cov(j, k) / std::sqrt(cjj * ckk);
    }
  f.zero_shift = termfacts(o.zero_shift);
  f.displacement = termfacts(o.displacement);
  f.absorption = termfacts(o.transparency);
  // The record keeps the flat-specimen coefficient only when it is 0 or more; otherwise a
  // divergence was refined, and any negative value says so.
  f.flat_specimen = {o.flat_specimen.refined, false,
                     o.flat_coefficient ? (*o.flat_coefficient)[0] : -1.0};
  for (const LineValue& r : o.reflections) {
    LineFacts l;
    l.h = r.h;
    l.k = r.k;
    l.l = r.l;
    l.two_theta = r.two_theta_obs;
    l.rstudent = nan;
    if (r.diagnostics) {
      const LineDiagnostics& d = *r.diagnostics;
      l.rstudent = d.rstudent ? *d.rstudent : nan;
      l.leverage = d.leverage;
      l.outlier = d.outlier;
      l.high_leverage = d.high_leverage;
      if (d.deletion && d.deletion->refined) {
        l.deletion_refined = true;
        for (std::size_t j = 0; j < 6; ++j) {
          const CellValue& c = d.deletion->cell[j];
          if (o.cell[j].held) continue;
          l.deletion.push_back({cell_names[j], quoted(c.value, c.esd) + cellunit(j),
                                d.deletion->shift_in_esd[j] ? *d.deletion->shift_in_esd[j] : nan});
        }
      }
    }
    f.reflections.push_back(std::move(l));
  }
  f.unstable = o.unstable;
  f.converged = o.nonconverged == 0;
  return f;
}

std::vector<Warning> warningsof(const DataSetOutcome& o) {
  std::vector<Warning> out;
  for (const WarningLine& w : warnings(factsof(o))) out.push_back({kindname(w.kind), w.message});
  return out;
}

PlotData plotof(const DataSetOutcome& o) {
  PlotData p;
  p.title = o.title;
  std::string cell;
  for (std::size_t j = 0; j < 7; ++j) {
    const CellValue& c = o.cell[j];
    if (c.held) continue;
    if (!cell.empty()) cell += "   ";
    cell += std::string(j == 6 ? "V" : cell_names[j]) + " = " + quoted(c.value, c.esd) + cellunit(j);
  }
  p.heading.push_back(cell);
  std::string terms;
  auto term = [&terms](const char* name, const TermValue& t, const char* unit) {
    if (!t.refined && !t.known) return;
    if (!terms.empty()) terms += ", ";
    terms += std::string(name) + " " + (t.refined ? quoted(t.value, t.esd) : fixeddecimals(t.value, 4)) +
             unit + (t.refined ? "" : " (known)");
  };
  term("zero shift", o.zero_shift, "\u00b0");
  term("displacement", o.displacement, " mm");
  term("\u03bc", o.transparency, " /mm");
  term("divergence", o.flat_specimen, "\u00b0");
  p.heading.push_back(o.file + ": " + std::to_string(o.lines) + " lines, " +
                      std::to_string(o.freedom) + " degrees of freedom" +
                      (terms.empty() ? ", cell alone" : "; " + terms));

  for (const LineValue& r : o.reflections) {
    PlotPoint pt;
    pt.two_theta = r.two_theta_obs;
    pt.difference = r.two_theta_corrected - r.two_theta_calc;
    if (std::isnan(r.two_theta_corrected) || std::isnan(r.two_theta_calc)) pt.difference = nan;
    if (r.diagnostics) {
      if (r.diagnostics->outlier) {
        pt.kind = MarkKind::outlier;
      } else if (r.diagnostics->high_leverage) {
        pt.kind = MarkKind::leverage;
      }
    }
    pt.label = indices(r);
    p.points.push_back(std::move(pt));
  }

  const CorrectionCurve& c = o.correction;
  if (c.known) {
    cellrefine::CorrectionSettings s;
    s.applied = true;
    s.zero_shift = c.zero_shift;
    s.displacement = c.displacement;
    s.absorption = c.absorption;
    s.thickness = c.thickness;
    s.divergence_slit = c.slit;
    const double radius = c.radius;
    p.correction = [s, radius](double two_theta) {
      const double theta = two_theta * cellrefine::pi() / 360.0;
      return (cellrefine::thetacorr(theta, s, radius) - theta) * 360.0 / cellrefine::pi();
    };
  } else if (c.refined) {
    p.correction = [c](double two_theta) {
      const double theta = two_theta * cellrefine::pi() / 360.0;
      double v = c.A + c.B * std::cos(theta) + c.C * std::sin(2.0 * theta);
      if (c.D != 0.0) v += theta > 0.0 ? c.D / std::tan(theta) : nan;
      return v;
    };
  }
  return p;
}

}  // namespace cli
