// Numbers are written as value(esd) or as plain decimals (a held cell parameter, a count); an
// unknown value is "?".
#include "writers/cif.h"

#include <cctype>
#include <cmath>
#include <filesystem>

#include "results/quoting.h"
#include "writers/cif_text.h"
#include "writers/utf8.h"

namespace writers {
namespace {

using namespace results;

constexpr const char* cell_tags[7] = {"_cell_length_a",    "_cell_length_b", "_cell_length_c",
                                      "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma",
                                      "_cell_volume"};

// FNV-1a: a name is short, and the table only needs its names spread.
std::uint64_t namehash(std::string_view name) {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

std::string_view nameat(const CifDocument& d, std::uint32_t slot) {
  const std::size_t start = slot - 1;
  return std::string_view(d.names).substr(start, d.names.find('\n', start) - start);
}

// The slot that holds `name`, or the empty one where it would go.
std::size_t findslot(const CifDocument& d, std::string_view name) {
  const std::size_t mask = d.slots.size() - 1;
  std::size_t i = namehash(name) & mask;
  while (d.slots[i] != 0 && nameat(d, d.slots[i]) != name) i = (i + 1) & mask;
  return i;
}

std::string decimals(double x, int d) { return std::isfinite(x) ? fixeddecimals(x, d) : "?"; }

std::string basename(const std::string& file) {
  std::string stem = std::filesystem::path(file).stem().string();
  return stem.empty() ? std::filesystem::path(file).filename().string() : stem;
}

// How the cell was obtained, for the data reduction text (one sentence, no line end).
std::string averagedreduction(const DataSetOutcome& o) {
  std::string t =
      "cell and volume averaged over the sixteen subsets of zero shift, displacement, transparency "
      "and flat specimen with AICc weights, each esd including the spread of the subsets' values and, "
      "for a subset lacking zero shift or displacement, its distance from the subset holding both";
  if (o.averaged) {
    const SubsetOutcome& top = o.averaged->subsets[static_cast<std::size_t>(o.averaged->top)];
    t += "; the corrections below are those of the subset of highest weight (" +
         termnames(top.terms) + ", weight " + fixeddecimals(top.weight, 3) + ")";
  }
  return t + ".";
}

void cifcell(CifText& cif, const DataSetOutcome& o) {
  for (int i = 0; i < 7; ++i) cif.rawitem(cell_tags[i], cellquote(o, i));
}

void cifmeasurement(CifText& cif, const DataSetOutcome& o) {
  double lo = INFINITY, hi = -INFINITY;
  for (const LineValue& r : o.reflections) {
    lo = std::fmin(lo, r.two_theta_obs);
    hi = std::fmax(hi, r.two_theta_obs);
  }
  cif.rawitem("_cell_measurement_reflns_used", integer(o.lines));
  // Theta, not two-theta: half of the observed extremes, exact in decimal.
  cif.rawitem("_cell_measurement_theta_min", jsonnumber(lo / 2));
  cif.rawitem("_cell_measurement_theta_max", jsonnumber(hi / 2));
  cif.rawitem("_cell_measurement_wavelength", jsonnumber(o.wavelength));
  static constexpr const char* systems[8] = {nullptr,        "triclinic", "monoclinic", "orthorhombic",
                                             nullptr,        "trigonal",  "tetragonal", "cubic"};
  if (o.system_code == 4) {
    cif.comment("_space_group_crystal_system omitted: the hexagonal axes of code 4 serve hexagonal");
    cif.comment("and trigonal crystals alike, and the lines do not tell which this one is.");
  } else if (o.system_code >= 1 && o.system_code <= 7) {
    cif.rawitem("_space_group_crystal_system", systems[o.system_code]);
  }
}

}  // namespace

std::string reductiontext(const DataSetOutcome& o) {
  std::string t = "Cell refined by Cohen's least-squares method (torvanew " TORVANEW_VERSION ") from ";
  t += integer(o.lines) + " indexed lines,\n";
  switch (o.mode) {
    case OutcomeMode::automatic:
      t += "error terms chosen by F-test at the " + shortnumber(o.level, 6) + " level.";
      break;
    case OutcomeMode::user_defined: t += "error terms chosen by the user."; break;
    case OutcomeMode::known: t += "known corrections applied before the refinement."; break;
    case OutcomeMode::averaged: t += averagedreduction(o); break;
  }
  if (o.weighted)
    t += "\nEach line weighted by its own sigma(2theta), at least " + shortnumber(o.sigma_floor, 4) +
         " deg; esds scaled by the observed scatter" +
         (o.chisq_per_freedom ? " (chi-square/nu " + shortnumber(*o.chisq_per_freedom, 3) + " with the sigma)." : ".");
  const auto lines = [&](const std::vector<DroppedLine>& dropped, const char* why, bool rejected) {
    for (const DroppedLine& r : dropped) {
      t += "\n  " + integer(r.h) + " " + integer(r.k) + " " + integer(r.l) + " at two-theta " +
           fixeddecimals(r.two_theta_obs, 4) + " deg" +
           (rejected ? ": t = " + fixeddecimals(r.rstudent, 2) + ", beyond " + fixeddecimals(r.bound, 2) : std::string()) + why;
    }
  };
  if (!o.excluded.empty()) {
    t += "\nLines left out as the user named them:";
    lines(o.excluded, "", false);
  }
  if (o.rejecting) {
    if (o.rejected.empty()) {
      t += "\nNo line rejected: every studentized deleted residual within the Bonferroni bound (5 % over the lines).";
    } else {
      t += "\nLines rejected as outliers (studentized deleted residual beyond the Bonferroni bound, 5 % over the lines):";
      lines(o.rejected, "", true);
    }
  }
  t += "\nTwo-theta corrections:";
  const auto term = [&](const TermValue& v, const char* name, int d, const char* quantity) {
    t += "\n  ";
    t += name;
    if (v.refined) {
      t += ": refined, " + std::string(quantity) + termquote(v, d) + " " + v.unit;
    } else if (v.known) {
      t += ": known, " + std::string(quantity) + termquote(v, d) + " " + v.unit;
    } else {
      t += ": none";
    }
  };
  term(o.zero_shift, "zero shift", 4, "");
  term(o.displacement, "specimen displacement", 4, "");
  term(o.transparency, "specimen transparency", 2, "absorption coefficient ");
  if (o.transparency.known) t += ", thickness " + jsonnumber(o.known_thickness) + " mm";
  if (o.flat_coefficient) {
    t += "\n  flat specimen: refined, coefficient " + coefficientquote(*o.flat_coefficient) +
         " 1/A^2 (0 or more: no divergence)";
  } else {
    term(o.flat_specimen, "flat specimen", 4,
         o.flat_specimen.known ? "divergence slit " : "equatorial divergence ");
  }
  return t;
}

namespace {

void cifreduction(CifText& cif, const DataSetOutcome& o) {
  cif.item("_pd_proc_info_data_reduction", reductiontext(o));
}

void cifreflections(CifText& cif, const DataSetOutcome& o) {
  std::vector<std::vector<std::string>> rows;
  for (const LineValue& r : o.reflections) {
    rows.push_back({integer(r.h), integer(r.k), integer(r.l), decimals(r.d_calc, 6),
                    decimals(r.two_theta_obs, 4), decimals(r.two_theta_corrected, 4),
                    decimals(r.two_theta_calc, 4), decimals(r.d_obs, 6)});
  }
  // Names that no dictionary defines carry the local prefix.
  cif.loop({"_refln_index_h", "_refln_index_k", "_refln_index_l", "_refln_d_spacing",
            "_[local]_refln_two_theta_obs", "_[local]_refln_two_theta_corrected",
            "_[local]_refln_two_theta_calc", "_[local]_refln_d_obs"},
           rows);
}

void cifdataset(CifText& cif, const DataSetOutcome& o, const std::string& block_name) {
  cif.line(block_name);
  cif.comment("from " + o.file);
  // CIF text is printable: a control character (a stray one in an old title) becomes '?'.
  std::string title = asutf8(o.title);
  for (char& c : title) {
    if ((static_cast<unsigned char>(c) < 32 && c != '\t') || c == 127) c = '?';
  }
  cif.item("_publ_section_title", title);
  cifcell(cif, o);
  cifmeasurement(cif, o);
  cifreduction(cif, o);
  cifreflections(cif, o);
  cif.line("");
}

}  // namespace

bool cifnameused(const CifDocument& document, std::string_view name) {
  return !document.slots.empty() && document.slots[findslot(document, name)] != 0;
}

void usecifname(CifDocument& document, std::string_view name) {
  if (cifnameused(document, name)) return;
  // At most half full, so that a search ends soon.
  if (2 * (document.count + 1) > document.slots.size()) {
    std::vector<std::uint32_t> old = std::move(document.slots);
    document.slots.assign(old.empty() ? 64 : 2 * old.size(), 0);
    for (std::uint32_t slot : old) {
      if (slot != 0) document.slots[findslot(document, nameat(document, slot))] = slot;
    }
  }
  document.slots[findslot(document, name)] = static_cast<std::uint32_t>(document.names.size() + 1);
  document.names.append(name);
  document.names.push_back('\n');
  ++document.count;
}

void begincif(std::ostream& out) {
  CifText cif;
  cif.comment("Unit cells refined by torvanew " TORVANEW_VERSION "; lengths in angstrom, angles in degrees.");
  cif.line("");
  out << cif.text();
}

void writecif(std::ostream& out, CifDocument& document, const DataSetOutcome& o) {
  if (o.error) return;
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string base = cifblockname(basename(o.file));
  std::string name = base;
  for (int n = 2; cifnameused(document, lower(name)); ++n) name = base + "_" + integer(n);
  usecifname(document, lower(name));
  CifText cif;
  cifdataset(cif, o, name);
  out << cif.text();
}

}  // namespace writers
