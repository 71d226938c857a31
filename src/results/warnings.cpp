// The warnings of a refined result: each rule below names a result that should not be quoted as
// it stands, and the line says why, in the reader's terms.
#include "results/warnings.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "cellrefine/diagnostics.h"
#include "results/quoting.h"

namespace results {

namespace {

// Stands for a number that is not there: correlation returns it for an unusable variance, and the
// outlier text prints it when a statistic or its bound is absent.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A refined value as value(esd), a known one with four significant digits.
std::string quotedterm(const TermValue& t) {
  // A refined value whose esd is zero, negative, NaN or infinite falls through to the plain form,
  // so no meaningless bracket is printed.
  if (t.refined && std::isgreater(t.esd, 0.0) && std::isfinite(t.esd))
    return valueesd(t.value, t.esd);
  return shortnumber(t.value, 4);
}

// The sign is read from the formatted text, so it agrees with the digits shown: 1.26 with one
// decimal becomes +1.3.
std::string signedfixed(double v, int decimals) {
  std::string s = fixed(v, decimals);
  return s[0] == '-' ? s : "+" + s;
}

// Shared opening of the outlier and leverage messages; it gives the observed angle, not a
// corrected one.
std::string line(const LineValue& r) {
  return "line " + integer(r.h) + " " + integer(r.k) + " " + integer(r.l) + " at two-theta " +
         fixed(r.two_theta_obs, 4) + " deg";
}

// On the console as the result block writes them.
const char* cellunit(std::size_t j) { return j < 3 ? " A" : j < 6 ? " deg" : " A^3"; }

// rho(j, k) from the covariance (row by row); NaN where a variance is not positive.
double correlation(const DataSetOutcome& o, int j, int k) {
  // The flat covariance has m values to a row: with three parameters, cov(1, 2) is element 1 * 3 +
  // 2 = 5.
  const auto m = static_cast<int>(o.parameters.size());
  auto cov = [&](int a, int b) { return o.covariance[static_cast<std::size_t>(a * m + b)]; };
  const double cjj = cov(j, j), ckk = cov(k, k);
  // isgreater is false for NaN too, so a NaN variance is caught here along with zero and negative
  // ones, before any square root is taken.
  if (!std::isgreater(cjj, 0.0) || !std::isgreater(ckk, 0.0)) return nan;
  // The square roots apart: their product can neither underflow nor overflow.
  return cov(j, k) / std::sqrt(cjj) / std::sqrt(ckk);
}

// Averaged mode: the esds quoted are those of the subset holding zero shift and displacement both,
// as the lines hardly tell one of them from both (cellrefine::AveragedResult::pair).
std::optional<std::string> pairwarning(const DataSetOutcome& o) {
  // Returns nothing when the outcome is not averaged or pair is negative; the caller then adds no
  // warning.
  if (!o.averaged || o.averaged->pair < 0) return std::nullopt;
  const AveragedOutcome& a = *o.averaged;
  const auto both = static_cast<std::size_t>(a.pair);
  const auto top = static_cast<std::size_t>(a.top);
  const auto j = static_cast<std::size_t>(a.pair_parameter);
  // The indices are checked before they are used. A negative top or pair_parameter has become a
  // huge unsigned number by now and fails the same test. The limit of 6 admits the cell edges and
  // angles but not the volume.
  if (both >= a.subsets.size() || top >= a.subsets.size() || j >= 6 || !a.subsets[both].cell)
    return std::nullopt;
  // terms[0] tells whether the top subset refines the zero shift. If not, the message takes the
  // displacement as the term refined and the zero shift as the one left out.
  const bool zero = a.subsets[top].terms[0];
  const CellValue& c = (*a.subsets[both].cell)[j];
  return std::string("the average refines the ") + (zero ? "zero shift" : "displacement") +
         " without the " + (zero ? "displacement" : "zero shift") +
         ", and these lines hardly tell one from both: with both refined, " + cell_names[j] +
         " = " + quoted(c.value, c.esd) + cellunit(j) + ", an esd " + fixed(a.pair_ratio, 1) +
         " times the average's; the esds quoted are that subset's, which allow for both errors "
         "(an internal standard that fixes the zero shift would narrow them)";
}

}  // namespace

// Scripts match on these strings, so a changed spelling breaks them; a new kind needs its own case
// here.
const char* kindname(WarningKind kind) {
  switch (kind) {
    case WarningKind::undetermined:
      return "undetermined";
    case WarningKind::correlation:
      return "correlation";
    case WarningKind::few_degrees_of_freedom:
      return "few_degrees_of_freedom";
    case WarningKind::negative_absorption:
      return "negative_absorption";
    case WarningKind::large_zero_shift:
      return "large_zero_shift";
    case WarningKind::large_displacement:
      return "large_displacement";
    case WarningKind::no_divergence:
      return "no_divergence";
    case WarningKind::outlier:
      return "outlier";
    case WarningKind::leverage:
      return "leverage";
    case WarningKind::unstable:
      return "unstable";
    case WarningKind::no_convergence:
      return "no_convergence";
    case WarningKind::line_list:
      return "line_list";
    case WarningKind::misfit:
      return "misfit";
    case WarningKind::sigma_scale:
      return "sigma_scale";
    case WarningKind::scatter_trend:
      return "scatter_trend";
    case WarningKind::zero_and_displacement:
      return "zero_and_displacement";
  }
  return "";
}

// The rules run one after another and none stops a later one, so one outcome can carry several
// warnings. The order of the blocks is the order of the result, and an empty vector means that no
// rule applied.
std::vector<Warning> warnings(const DataSetOutcome& o) {
  std::vector<Warning> out;
  auto add = [&out](WarningKind kind, std::string message) {
    out.push_back({kind, std::move(message)});
  };

  // The cell's free parameters and the terms the lines leave undetermined, in one warning.
  std::vector<std::string> loose;
  // Index 6 is the volume, after the six cell parameters. A held parameter that is equal to
  // another is skipped, since naming the one it follows is enough.
  for (std::size_t i = 0; i < 7; ++i)
    if (o.cell[i].undetermined && !(o.cell[i].held && !o.cell[i].equal_to.empty()))
      loose.push_back(i == 6 ? "the volume" : cell_names[i]);
  // Pointers into the outcome paired with the words for each term, so that one loop can test all
  // four.
  const std::pair<const TermValue*, const char*> term_names[] = {
      {&o.zero_shift, "the zero shift"},
      {&o.displacement, "the displacement"},
      {&o.transparency, "the transparency"},
      {&o.flat_specimen, "the flat-specimen term"}};
  // Taken before the terms are appended, so the cure can be chosen later: equal to the final size
  // means only cell values are loose, 0 means only terms. With a, c and the zero shift loose it is
  // 2 of 3, and the combined advice is given.
  const std::size_t cell_loose = loose.size();
  for (const auto& [t, name] : term_names)
    if (t->undetermined) loose.push_back(name);
  if (!loose.empty()) {
    std::string names;
    // Joins the names as a reader would: three entries give "a, c and the zero shift". Testing i
    // == 0 first keeps a single name free of any separator.
    for (std::size_t i = 0; i < loose.size(); ++i)
      names += (i == 0 ? "" : i + 1 == loose.size() ? " and " : ", ") + loose[i];
    const char* them = loose.size() == 1 ? "it" : "them";
    // The cell wants lines of other indices; the terms lines over a wider range, or fewer terms.
    const std::string cure =
        cell_loose == loose.size() ? "lines of other indices"
        : cell_loose == 0
            ? "lines over a wider range of angles, or fewer error terms,"
            : "lines of other indices over a wider range of angles, or fewer error terms,";
    add(WarningKind::undetermined, "the lines do not determine " + names +
                                       ": no value or esd is a result for " + them + "; " + cure +
                                       " would fix " + them);
  }

  const int M = static_cast<int>(o.parameters.size());
  // The error terms follow the cell terms in the fit.
  const int terms = o.zero_shift.refined + o.displacement.refined + o.transparency.refined +
                    o.flat_specimen.refined;
  // With M = 4 and two refined terms, indices 2 and 3 are error terms. The test depends on the
  // parameter order of the fit and must change with it.
  const auto error_term = [&](int j) { return j >= M - terms; };
  for (int j = 0; j < M; ++j)
    for (int k = j + 1; k < M; ++k) {
      // Two cell parameters may be strongly correlated without a warning; at least one of the pair
      // has to be an error term.
      if (!error_term(j) && !error_term(k)) continue;
      const double rho = correlation(o, j, k);
      // The size of rho counts, not its sign: -0.97 warns, while exactly 0.95 does not. A NaN from
      // an unusable variance is passed over.
      if (std::isnan(rho) || !(std::fabs(rho) > correlation_limit)) continue;
      const auto uj = static_cast<std::size_t>(j), uk = static_cast<std::size_t>(k);
      add(WarningKind::correlation,
          o.parameters[uj] + " and " + o.parameters[uk] +
              " are correlated, rho = " + fixed(rho, 4) +
              ": their values are not separately determined; do not quote either alone");
    }

  // Four degrees of freedom warn and five do not; zero or fewer warn as well.
  if (o.freedom < few_freedom)
    add(WarningKind::few_degrees_of_freedom,
        integer(o.freedom) + (o.freedom == 1 ? " degree" : " degrees") + " of freedom (" +
            integer(o.lines) + " lines, " + integer(M) +
            " parameters): the esds rest on almost no scatter and the choice of terms on little "
            "evidence");

  // Only a refined coefficient is judged, so a negative one entered as a known correction raises
  // nothing here.
  const TermValue& mu = o.transparency;
  // The value of an undetermined term is no result: nothing to judge it by.
  if (mu.refined && !mu.undetermined && std::isless(mu.value, 0.0))
    add(WarningKind::negative_absorption,
        "refined absorption coefficient " + quotedterm(mu) +
            " 1/mm: a negative absorption coefficient is not physical; the transparency term "
            "stands in for another error");

  // Known shifts are judged as well as refined ones, in either direction, and exactly 1 deg
  // passes. The message spells out the limit, so a change to zero_shift_limit needs the text
  // changed too.
  const TermValue& zero = o.zero_shift;
  if ((zero.refined || zero.known) && !zero.undetermined &&
      std::isgreater(std::fabs(zero.value), zero_shift_limit))
    add(WarningKind::large_zero_shift,
        std::string(zero.refined ? "refined" : "known") + " zero shift " + quotedterm(zero) +
            " deg two-theta, beyond 1 deg: larger than a diffractometer normally shows; suspect "
            "the indexing or the terms");

  // Same rule as for the zero shift, in mm; here too the limit is written into the message.
  const TermValue& ssd = o.displacement;
  if ((ssd.refined || ssd.known) && !ssd.undetermined &&
      std::isgreater(std::fabs(ssd.value), displacement_limit))
    add(WarningKind::large_displacement, std::string(ssd.refined ? "refined" : "known") +
                                             " specimen displacement " + quotedterm(ssd) +
                                             " mm, beyond 1 mm: larger than a diffractometer "
                                             "normally shows; suspect the indexing or the terms");

  // The record keeps the flat-specimen coefficient only when it is 0 or more; otherwise a
  // divergence was refined.
  if (o.flat_specimen.refined && !o.flat_specimen.undetermined && o.flat_coefficient &&
      !std::isless((*o.flat_coefficient)[0], 0.0))
    add(WarningKind::no_divergence,
        "refined flat-specimen coefficient is 0 or more: no divergence error in the data; the term "
        "stands in for another error");

  for (const LineValue& r : o.reflections) {
    if (!r.diagnostics || !r.diagnostics->outlier) continue;
    const LineDiagnostics& d = *r.diagnostics;
    // rstudent and the bound are optional; a missing one is printed as NaN instead of being
    // dereferenced.
    std::string m = line(r) + ": t = " + fixed(d.rstudent ? *d.rstudent : nan, 2) + ", beyond " +
                    fixed(o.outlier_bound ? *o.outlier_bound : nan, 2) + " (5 % over the " +
                    integer(o.lines) + " lines): perhaps mis-indexed, or a different phase; ";
    // A deletion that was not recorded and one whose refinement failed read the same to the user,
    // and neither has a cell to quote.
    if (!d.deletion || !d.deletion->refined) {
      m += "the cell cannot be refined without it";
    } else {
      m += "without it";
      bool first = true;
      // The refined cell parameters only: a and c of a tetragonal cell, not b = a or the angles.
      for (std::size_t j = 0; j < 6; ++j) {
        if (o.cell[j].held) continue;
        const CellValue& c = d.deletion->cell[j];
        m += first ? " " : ", ";
        first = false;
        m += std::string(cell_names[j]) + " = " + quoted(c.value, c.esd) + cellunit(j);
        // The shift is optional for each parameter; when it is absent or NaN the value stands
        // without a bracket.
        const std::optional<double>& shift = d.deletion->shift_in_esd[j];
        if (shift && !std::isnan(*shift)) m += " (" + signedfixed(*shift, 1) + " esd)";
      }
    }
    add(WarningKind::outlier, m);
  }

  for (const LineValue& r : o.reflections) {
    if (!r.diagnostics || !r.diagnostics->high_leverage) continue;
    const LineDiagnostics& d = *r.diagnostics;
    std::string m = line(r) + ": leverage " + fixed(d.leverage, 3);
    // The shift is quoted only if there is one and the leverage is not above unit_leverage_limit;
    // otherwise the message says that the line alone fixes a parameter.
    if (d.leverage_shift && !(d.leverage > cellrefine::unit_leverage_limit)) {
      m += "; without it the cell moves by " + fixed(*d.leverage_shift, 1) +
           " esd: the cell rests on this line; an error in it would not show in its residual";
    } else {
      m += ", close to 1: the line alone fixes a parameter, and an error in it would not show in "
           "its residual";
    }
    add(WarningKind::leverage, m);
  }

  if (o.misfit && o.misfit->misfit) {
    const MisfitFacts& f = *o.misfit;
    std::string m = "rms " + shortnumber(f.rms, 3) + " deg two-theta against " +
                    shortnumber(f.rms_cell, 3) + " with the cell alone";
    // The sum is tested first so that 0 above and 0 below is not reported as every line on one
    // side; 7 and 0 is.
    if (f.above + f.below > 0 && (f.above == 0 || f.below == 0)) {
      m += ", every line on one side";
    } else {
      m += ", " + integer(f.above) + " lines above and " + integer(f.below) + " below";
    }
    add(WarningKind::misfit, m + ": the refined error terms carry the corrected lines away from "
                                 "the cell; quote the cell alone (--terms none) or the average");
  }

  if (o.sigma_chisq_per_freedom && (*o.sigma_chisq_per_freedom > sigma_scale_limit ||
                                    *o.sigma_chisq_per_freedom < 1.0 / sigma_scale_limit)) {
    // Chi-square goes with the inverse square of sigma, so the factor is a square root: x = 9
    // means sigma too small by about 3, x = 0.04 too large by about 5.
    const double x = *o.sigma_chisq_per_freedom;
    add(WarningKind::sigma_scale,
        "chi-square/nu = " + shortnumber(x, 3) + " with the lines' own sigma: they are " +
            (x > 1 ? "too small" : "too large") + " by a factor of about " +
            shortnumber(x > 1 ? std::sqrt(x) : 1 / std::sqrt(x), 2) +
            "; the esds follow the observed scatter, not the sigma");
  }

  // A small p means the trend is unlikely to be chance. The advice depends on the weighting: lines
  // already weighted by sigma are not told to use it.
  if (o.scatter_trend && *o.scatter_trend < cellrefine::scatter_trend_level) {
    add(WarningKind::scatter_trend,
        std::string("the scatter of the lines changes with angle (p = ") +
            shortnumber(*o.scatter_trend, 2) + "): " +
            (o.weighted ? "their sigma do not follow it; the esds may be off"
                        : "lines weighted alike give the esds of an average scatter; weight them "
                          "by sigma(2theta) (--sigma)"));
  }

  // The condition holds only when pairwarning returned a message, so *m is never read from an
  // empty optional.
  if (const std::optional<std::string> m = pairwarning(o))
    add(WarningKind::zero_and_displacement, *m);

  if (o.unstable)
    add(WarningKind::unstable,
        "the stability test of the automatic mode failed: no error term is refined, and the cell "
        "may carry a systematic error");
  // One warning however large the count is; the values stay in the outcome and are only marked as
  // doubtful.
  if (o.nonconverged != 0)
    add(WarningKind::no_convergence,
        "the singular value decomposition did not converge: the refined values may be wrong");
  return out;
}

}  // namespace results
