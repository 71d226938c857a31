#include "readers/choices.h"

#include <vector>

#include "textio/free_input.h"

namespace readers {

std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t p = text.find(at, start);
    parts.push_back(text.substr(start, p == std::string_view::npos ? p : p - start));
    if (p == std::string_view::npos) return parts;
    start = p + 1;
  }
}

// A number as the data set file writes it (1.5, 1.5E-2, 1.5D-2).
bool number(std::string_view text, double& value) {
  return !text.empty() && textio::convreal(text, value) == textio::Condition::none;
}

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
    if (*flag) return "term '" + std::string(name) + "' given twice";
    *flag = true;
  }
  return std::nullopt;
}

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

std::optional<std::string> knownconflict(const results::StepOptions& o) {
  if (o.known && o.terms_given &&
      !(o.terms == results::Terms::listed && cellrefine::errorterms(o.selection) == 0)) {
    return "the known corrections are applied with the cell alone: not with --terms other than "
           "none";
  }
  return std::nullopt;
}

void applyknown(results::StepOptions& o) {
  if (!o.known) return;
  o.terms = results::Terms::listed;
  o.selection = cellrefine::ErrorTermSelection{};
  o.selection.mode = cellrefine::RefinementMode::user_defined;
}

std::optional<std::string> parsechoices(const std::string& terms, const std::string& known,
                                        results::StepOptions& out) {
  out = results::StepOptions{};
  if (!terms.empty()) {
    out.terms_given = true;
    if (auto why = parseterms(terms, out)) return "--terms: " + *why;
  }
  if (!known.empty()) {
    if (auto why = parseknown(known, out)) return "--known: " + *why;
  }
  if (auto why = knownconflict(out)) return "--known: " + *why;
  applyknown(out);
  return std::nullopt;
}

}  // namespace readers
