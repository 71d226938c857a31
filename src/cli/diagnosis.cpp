// The facts of an outcome as the warnings judge them, and its residual plot: the differences of
// the lines and the correction that was applied, on one two-theta axis.
#include "cli/diagnosis.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>

#include "cellrefine/corrections.h"
#include "cellrefine/diagnostics.h"
#include "cellrefine/metric.h"
#include "cli/esd_notation.h"
#include "cli/json_output.h"

namespace cli {

namespace {

// Marks "no value" in the facts and in the plot, where the outcome itself uses an empty optional
// or has no usable number.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// On the console as the result block writes them; in the plot as typeset.
const char* cellunit(std::size_t j) { return j < 3 ? " A" : j < 6 ? " deg" : " A^3"; }
// Same index order as cellunit, lengths, angles, volume, but with the typeset signs, and no blank
// before the degree sign.
const char* plotunit(std::size_t j) { return j < 3 ? " \u00c5" : j < 6 ? "\u00b0" : " \u00c5\u00b3"; }

// value(esd), or the value alone when the fit left no scatter to give it an esd.
std::string quoted(double value, double esd) {
  // isgreater is false for a NaN without raising a floating-point exception, so a missing esd
  // falls through to the plain value.
  if (std::isgreater(esd, 0.0) && std::isfinite(esd)) return valueesd(value, esd);
  return fixeddecimals(value, 6);
}

// The point's label in the plot, for example "1 0 4".
std::string indices(const LineValue& r) {
  return std::to_string(r.h) + " " + std::to_string(r.k) + " " + std::to_string(r.l);
}

// The braces fill TermFacts by position, so the order here must follow its fields.
TermFacts termfacts(const TermValue& t) { return {t.refined, t.known, t.value, t.esd}; }

}  // namespace

// The outcome must already hold its cell, terms and reflections in the order of the fit, as index
// i means the same line in both. The steps build on each other: line diagnostics, then the
// correction curve, then the warnings judged on all of it.
void adddiagnostics(const cellrefine::DataSet& data, const cellrefine::CorrectionSettings& corrections,
                    const cellrefine::RefineWork& work, const cellrefine::RefinementResult& result,
                    DataSetOutcome& o) {
  const auto d = std::make_unique<cellrefine::FitDiagnostics>();
  cellrefine::diagnose(work, result, *d);
  // Bounded by both counts, so neither array is read past its end; reflections beyond the
  // diagnosed ones keep no diagnostics.
  for (int i = 0; i < d->count && i < static_cast<int>(o.reflections.size()); ++i) {
    const auto u = static_cast<std::size_t>(i);
    LineDiagnostics x;
    x.leverage = d->leverage[u];
    // A NaN leaves the optional empty; factsof turns the empty optional back into a NaN for the
    // warnings.
    if (!std::isnan(d->rstudent[u])) x.rstudent = d->rstudent[u];
    x.outlier = cellrefine::outlier(*d, i);
    x.high_leverage = cellrefine::highleverage(*d, i);
    // Each outlier costs a complete refit without that line, so other lines are left with no
    // deletion at all.
    if (x.outlier) {
      cellrefine::Deletion del;
      cellrefine::deletionrefit(data, corrections, result, i, del);
      LineDeletion out;
      // Recorded even when the refit failed, so that a failed refit can be told from a line that
      // was never refitted.
      out.refined = del.refined;
      if (del.refined) {
        const cellrefine::UnitCell& c = del.cell;
        const cellrefine::CellErrors& e = del.cell_errors;
        const double values[7] = {c.a, c.b, c.c, c.alpha, c.beta, c.gamma, del.volume};
        const double esds[7] = {e.a, e.b, e.c, e.alpha, e.beta, e.gamma, e.volume};
        for (std::size_t j = 0; j < 7; ++j) {
          // Copying the full fit's entry first carries over the held flag and the tie; value and
          // esd are then replaced by those of the refit.
          out.cell[j] = o.cell[j];
          out.cell[j].value = values[j];
          out.cell[j].esd = o.cell[j].held ? 0.0 : esds[j];
          // The shift stays empty for a held parameter and where the refit gives a NaN.
          if (!o.cell[j].held && !std::isnan(del.shift_in_esd[j])) out.shift_in_esd[j] = del.shift_in_esd[j];
        }
      }
      x.deletion = out;
    }
    o.reflections[u].diagnostics = x;
  }

  CorrectionCurve& c = o.correction;
  // Known corrections take precedence over refined terms. With neither, the curve stays unset and
  // plotof draws no correction.
  if (corrections.applied) {
    c.known = corrections;
    c.radius = data.goniometer_radius;
  } else if (cellrefine::errorterms(result.selection) > 0) {
    const cellrefine::ErrorTermValues& t = result.terms;
    c.refined = true;
    c.A = t.A;
    c.B = t.B;
    c.C = t.C;
    // The flat-specimen shift of theta is L e cot(theta), L = lambda^2/4, taken off two-theta as
    // the others are: D = -e L 360/pi.
    if (result.selection.flat_specimen)
      c.D = -t.flat * data.wavelength * data.wavelength / 4.0 * 360.0 / cellrefine::pi();
  }

  // The list is complete before the loop appends to o.warnings. This has to come last, since
  // warnings are judged on the diagnostics stored above.
  for (Warning& w : warningsof(o)) o.warnings.push_back(std::move(w));
}

// Only reads the outcome, and flattens its optionals into plain numbers with NaN for "none". The
// covariance must hold M x M values for M parameter names.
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
  // With M = 4 parameters and one refined term, the flags are false, false, false, true.
  for (int j = 0; j < M; ++j) f.error_term.push_back(j >= M - terms);
  // Starting from NaN, a pair in which either variance is not positive keeps "no correlation"
  // instead of a made-up number.
  f.correlation.assign(static_cast<std::size_t>(M * M), nan);
  // Reads row by row, while the correlation is stored as j + M*k. For M = 3, j = 0, k = 2 it reads
  // element 2 and fills element 6; a covariance is symmetric, so both layouts hold the same
  // matrix.
  auto cov = [&](int j, int k) { return o.covariance[static_cast<std::size_t>(j * M + k)]; };
  for (int j = 0; j < M; ++j)
    for (int k = 0; k < M; ++k) {
      const double cjj = cov(j, j), ckk = cov(k, k);
      // The square roots apart: their product can neither underflow nor overflow.
      if (std::isgreater(cjj, 0.0) && std::isgreater(ckk, 0.0))
        f.correlation[static_cast<std::size_t>(j + M * k)] =
            j == k ? 1.0 : cov(j, k) / std::sqrt(cjj) / std::sqrt(ckk);
    }
  f.zero_shift = termfacts(o.zero_shift);
  f.displacement = termfacts(o.displacement);
  f.absorption = termfacts(o.transparency);
  // The record keeps the flat-specimen coefficient only when it is 0 or more; otherwise a
  // divergence was refined, and any negative value says so.
  f.flat_specimen = {o.flat_specimen.refined, false,
                     o.flat_coefficient ? (*o.flat_coefficient)[0] : -1.0, 0.0};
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
      // A failed refit gives the warnings no cell to compare.
      if (d.deletion && d.deletion->refined) {
        l.deletion_refined = true;
        // Stops before index 6: the volume is left out of these facts, though the JSON carries it.
        for (std::size_t j = 0; j < 6; ++j) {
          const CellValue& c = d.deletion->cell[j];
          // A held parameter has no shift of its own to report.
          if (o.cell[j].held) continue;
          l.deletion.push_back({cell_names[j], quoted(c.value, c.esd) + cellunit(j),
                                d.deletion->shift_in_esd[j] ? *d.deletion->shift_in_esd[j] : nan});
        }
      }
    }
    f.reflections.push_back(std::move(l));
  }
  f.unstable = o.unstable;
  // Converged means that not a single non-convergence was counted.
  f.converged = o.nonconverged == 0;
  return f;
}

std::vector<Warning> warningsof(const DataSetOutcome& o) {
  std::vector<Warning> out;
  for (const WarningLine& w : warnings(factsof(o))) out.push_back({kindname(w.kind), w.message});
  return out;
}

// Builds the heading from the free cell values, the terms in use and the file's line count, then
// one point for each reflection, then the correction as a function of two-theta in degrees.
PlotData plotof(const DataSetOutcome& o) {
  PlotData p;
  p.title = o.title;
  std::string cell;
  for (std::size_t j = 0; j < 7; ++j) {
    const CellValue& c = o.cell[j];
    if (c.held) continue;
    if (!cell.empty()) cell += ", ";
    cell += std::string(j == 6 ? "V" : cell_names[j]) + " = " + quoted(c.value, c.esd) + plotunit(j);
  }
  p.heading.push_back(cell);
  std::vector<std::string> terms;
  // A known term is shown with four decimals and marked; a refined one is quoted with its esd.
  auto term = [&terms](const char* name, const TermValue& t, const char* unit) {
    if (!t.refined && !t.known) return;
    terms.push_back(std::string(name) + " " +
                    (t.refined ? quoted(t.value, t.esd) : fixeddecimals(t.value, 4)) + unit +
                    (t.refined ? "" : " (known)"));
  };
  term("zero shift", o.zero_shift, "\u00b0");
  term("displacement", o.displacement, " mm");
  term("\u03bc", o.transparency, " /mm");
  // A flat-specimen coefficient of 0 or more has no divergence: the bare coefficient then.
  if (o.flat_coefficient) {
    term("flat-specimen coefficient", o.flat_specimen, " /\u00c5\u00b2");
  } else {
    term("divergence", o.flat_specimen, "\u00b0");
  }
  // Keeps the heading from losing its term line when nothing but the cell was refined.
  if (terms.empty()) terms.push_back("cell alone");
  // At most two terms a line: a heading line stays inside 800 px.
  for (std::size_t i = 0; i < terms.size(); i += 2)
    p.heading.push_back(terms[i] + (i + 1 < terms.size() ? ", " + terms[i + 1] : ""));
  p.heading.push_back(o.file + ": " + std::to_string(o.lines) + " lines, " +
                      std::to_string(o.freedom) +
                      (o.freedom == 1 ? " degree of freedom" : " degrees of freedom"));

  for (const LineValue& r : o.reflections) {
    PlotPoint pt;
    pt.two_theta = r.two_theta_obs;
    pt.difference = r.two_theta_corrected - r.two_theta_calc;
    if (std::isnan(r.two_theta_corrected) || std::isnan(r.two_theta_calc)) pt.difference = nan;
    if (r.diagnostics) {
      if (r.diagnostics->outlier) {
        // A line that is both an outlier and of high leverage is drawn as an outlier.
        pt.kind = MarkKind::outlier;
      } else if (r.diagnostics->high_leverage) {
        pt.kind = MarkKind::leverage;
      }
    }
    pt.label = indices(r);
    p.points.push_back(std::move(pt));
  }

  const CorrectionCurve& c = o.correction;
  if (c.known.applied) {
    const cellrefine::CorrectionSettings s = c.known;
    const double radius = c.radius;
    // Captures copies, so the function stays valid after the outcome is gone. Theta is in radians,
    // and 360/pi turns a shift of it into degrees two-theta: 0.001 rad becomes about 0.115
    // degrees.
    p.correction = [s, radius](double two_theta) {
      const double theta = two_theta * cellrefine::pi() / 360.0;
      return (cellrefine::thetacorr(theta, s, radius) - theta) * 360.0 / cellrefine::pi();
    };
  } else if (c.refined) {
    p.correction = [c](double two_theta) {
      const double theta = two_theta * cellrefine::pi() / 360.0;
      // At two-theta 60, theta is 30 degrees and both factors are 0.866, so the sum is A + 0.866 B
      // + 0.866 C.
      double v = c.A + c.B * std::cos(theta) + c.C * std::sin(2.0 * theta);
      // The cotangent has no finite value at theta 0, so the curve has a gap there. Testing D
      // first keeps that gap out of curves without a flat-specimen part.
      if (c.D != 0.0) v += theta > 0.0 ? c.D / std::tan(theta) : nan;
      return v;
    };
  }
  return p;
}

// Writes into an object the caller has already begun. The deletion takes one of three forms: null,
// an object with refined false alone, or one that also has the cell and its shifts.
void jsonlinediagnostics(JsonWriter& w, const LineDiagnostics& d) {
  w.key("high_leverage");
  w.boolean(d.high_leverage);
  w.key("deletion");
  if (!d.deletion) {
    w.null();
    return;
  }
  w.beginobject();
  w.key("refined");
  w.boolean(d.deletion->refined);
  if (d.deletion->refined) {
    w.key("cell");
    cellobject(w, d.deletion->cell, false);
    w.key("shift_in_esd");
    w.beginobject();
    for (std::size_t j = 0; j < 7; ++j) {
      w.key(cell_names[j]);
      optionalnumber(w, d.deletion->shift_in_esd[j]);
    }
    w.endobject();
  }
  w.endobject();
}

// stem drops the directory and the last extension only, so data/quartz.dat gives quartz.svg and
// a.b.dat gives a.b.svg.
std::string plotpath(const std::string& dir, const std::string& file) {
  return (std::filesystem::path(dir) / std::filesystem::path(file).stem()).string() + ".svg";
}

// Must build names by the same stem rule as plotpath. x/quartz.dat and y/quartz.txt clash, and the
// first repeated name in list order is reported; insert tells by its second member whether the
// name was new.
std::optional<std::string> plotclash(const std::vector<std::string>& datasets) {
  std::set<std::string> seen;
  for (const std::string& f : datasets) {
    const std::string name = std::filesystem::path(f).stem().string() + ".svg";
    if (!seen.insert(name).second) return "two data sets would both be plotted as " + name;
  }
  return std::nullopt;
}

}  // namespace cli
