/*
 * Turns the texts of command-line options into settings for a refinement and for reading a data
 * set. The parsers return nullopt on success and the wording of the fault otherwise. parsechoices
 * and parsegiven run them over whole sets of options, put the option's name before the fault and
 * stop at the first one. In parsechoices the order matters: the texts are parsed, then the
 * combination is checked by choicesconflict, and only then does applyknown overwrite the term
 * selection.
 */
#include "readers/choices.h"

#include <cmath>
#include <vector>

#include "readers/wavelengths.h"
#include "textio/free_input.h"

namespace readers {

// The parts are views into text, so they are valid only as long as the characters behind it. Empty
// parts are kept: "a,,b" gives three parts, "a," gives two, and an empty text gives one empty
// part. Callers therefore see a stray comma as a bad name or value rather than having it skipped.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t p = text.find(at, start);
    // At the last part p is npos, which is passed on as the length so that substr takes the rest
    // of the text.
    parts.push_back(text.substr(start, p == std::string_view::npos ? p : p - start));
    if (p == std::string_view::npos) return parts;
    start = p + 1;
  }
}

// A number as the data set file writes it (1.5, 1.5E-2, 1.5D-2).
bool number(std::string_view text, double& value) {
  return !text.empty() && textio::convreal(text, value) == textio::Condition::none;
}

// The words average, auto and none count only as the whole value; inside a list they are unknown
// terms. On a fault o may already be changed, since mode and flags are written while the list is
// read.
std::optional<std::string> parseterms(std::string_view value, results::StepOptions& o) {
  if (value == "average") {
    o.terms = results::Terms::average;
    return std::nullopt;
  }
  if (value == "auto") {
    o.terms = results::Terms::automatic;
    return std::nullopt;
  }
  o.terms = results::Terms::listed;
  // Starting from a fresh selection drops flags left by an earlier call, so the duplicate test
  // below sees only this value. With "none" the selection stays as it is here: listed mode with no
  // term named.
  o.selection = cellrefine::ErrorTermSelection{};
  o.selection.mode = cellrefine::RefinementMode::user_defined;
  if (value == "none") return std::nullopt;
  for (std::string_view name : split(value, ',')) {
    bool* flag = nullptr;
    if (name == "zero") flag = &o.selection.zero_shift;
    if (name == "displacement") flag = &o.selection.displacement;
    if (name == "transparency") flag = &o.selection.transparency;
    if (name == "flat") flag = &o.selection.flat_specimen;
    if (flag == nullptr) {
      return "unknown term '" + std::string(name) +
             "' (average, auto, none, or a list of zero, displacement, transparency, flat)";
    }
    // The flag itself records that the term was seen: in "zero,zero" the second pass finds
    // zero_shift already true.
    if (*flag) return "term '" + std::string(name) + "' given twice";
    *flag = true;
  }
  return std::nullopt;
}

// Reads a list such as "zero=0.02,mu=1.5". The settings are built in a local and stored only once
// the whole list has parsed, so a fault leaves o.known as it was. Corrections not named keep the
// defaults of CorrectionSettings.
std::optional<std::string> parseknown(std::string_view value, results::StepOptions& o) {
  cellrefine::CorrectionSettings c;
  c.applied = true;
  bool seen[5] = {};
  for (std::string_view part : split(value, ',')) {
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      return "'" + std::string(part) + "' is not NAME=VALUE";
    }
    const std::string_view name = part.substr(0, eq);
    const std::string_view text = part.substr(eq + 1);
    // names, fields and seen share one index, so a new correction needs the same position in names
    // and fields, and all the sizes and the loop bound changed together.
    static constexpr std::string_view names[5] = {"zero", "displacement", "mu", "thickness",
                                                  "slit"};
    double* fields[5] = {&c.zero_shift, &c.displacement, &c.absorption, &c.thickness,
                         &c.divergence_slit};
    int which = -1;
    for (int i = 0; i < 5; ++i) {
      if (name == names[i]) which = i;
    }
    if (which < 0) {
      return "unknown correction '" + std::string(name) +
             "' (zero, displacement, mu, thickness, slit)";
    }
    if (seen[which]) return "correction '" + std::string(name) + "' given twice";
    seen[which] = true;
    if (!number(text, *fields[which])) {
      return "'" + std::string(text) + "' is not a number (" + std::string(name) + ")";
    }
  }
  o.known = c;
  return std::nullopt;
}

// Known corrections go with --terms only if it names no error term, as "none" does. Without
// terms_given there is no conflict, because the selection is then a default that applyknown
// replaces.
std::optional<std::string> knownconflict(const results::StepOptions& o) {
  if (o.known && o.terms_given &&
      !(o.terms == results::Terms::listed && cellrefine::errorterms(o.selection) == 0)) {
    return "the known corrections are applied with the cell alone: not with --terms other than "
           "none";
  }
  return std::nullopt;
}

// Sets the same state as --terms none, so that only the cell is refined. Run before knownconflict
// it would hide a clash: --terms auto would already have become an empty list.
void applyknown(results::StepOptions& o) {
  if (!o.known) return;
  o.terms = results::Terms::listed;
  o.selection = cellrefine::ErrorTermSelection{};
  o.selection.mode = cellrefine::RefinementMode::user_defined;
}

namespace {

// A number above 0; what: the value's meaning, for the fault.
std::optional<std::string> positive(std::string_view text, std::optional<double>& into,
                                    const char* what) {
  double x = 0;
  if (!number(text, x)) return "'" + std::string(text) + "' is not a number (" + what + ")";
  // Written as a negated comparison so that NaN, for which x > 0 is false, is refused as well.
  if (!(x > 0)) return "'" + std::string(text) + "' is not above 0 (" + what + ")";
  into = x;
  return std::nullopt;
}

std::optional<std::string> finite(std::string_view text, double& x) {
  if (!number(text, x) || !std::isfinite(x)) return "'" + std::string(text) + "' is not a number";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> parseformat(std::string_view value, std::optional<Format>& into) {
  const std::optional<Format> f = formatnamed(value);
  if (!f) return "unknown format '" + std::string(value) + "' (tva, table, cif)";
  into = f;
  return std::nullopt;
}

// Names are tried before numbers. A text that is neither gets a fault listing the names, while a
// number that is zero or negative goes on to positive and gets its "not above 0" fault.
std::optional<std::string> parsewavelength(std::string_view value, std::optional<double>& into) {
  if (const std::optional<double> named = namedwavelength(value)) {
    into = named;
    return std::nullopt;
  }
  double x = 0;
  if (!number(value, x)) {
    std::string names;
    const auto [list, count] = namedwavelengths();
    for (int i = 0; i < count; ++i) names += std::string(i == 0 ? "" : ", ") + list[i].name;
    return "'" + std::string(value) + "' is neither a wavelength in A nor a name (" + names + ")";
  }
  return positive(value, into, "wavelength in A");
}

std::optional<std::string> parseradius(std::string_view value, std::optional<double>& into) {
  return positive(value, into, "goniometer radius in mm");
}

std::optional<std::string> parsesystem(std::string_view value, std::optional<std::int32_t>& into) {
  const std::optional<std::int32_t> code = systemcode(value);
  if (!code) {
    return "unknown crystal system '" + std::string(value) +
           "' (triclinic, monoclinic, orthorhombic, hexagonal, rhombohedral, tetragonal, cubic, "
           "or 1 to 7)";
  }
  into = code;
  return std::nullopt;
}

// All six values must be above 0, and the last three, the angles, also below 180. The cell is
// stored only when all have passed, so a fault leaves into unchanged.
std::optional<std::string> parsecell(std::string_view value,
                                     std::optional<cellrefine::UnitCell>& into) {
  const std::vector<std::string_view> parts = split(value, ',');
  if (parts.size() != 6) return "needs six values a,b,c,alpha,beta,gamma (A and degrees)";
  static constexpr const char* names[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
  double x[6] = {};
  for (std::size_t i = 0; i < 6; ++i) {
    std::optional<double> v;
    if (auto why = positive(parts[i], v, names[i])) return why;
    x[i] = *v;
    if (i >= 3 && !(x[i] < 180))
      return "'" + std::string(parts[i]) + "' is not below 180 degrees (" + names[i] + ")";
  }
  into = cellrefine::UnitCell{x[0], x[1], x[2], x[3], x[4], x[5]};
  return std::nullopt;
}

// Appends one reflection to into, so repeated calls collect a list. "-1,0,12" adds {-1, 0, 12}.
std::optional<std::string> parseindices(std::string_view value,
                                        std::vector<std::array<int, 3>>& into) {
  const std::vector<std::string_view> parts = split(value, ',');
  std::array<int, 3> hkl{};
  bool ok = parts.size() == 3;
  for (std::size_t i = 0; ok && i < 3; ++i) {
    const std::string_view p = parts[i];
    // A sign is skipped only when something follows it; a lone "-" is left to the digit test,
    // which refuses it.
    std::size_t at = p.size() > 1 && (p[0] == '-' || p[0] == '+') ? 1 : 0;
    // At most nine digits after the sign keeps the value within 999999999, which fits a 32-bit int
    // and long.
    ok = at < p.size() && p.size() - at <= 9;
    long v = 0;
    for (; ok && at < p.size(); ++at) {
      ok = p[at] >= '0' && p[at] <= '9';
      v = v * 10 + (p[at] - '0');
    }
    hkl[i] = static_cast<int>(p[0] == '-' ? -v : v);
  }
  if (!ok) return "'" + std::string(value) + "' is not H,K,L (three integers)";
  into.push_back(hkl);
  return std::nullopt;
}

std::optional<std::string> parsesigmafloor(std::string_view value, double& into) {
  double x = 0;
  if (auto why = finite(value, x)) return why;
  // Zero is accepted here, unlike in positive.
  if (!(x >= 0)) return "the floor under sigma is 0 or more degrees";
  into = x;
  return std::nullopt;
}

std::optional<std::string> parselevel(std::string_view value, double& into) {
  double x = 0;
  if (auto why = finite(value, x)) return why;
  if (!(x > 0 && x < 1)) return "the F-test's level lies between 0 and 1 (0.9 unless given)";
  into = x;
  return std::nullopt;
}

// The two flags are passed in because sigma_floor and level hold a value even when their options
// were not given, so o alone cannot tell. The checks run in order and only the first conflict is
// reported.
std::optional<OptionFault> choicesconflict(const results::StepOptions& o, bool floor_given,
                                           bool level_given) {
  if (auto why = knownconflict(o)) return OptionFault{"--known", *why};
  // An explicit --terms average passes, as the test looks at the resulting mode and not at whether
  // the option was given.
  if (o.reject_outliers && (o.terms != results::Terms::average || o.known)) {
    return OptionFault{
        "--reject-outliers",
        "outliers are rejected from the averaged refinement: not with --terms or --known"};
  }
  if (floor_given && !o.sigma)
    return OptionFault{"--sigma-floor", "the floor is under the lines' sigma: give --sigma too"};
  if (level_given && (o.terms != results::Terms::automatic || o.known))
    return OptionFault{"--level", "the F-test's level is the automatic mode's: give --terms auto"};
  return std::nullopt;
}

std::optional<std::string> parsechoices(const std::string& terms, const std::string& known,
                                        results::StepOptions& out) {
  ChoiceTexts texts;
  texts.terms = terms;
  texts.known = known;
  return parsechoices(texts, out);
}

// Resets out first, so nothing survives from an earlier call. An empty text means the option was
// not given and leaves the default. After a fault out may be partly filled and should not be used.
std::optional<std::string> parsechoices(const ChoiceTexts& texts, results::StepOptions& out) {
  out = results::StepOptions{};
  auto fault = [](const char* option, const std::string& why) {
    return std::string(option) + ": " + why;
  };
  if (!texts.terms.empty()) {
    out.terms_given = true;
    if (auto why = parseterms(texts.terms, out)) return fault("--terms", *why);
  }
  if (!texts.known.empty()) {
    if (auto why = parseknown(texts.known, out)) return fault("--known", *why);
  }
  out.sigma = texts.sigma;
  if (!texts.sigma_floor.empty()) {
    if (auto why = parsesigmafloor(texts.sigma_floor, out.sigma_floor))
      return fault("--sigma-floor", *why);
  }
  out.reject_outliers = texts.reject_outliers;
  if (!texts.level.empty()) {
    if (auto why = parselevel(texts.level, out.level)) return fault("--level", *why);
  }
  for (const std::string& hkl : texts.excluded) {
    if (auto why = parseindices(hkl, out.excluded)) return fault("--exclude", *why);
  }
  // Needs all options parsed, since it compares them with each other, and must precede applyknown,
  // which overwrites the terms it examines.
  if (auto c = choicesconflict(out, !texts.sigma_floor.empty(), !texts.level.empty()))
    return c->option + ": " + c->message;
  applyknown(out);
  return std::nullopt;
}

// Clears both outputs, then parses each text that is not empty. Values absent from the options
// stay unset, and those parsed before a fault remain stored.
std::optional<std::string> parsegiven(const GivenTexts& texts, std::optional<Format>& format,
                                      CompletionOptions& out) {
  out = CompletionOptions{};
  format.reset();
  if (!texts.format.empty()) {
    if (auto why = parseformat(texts.format, format)) return "--format: " + *why;
  }
  if (!texts.wavelength.empty()) {
    if (auto why = parsewavelength(texts.wavelength, out.wavelength))
      return "--wavelength: " + *why;
  }
  if (!texts.radius.empty()) {
    if (auto why = parseradius(texts.radius, out.radius)) return "--radius: " + *why;
  }
  if (!texts.system.empty()) {
    if (auto why = parsesystem(texts.system, out.system_code)) return "--system: " + *why;
  }
  if (!texts.cell.empty()) {
    if (auto why = parsecell(texts.cell, out.cell)) return "--cell: " + *why;
  }
  return std::nullopt;
}

}  // namespace readers
