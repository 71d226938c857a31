// Fixed-width labels, one quantity a line, so that the block reads down and greps well.
#include "writers/console.h"

#include <cmath>

#include "results/quoting.h"

namespace writers {
namespace {

using namespace results;

// The console lists the admissible subsets of at least this weight.
constexpr double shown_weight = 0.001;

// Runs parallel to o.cell: three lengths, three angles, then the volume. Each unit carries its own
// leading blank, so it can be appended straight to the quoted value.
constexpr const char* cell_units[7] = {" A", " A", " A", " deg", " deg", " deg", " A^3"};

// The name padded to 14 characters behind two blanks, so that values line up from the 17th
// character: "file" gets ten blanks. A name of 14 characters or more still gets one blank, which
// keeps it apart from its value.
std::string label(std::string_view name) {
  std::string l = "  ";
  l += name;
  l.append(name.size() < 14 ? 14 - name.size() : 1, ' ');
  return l;
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a mode is added. The empty text is left for a value outside the enumerators.
const char* modename(OutcomeMode m) {
  switch (m) {
    case OutcomeMode::automatic:
      return "automatic";
    case OutcomeMode::user_defined:
      return "user-defined";
    case OutcomeMode::known:
      return "known corrections, cell alone";
    case OutcomeMode::averaged:
      return "averaged over the error-term subsets";
  }
  return "";
}

// Text wider than the column is returned whole: the rest of the row moves right, but nothing is
// cut.
std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string rightaligned(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string blockhead(const DataSetOutcome& o) {
  std::string b = o.title + "\n";
  b += label("file") + o.file + "\n";
  for (const SeriesValue& v : o.series) b += label(v.name) + jsonnumber(v.value) + "\n";
  b += label("system") + o.system_name + " (" + integer(o.system_code) + ")" +
       (o.setting.empty() ? "" : ", " + o.setting) + "\n";
  // Only exactly 1 takes the singular, so a fit without spare lines reads "0 degrees of freedom".
  b += label("lines") + integer(o.lines) + ", " + integer(o.freedom) + " degree" +
       (o.freedom == 1 ? "" : "s") + " of freedom\n";
  for (const std::string& note : o.notes) b += "  note: " + note + "\n";
  return b;
}

// Says how the terms were chosen, which were refined and which lines were left out. Only the
// automatic mode lists F-test steps; the others end the mode line at once.
std::string blockmode(const DataSetOutcome& o) {
  std::string b = label("mode") + modename(o.mode);
  if (o.mode == OutcomeMode::automatic) {
    b +=
        ", F-test at " + shortnumber(o.level, 6) + " over zero shift, displacement, transparency\n";
    for (const FtestStep& s : o.ftest) {
      b += "    " + integer(s.terms) + (s.terms == 1 ? " term (" : " terms (") +
           termnames(s.selection) + "): ";
      // Has to stand before F is read: the continue skips the dereference of s.f, so a step marked
      // lowered must have its f set.
      if (!s.lowered) {
        b += "chi-square not lowered: refinement not stable, no term refined\n";
        continue;
      }
      // A chi-square of 0 with the terms (an exact fit) makes F infinite.
      b += std::isinf(*s.f) ? std::string("F infinite") : "F = " + shortnumber(*s.f, 4);
      // A missing probability and a negative one are treated alike: F is printed without a P.
      if (s.probability && *s.probability >= 0) {
        b += ", P = " + shortnumber(*s.probability, 4);
      } else {
        b += ", no degree of freedom left";
      }
      b += s.kept ? ": kept\n" : ": not significant\n";
    }
  } else {
    b += "\n";
  }
  std::string refined = "cell";
  const std::pair<const TermValue*, const char*> terms[] = {{&o.zero_shift, "zero shift"},
                                                            {&o.displacement, "displacement"},
                                                            {&o.transparency, "transparency"},
                                                            {&o.flat_specimen, "flat specimen"}};
  for (const auto& [t, name] : terms) {
    if (t->refined) refined += std::string(", ") + name;
  }
  // Still equal to the starting text means that the loop found no refined term.
  if (refined == "cell") refined = "cell alone";
  // Averaged: every subset was refined; the terms shown below are the top subset's.
  b += label(o.averaged ? "top subset" : "refined") + refined + "\n";
  const auto dropped = [&](const DroppedLine& r) {
    return integer(r.h) + " " + integer(r.k) + " " + integer(r.l) + " at " +
           fixed(r.two_theta_obs, 4) + " deg";
  };
  for (const DroppedLine& r : o.excluded) b += label("excluded") + dropped(r) + " (named)\n";
  for (const DroppedLine& r : o.rejected)
    b += label("rejected") + dropped(r) + ": t = " + fixed(r.rstudent, 2) + ", beyond " +
         fixed(r.bound, 2) + " (5 % over the lines)\n";
  // Tells a run that tested its lines and rejected none from a run without the test, which prints
  // nothing here.
  if (o.rejecting && o.rejected.empty())
    b += label("rejected") + "none: every line within the Bonferroni bound\n";
  if (o.weighted) {
    b += label("weights") + "sigma(2theta) of each line, at least " +
         shortnumber(o.sigma_floor, 4) + " deg";
    if (o.sigma_chisq_per_freedom)
      b += "; chi-square/nu " + shortnumber(*o.sigma_chisq_per_freedom, 3);
    b += "\n";
  }
  return b;
}

std::string blockresult(const DataSetOutcome& o) {
  std::string b;
  // Set once the exact fit has been mentioned, so that the remark stands only on the first cell
  // value that is neither undetermined nor held.
  bool exact_said = false;
  for (int i = 0; i < 7; ++i) {
    const CellValue& v = o.cell[static_cast<std::size_t>(i)];
    // Tested before held, so a value that is both reads as undetermined and is not quoted.
    if (v.undetermined) {
      // No value, no unit, no esd in brackets: nothing on the line reads as a result.
      b += label(cell_names[i]) + "undetermined" +
           (v.equal_to.empty() ? std::string(": no line fixes it") : ", as " + v.equal_to) + "\n";
      continue;
    }
    b += label(cell_names[i]) + cellquote(o, i) + cell_units[i];
    if (v.held) {
      // A held value names the one it follows: with equal_to "a", b ends in "(= a)"; with equal_to
      // empty it ends in "(fixed)".
      b += v.equal_to.empty() ? " (fixed)" : " (= " + v.equal_to + ")";
    } else if (o.exact_fit && !exact_said) {
      b += " (exact fit)";
      exact_said = true;
    }
    b += "\n";
  }
  // Appends one error term, or nothing when it was neither refined nor known. The text in what
  // follows directly after "known" or "refined", so it needs its own leading blank.
  const auto term = [&](const TermValue& t, const char* name, int decimals, const char* what) {
    if (!t.refined && !t.known) return;
    if (t.undetermined) {
      b += label(name) + "undetermined: no line fixes it\n";
      return;
    }
    b += label(name) + termquote(t, decimals) + " " + t.unit + " (" +
         (t.known ? "known" : "refined") + what + ")\n";
  };
  term(o.zero_shift, "zero shift", 4, "");
  term(o.displacement, "displacement", 4, "");
  term(o.transparency, "absorption", 2, " transparency");
  if (o.transparency.known) {
    b += label("thickness") + jsonnumber(o.known_thickness) + " mm (known)\n";
  }
  // A set coefficient takes the place of the divergence line, whatever flat_specimen holds.
  if (o.flat_coefficient) {
    b += label("flat specimen") + coefficientquote(*o.flat_coefficient) +
         " 1/A^2 (refined coefficient of 0 or more: no divergence)\n";
  } else {
    term(o.flat_specimen, "divergence", 4, o.flat_specimen.known ? " slit" : " flat specimen");
  }
  b += label("rms") + shortnumber(o.rms_two_theta, 3) +
       " deg two-theta (corrected minus calculated)\n";
  return b;
}

std::string blockwarnings(const DataSetOutcome& o) {
  std::string b;
  for (const Warning& w : o.warnings) b += "  warning: " + w.message + "\n";
  return b;
}

// Sorts each subset into one of three groups: listed, admitted but too light, or not admitted. The
// last two are only counted. Empty text for a data set that was not averaged.
std::string blockaveraged(const DataSetOutcome& o) {
  if (!o.averaged) return "";
  const AveragedOutcome& a = *o.averaged;
  std::string b = "  averaged over the subsets of error terms, AICc weights:\n";
  b += "    " + padded("terms", 54) + rightaligned("chi-square", 12) + rightaligned("AICc", 10) +
       rightaligned("weight", 8) + "\n";
  // Sixteen rows are too many to read: the admissible subsets that carry weight, in the order of
  // the fits, and how many others there are (the JSON lists them all).
  int admitted_light = 0, not_admitted = 0;
  for (const SubsetOutcome& s : a.subsets) {
    if (!s.admissible) {
      ++not_admitted;
      continue;
    }
    // Written as a negated comparison so that a weight that is not a number counts as light too; a
    // weight of exactly 0.001 is listed.
    if (!(s.weight >= shown_weight)) {
      ++admitted_light;
      continue;
    }
    b += "    " + padded(termnames(s.terms), 54) + rightaligned(shortnumber(s.chisq, 5), 12) +
         rightaligned(s.aicc ? fixeddecimals(*s.aicc, 2) : "undefined", 10) +
         rightaligned(fixeddecimals(s.weight, 3), 8) + "\n";
  }
  // With 16 subsets of which 5 are listed, 8 light and 3 not admitted, this reads "11 more: 8
  // admitted with weight below 0.001, 3 not admitted". Left out when every subset is listed.
  if (admitted_light + not_admitted > 0) {
    b += "    " + integer(admitted_light + not_admitted) + " more: " + integer(admitted_light) +
         " admitted with weight below 0.001, " + integer(not_admitted) + " not admitted\n";
  }
  b += "  importance    ";
  // The order must be that of a.importance, which is read with the same index.
  static constexpr const char* names[4] = {"zero shift", "displacement", "transparency",
                                           "flat specimen"};
  for (std::size_t t = 0; t < 4; ++t) {
    b += std::string(t ? ", " : "") + names[t] + " " + fixeddecimals(a.importance[t], 3);
  }
  b += "\n";
  // a.top is an index into a.subsets and must lie within it.
  const SubsetOutcome& top = a.subsets[static_cast<std::size_t>(a.top)];
  b += "  top weight    " + fixeddecimals(top.weight, 3) + " (" + termnames(top.terms) + ")";
  // The empty array is all false: a top subset without error terms gets no verdict, whatever
  // a.determined says.
  if (top.terms != std::array<bool, 4>{}) {
    b += a.determined ? ": determined" : ": indicated, not determined";
  }
  b += "; its error terms and lines are shown\n";
  return b;
}

}  // namespace

// Each part ends its own last line, so the parts join without separators, and those that return
// empty text leave no gap.
std::string consoleblock(const DataSetOutcome& o) {
  return blockhead(o) + blockmode(o) + blockresult(o) + blockaveraged(o) + blockwarnings(o) + "\n";
}

void writeconsole(std::ostream& out, const DataSetOutcome& outcome) {
  out << consoleblock(outcome);
}

}  // namespace writers
