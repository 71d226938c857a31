// Fixed-width labels, one quantity a line, so that the block reads down and greps well.
#include "cli/console_block.h"

#include <charconv>
#include <cmath>

#include "cli/averaged_output.h"
#include "cli/esd_notation.h"
#include "cli/json_writer.h"
#include "textio/charconv.h"

namespace cli {
namespace {

// The report's decimals: lengths 6, angles and volume 4.
constexpr int cell_decimals[7] = {6, 6, 6, 4, 4, 4, 4};
// Each unit starts with its own blank, because blockresult appends it straight after the quoted
// value. The order is that of cell_decimals: three lengths, three angles, the volume.
constexpr const char* cell_units[7] = {" A", " A", " A", " deg", " deg", " deg", " A^3"};

// Indents by two and pads the name to 14 columns, so values start in one column: "rms" gets 11
// blanks. A name of 14 characters or more still gets one blank and pushes its value to the right.
std::string label(std::string_view name) {
  std::string l = "  ";
  l += name;
  l.append(name.size() < 14 ? 14 - name.size() : 1, ' ');
  return l;
}

// A 64-bit number takes at most 20 characters with its sign, so the conversion fits the buffer and
// ec needs no check.
std::string integer(long long n) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  return std::string(buffer, end);
}

// A new mode needs a case here, or its "mode" line has an empty name.
const char* modename(OutcomeMode m) {
  switch (m) {
    case OutcomeMode::automatic: return "automatic";
    case OutcomeMode::user_defined: return "user-defined";
    case OutcomeMode::known: return "known corrections, cell alone";
    case OutcomeMode::averaged: return "averaged over the error-term subsets";
  }
  return "";
}

}  // namespace

// The word "undefined" stands in for a NaN or infinity, so callers can pass a value such as the
// rms without testing it first.
std::string shortnumber(double value, int digits) {
  if (!std::isfinite(value)) return "undefined";
  char buffer[48];
  const auto [end, ec] = textio::tochars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  return std::string(buffer, end);
}

// The index in the selection fixes the name, so the order of names must match the order of the
// flags: {true, false, true} gives "zero shift, transparency".
std::string termnames(const std::array<bool, 3>& s) {
  static constexpr const char* names[3] = {"zero shift", "displacement", "transparency"};
  std::string text;
  for (int i = 0; i < 3; ++i) {
    if (!s[static_cast<std::size_t>(i)]) continue;
    if (!text.empty()) text += ", ";
    text += names[i];
  }
  return text.empty() ? "none" : text;
}

// Ties are looked up only among earlier parameters (j < index), so the recursion ends. If a is
// quoted as 4.9134(2), a b tied to it reads 4.9134.
std::string cellquote(const DataSetOutcome& o, int index) {
  const CellValue& v = o.cell[static_cast<std::size_t>(index)];
  // A NaN or infinity would come out as digits of its text ("n.an0000"), or stop on an assert.
  if (!std::isfinite(v.value)) return "undefined";
  if (v.held) {
    // Tied: the digits of the parameter it equals, without esd. Fixed: 90 or 120 as it stands.
    for (int j = 0; j < index && !v.equal_to.empty(); ++j) {
      // When equal_to names no earlier parameter, the loop runs out and the value is written as a
      // fixed one.
      if (v.equal_to == cell_names[j]) {
        const std::string tied = cellquote(o, j);
        // Without a parenthesis find gives npos and substr keeps the whole text, so the plain
        // decimals of an exact fit pass through.
        return tied.substr(0, tied.find('('));
      }
    }
    return jsonnumber(v.value);
  }
  // Written as !(esd > 0) so that a NaN esd lands here too, along with 0 and negative values.
  if (!(v.esd > 0) || !std::isfinite(v.esd)) return fixeddecimals(v.value, cell_decimals[index]);
  return valueesd(v.value, v.esd);
}

// The order of the tests matters: a known value is quoted before its esd is looked at, and
// decimals counts only for a value that is not known and has no usable esd.
std::string termquote(const TermValue& t, int decimals) {
  if (!std::isfinite(t.value)) return "undefined";
  if (t.known) return jsonnumber(t.value);  // as typed
  if (t.esd > 0 && std::isfinite(t.esd)) return valueesd(t.value, t.esd);
  return fixeddecimals(t.value, decimals);
}

std::string coefficientquote(const std::array<double, 2>& coefficient) {
  const auto& [e, sd] = coefficient;
  return sd > 0 && std::isfinite(sd) ? valueesd(e, sd) : shortnumber(e, 6);
}

std::string blockhead(const DataSetOutcome& o) {
  std::string b = o.title + "\n";
  b += label("file") + o.file + "\n";
  b += label("system") + o.system_name + " (" + integer(o.system_code) + ")" +
       (o.setting.empty() ? "" : ", " + o.setting) + "\n";
  b += label("lines") + integer(o.lines) + ", " + integer(o.freedom) + " degree" +
       (o.freedom == 1 ? "" : "s") + " of freedom\n";
  return b;
}

// Only the automatic mode lists its F-test steps; the other modes end the line after their name.
// The last line names what was refined in every mode.
std::string blockmode(const DataSetOutcome& o) {
  std::string b = label("mode") + modename(o.mode);
  if (o.mode == OutcomeMode::automatic) {
    b += ", F-test at 0.9 over zero shift, displacement, transparency\n";
    for (const FtestStep& s : o.ftest) {
      b += "    " + integer(s.terms) + (s.terms == 1 ? " term (" : " terms (") + termnames(s.selection) + "): ";
      // Leaves the step before s.f is read. Below it is dereferenced without a test, so a step
      // marked lowered must carry an F.
      if (!s.lowered) {
        b += "chi-square not lowered: refinement not stable, no term refined\n";
        continue;
      }
      // A chi-square of 0 with the terms (an exact fit) makes F infinite.
      b += std::isinf(*s.f) ? std::string("F infinite") : "F = " + shortnumber(*s.f, 4);
      // An absent probability and a negative one mean the same here: no P is printed and the line
      // says that no freedom is left.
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
  // The text is still just "cell" when no term was refined; the longer wording then makes that
  // explicit.
  if (refined == "cell") refined = "cell alone";
  // Averaged: every subset was refined; the terms shown below are the top subset's.
  b += label(o.averaged ? "top subset" : "refined") + refined + "\n";
  return b;
}

// Writes the seven cell values, then the error terms that were refined or known, then the rms. The
// exact-fit remark goes once, on the first value that is not held.
std::string blockresult(const DataSetOutcome& o) {
  std::string b;
  bool exact_said = false;
  for (int i = 0; i < 7; ++i) {
    const CellValue& v = o.cell[static_cast<std::size_t>(i)];
    b += label(cell_names[i]) + cellquote(o, i) + cell_units[i];
    if (v.held) {
      b += v.equal_to.empty() ? " (fixed)" : " (= " + v.equal_to + ")";
    } else if (o.exact_fit && !exact_said) {
      b += " (exact fit)";
      exact_said = true;
    }
    b += "\n";
  }
  // A term that is neither refined nor known gets no line. The word in what follows "known" or
  // "refined" directly, so it must bring its own leading blank.
  const auto term = [&](const TermValue& t, const char* name, int decimals, const char* what) {
    if (!t.refined && !t.known) return;
    b += label(name) + termquote(t, decimals) + " " + t.unit + " (" +
         (t.known ? "known" : "refined") + what + ")\n";
  };
  term(o.zero_shift, "zero shift", 4, "");
  term(o.displacement, "displacement", 4, "");
  term(o.transparency, "absorption", 2, " transparency");
  if (o.transparency.known) {
    b += label("thickness") + jsonnumber(o.known_thickness) + " mm (known)\n";
  }
  // A stored coefficient replaces the divergence line; the two are never printed together.
  if (o.flat_coefficient) {
    b += label("flat specimen") + coefficientquote(*o.flat_coefficient) +
         " 1/A^2 (refined coefficient of 0 or more: no divergence)\n";
  } else {
    term(o.flat_specimen, "divergence", 4, o.flat_specimen.known ? " slit" : " flat specimen");
  }
  b += label("rms") + shortnumber(o.rms_two_theta, 3) + " deg two-theta (corrected minus calculated)\n";
  return b;
}

std::string blockwarnings(const DataSetOutcome& o) {
  std::string b;
  for (const Warning& w : o.warnings) b += "  warning: " + w.message + "\n";
  return b;
}

// The averaged section goes between the result and the warnings, and the final line end makes the
// empty line that separates one block from the next.
std::string consoleblock(const DataSetOutcome& o) {
  return blockhead(o) + blockmode(o) + blockresult(o) + blockaveraged(o) + blockwarnings(o) + "\n";
}

}  // namespace cli
