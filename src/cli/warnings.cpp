// The warnings of a refined result: each rule below names a result that should not be quoted as
// it stands, and the line says why, in the reader's terms.
#include "cli/warnings.h"

#include <charconv>
#include <cmath>

#include "cli/console_block.h"
#include "cli/esd_notation.h"
#include "textio/charconv.h"

namespace cli {

namespace {

// Digits by to_chars: the locale's decimal comma never reaches a warning.
std::string fixed(double v, int decimals) {
  char buf[64];
  const auto res = textio::tochars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  std::string s(buf, res.ptr);
  // At two decimals -0.004 becomes "-0.00", which holds only the characters searched for and loses
  // its sign; "-0.01" holds a 1 and keeps it.
  if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-') s.erase(0, 1);  // -0.00
  return s;
}

// A refined value as value(esd), a known one with four significant digits.
std::string quoted(const TermFacts& t) {
  // An esd that is 0, infinite or NaN cannot be put in parentheses, so the value is then quoted
  // like a known one. std::isgreater is simply false for NaN.
  if (t.refined && std::isgreater(t.esd, 0.0) && std::isfinite(t.esd)) return valueesd(t.value, t.esd);
  return shortnumber(t.value, 4);
}

// Because fixed drops the sign of a rounded zero, -0.04 at one decimal comes out as "+0.0".
std::string signedfixed(double v, int decimals) {
  std::string s = fixed(v, decimals);
  return s[0] == '-' ? s : "+" + s;
}

std::string indices(const LineFacts& r) {
  return std::to_string(r.h) + " " + std::to_string(r.k) + " " + std::to_string(r.l);
}

std::string line(const LineFacts& r) {
  return "line " + indices(r) + " at two-theta " + fixed(r.two_theta, 4) + " deg";
}

}  // namespace

// A new kind needs its case here, or it falls through to an empty name.
const char* kindname(WarningKind kind) {
  switch (kind) {
    case WarningKind::correlation: return "correlation";
    case WarningKind::few_degrees_of_freedom: return "few_degrees_of_freedom";
    case WarningKind::negative_absorption: return "negative_absorption";
    case WarningKind::large_zero_shift: return "large_zero_shift";
    case WarningKind::large_displacement: return "large_displacement";
    case WarningKind::no_divergence: return "no_divergence";
    case WarningKind::outlier: return "outlier";
    case WarningKind::leverage: return "leverage";
    case WarningKind::unstable: return "unstable";
    case WarningKind::no_convergence: return "no_convergence";
  }
  return "";
}

// The rules run in the order of the enumeration, which is the promised order of the result, so a
// new rule belongs at its kind's place. Whether a line is an outlier or has high leverage was
// decided by the caller; the other limits are applied here.
std::vector<WarningLine> warnings(const ResultFacts& f) {
  std::vector<WarningLine> out;
  auto add = [&out](WarningKind kind, std::string message) {
    out.push_back({kind, std::move(message)});
  };

  const int M = static_cast<int>(f.parameters.size());
  // k starts above j, so each pair is met once and the diagonal, always 1, is left out.
  for (int j = 0; j < M; ++j)
    for (int k = j + 1; k < M; ++k) {
      const auto uj = static_cast<std::size_t>(j), uk = static_cast<std::size_t>(k);
      // Cell terms may be correlated among themselves without a warning; at least one of the pair
      // must be an error term.
      if (!f.error_term[uj] && !f.error_term[uk]) continue;
      // Stored column by column: with M = 3, the pair (0, 2) is at 0 + 3 * 2 = 6.
      const double rho = f.correlation[uj + static_cast<std::size_t>(M) * uk];
      // The sign does not matter, and the limit itself passes: 0.95 gives no warning, -0.96 does.
      if (std::isnan(rho) || !(std::fabs(rho) > correlation_limit)) continue;
      add(WarningKind::correlation,
          f.parameters[uj] + " and " + f.parameters[uk] + " are correlated, rho = " +
              fixed(rho, 4) + ": their values are not separately determined; do not quote either alone");
    }

  // Four degrees of freedom warn, five do not.
  if (f.freedom < few_freedom)
    add(WarningKind::few_degrees_of_freedom,
        std::to_string(f.freedom) + (f.freedom == 1 ? " degree" : " degrees") + " of freedom (" +
            std::to_string(f.lines) + " lines, " + std::to_string(f.params) +
            " parameters): the esds rest on almost no scatter and the choice of terms on little evidence");

  const TermFacts& mu = f.absorption;
  // Only a fitted value is judged; a known coefficient is the user's own.
  if (mu.refined && std::isless(mu.value, 0.0))
    add(WarningKind::negative_absorption,
        "refined absorption coefficient " + quoted(mu) +
            " 1/mm: a negative absorption coefficient is not physical; the transparency term stands in for another error");

  const TermFacts& zero = f.zero_shift;
  // A known shift is judged like a refined one, by its size: -1.2 warns, exactly 1 does not.
  if ((zero.refined || zero.known) && std::isgreater(std::fabs(zero.value), zero_shift_limit))
    add(WarningKind::large_zero_shift,
        std::string(zero.refined ? "refined" : "known") + " zero shift " + quoted(zero) +
            " deg two-theta, beyond 1 deg: larger than a diffractometer normally shows; suspect the indexing or the terms");

  const TermFacts& ssd = f.displacement;
  if ((ssd.refined || ssd.known) && std::isgreater(std::fabs(ssd.value), displacement_limit))
    add(WarningKind::large_displacement,
        std::string(ssd.refined ? "refined" : "known") + " specimen displacement " + quoted(ssd) +
            " mm, beyond 1 mm: larger than a diffractometer normally shows; suspect the indexing or the terms");

  const TermFacts& flat = f.flat_specimen;
  // Only a negative coefficient gives a divergence, so 0 warns too.
  if (flat.refined && !std::isless(flat.value, 0.0))
    add(WarningKind::no_divergence,
        "refined flat-specimen coefficient is 0 or more: no divergence error in the data; the term stands in for another error");

  for (const LineFacts& r : f.reflections) {
    if (!r.outlier) continue;
    std::string m = line(r) + ": t = " + fixed(r.rstudent, 2) +
                    ", beyond 3: perhaps mis-indexed, or a different phase; ";
    // Without a refit there are no shifts to list, and the message says so instead.
    if (!r.deletion_refined) {
      m += "the cell cannot be refined without it";
    } else {
      m += "without it";
      bool first = true;
      for (const DeletionShift& d : r.deletion) {
        // A space follows "without it" and commas part the later entries, as in "without it a = X
        // (+1.2 esd), c = Y".
        m += first ? " " : ", ";
        first = false;
        m += d.name + " = " + d.value;
        // An undefined shift is left out, and the refitted value still stands.
        if (!std::isnan(d.shift_in_esd)) m += " (" + signedfixed(d.shift_in_esd, 1) + " esd)";
      }
    }
    add(WarningKind::outlier, m);
  }

  for (const LineFacts& r : f.reflections) {
    if (!r.high_leverage) continue;
    add(WarningKind::leverage,
        line(r) + ": leverage " + fixed(r.leverage, 3) + ", above 2M/N = " +
            fixed(2.0 * f.params / f.lines, 3) + ": the fit leans on this line; an error in it moves the cell");
  }

  if (f.unstable)
    add(WarningKind::unstable,
        "the stability test of the automatic mode failed: no error term is refined, and the cell may carry a systematic error");
  if (!f.converged)
    add(WarningKind::no_convergence,
        "the singular value decomposition did not converge: the refined values may be wrong");
  return out;
}

}  // namespace cli
