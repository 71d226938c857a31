// Numbers are written as value(esd) or as plain decimals (a held cell parameter, a count); an
// unknown value is "?".
#include "writers/cif.h"

#include <cctype>
#include <cmath>
#include <filesystem>

#include "results/correlations.h"
#include "results/quoting.h"
#include "writers/cif_text.h"
#include "writers/utf8.h"

namespace writers {
namespace {

using namespace results;

constexpr const char* cell_tags[7] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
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

// Whether a series value is its item's: the first temperature and the first pressure are; a
// second of either (temperature_K beside temperature_C) goes to the data reduction text.
bool initem(const DataSetOutcome& o, const SeriesValue& v) {
  if (v.ambient == AmbientItem::none) return false;
  for (const SeriesValue& w : o.series) {
    if (w.ambient == v.ambient) return &w == &v;
  }
  return false;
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
      "and flat specimen with AICc weights, each esd including the spread of the subsets' values "
      "and, "
      "for a subset lacking zero shift or displacement, its distance from the subset holding both";
  if (o.averaged) {
    const SubsetOutcome& top = o.averaged->subsets[static_cast<std::size_t>(o.averaged->top)];
    t += "; the corrections below are those of the subset of highest weight (" +
         termnames(top.terms) + ", weight " + fixeddecimals(top.weight, 3) + ")";
  }
  return t + ".";
}

// The dictionaries the block's items come from, as gemmi validate checks them.
void cifconform(CifText& cif) {
  cif.loop({"_audit_conform_dict_name", "_audit_conform_dict_version"},
           {{"cif_core.dic", "2.5.0-dev.1"}, {"cif_pd.dic", "1.0.2-dev.1"}});
}

// A parameter the lines do not determine is unknown: "?".
void cifcell(CifText& cif, const DataSetOutcome& o) {
  for (int i = 0; i < 7; ++i) {
    if (o.cell[static_cast<std::size_t>(i)].undetermined) {
      cif.rawitem(cell_tags[i], "?");
      continue;
    }
    // A value without su reads as exact: a tied parameter carries the su of the one it equals.
    int quoted_as = i;
    for (int j = 0; j < i && o.cell[static_cast<std::size_t>(i)].held; ++j) {
      if (o.cell[static_cast<std::size_t>(i)].equal_to == cell_names[j]) quoted_as = j;
    }
    cif.rawitem(cell_tags[i], cellquote(o, quoted_as));
  }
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
  cif.rawitem("_diffrn_radiation_wavelength", jsonnumber(o.wavelength));
  // The series file's temperature and pressure, in the dictionary's K and kPa.
  for (const SeriesValue& v : o.series) {
    if (!initem(o, v)) continue;
    cif.rawitem(v.ambient == AmbientItem::temperature ? "_diffrn_ambient_temperature"
                                                      : "_diffrn_ambient_pressure",
                jsonnumber(v.ambient_value));
  }
  static constexpr const char* systems[8] = {nullptr, "triclinic", "monoclinic", "orthorhombic",
                                             nullptr, "trigonal",  "tetragonal", "cubic"};
  if (o.system_code == 4) {
    cif.comment(
        "_space_group_crystal_system omitted: the hexagonal axes of code 4 serve hexagonal");
    cif.comment("and trigonal crystals alike, and the lines do not tell which this one is.");
  } else if (o.system_code >= 1 && o.system_code <= 7) {
    cif.rawitem("_space_group_crystal_system", systems[o.system_code]);
  }
}

}  // namespace

std::string reductiontext(const DataSetOutcome& o) {
  std::string t =
      "Cell refined by Cohen's least-squares method (torvanew " TORVANEW_VERSION ") from ";
  t += integer(o.lines) + " indexed lines,\n";
  switch (o.mode) {
    case OutcomeMode::automatic:
      t += "error terms chosen by F-test at the " + shortnumber(o.level, 6) + " level.";
      break;
    case OutcomeMode::user_defined:
      t += "error terms chosen by the user.";
      break;
    case OutcomeMode::known:
      t += "known corrections applied before the refinement.";
      break;
    case OutcomeMode::averaged:
      t += averagedreduction(o);
      break;
  }
  if (o.weighted)
    t +=
        "\nEach line weighted by its own sigma(2theta), at least " + shortnumber(o.sigma_floor, 4) +
        " deg; esds scaled by the observed scatter" +
        (o.sigma_chisq_per_freedom
             ? " (chi-square/nu " + shortnumber(*o.sigma_chisq_per_freedom, 3) + " with the sigma)."
             : ".");
  const auto lines = [&](const std::vector<DroppedLine>& dropped, const char* why, bool rejected) {
    for (const DroppedLine& r : dropped) {
      t += "\n  " + integer(r.h) + " " + integer(r.k) + " " + integer(r.l) + " at two-theta " +
           fixeddecimals(r.two_theta_obs, 4) + " deg" +
           (rejected
                ? ": t = " + fixeddecimals(r.rstudent, 2) + ", beyond " + fixeddecimals(r.bound, 2)
                : std::string()) +
           why;
    }
  };
  if (!o.excluded.empty()) {
    t += "\nLines left out as the user named them:";
    lines(o.excluded, "", false);
  }
  if (o.rejecting) {
    if (o.rejected.empty()) {
      t += "\nNo line rejected: every studentized deleted residual within the Bonferroni bound (5 "
           "% over the lines).";
    } else {
      t += "\nLines rejected as outliers (studentized deleted residual beyond the Bonferroni "
           "bound, 5 % over the lines):";
      lines(o.rejected, "", true);
    }
  }
  t += "\nTwo-theta corrections:";
  const auto term = [&](const TermValue& v, const char* name, int d, const char* quantity) {
    t += "\n  ";
    t += name;
    if (v.undetermined) {
      t += ": refined, undetermined (the lines do not fix it)";
    } else if (v.refined) {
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
  // Series values that no dictionary item holds, as the series file names them.
  std::string others;
  for (const SeriesValue& v : o.series) {
    if (!initem(o, v)) others += "\n  " + v.name + " = " + jsonnumber(v.value);
  }
  if (!others.empty()) t += "\nSeries values:" + others;
  static constexpr const char* terms[4][2] = {{"zero_shift", "zero shift"},
                                              {"displacement", "specimen displacement"},
                                              {"transparency", "specimen transparency"},
                                              {"flat_specimen", "flat specimen"}};
  const auto quantity = [](const std::string& name) {
    for (const auto& pair : terms) {
      if (name == pair[0]) return std::string(pair[1]);
    }
    return name;  // a cell edge
  };
  const std::vector<Correlation> r = termcorrelations(o);
  if (!r.empty()) {
    t += o.mode == OutcomeMode::averaged
             ? "\nCorrelations in the fit of the subset of highest weight:"
             : "\nCorrelations in the fit:";
    for (const Correlation& c : r)
      t += "\n  " + quantity(c.first) + " with " + quantity(c.second) + ": " + fixed(c.r, 3);
  }
  if (!o.warnings.empty()) {
    t += "\nWarnings:";
    for (const Warning& w : o.warnings) t += "\n  " + w.message;
  }
  return t;
}

namespace {

void cifreduction(CifText& cif, const DataSetOutcome& o) {
  cif.item("_pd_proc_info_data_reduction", reductiontext(o));
}

// The lines as the powder dictionary has them: each observed line a peak (its two-theta as read,
// its d from the corrected two-theta), each indexed reflection linked to its peak, with the
// values the refined cell gives. Names that no dictionary defines carry the local prefix.
void cifreflections(CifText& cif, const DataSetOutcome& o) {
  std::vector<std::vector<std::string>> peaks, reflections;
  int id = 0;
  for (const LineValue& r : o.reflections) {
    const std::string peak = integer(++id);
    // Weighted by its sigma: the centroid with its su.
    const std::string centroid =
        r.sigma > 0 ? valueesd(r.two_theta_obs, r.sigma) : jsonnumber(r.two_theta_obs);
    peaks.push_back({peak, centroid, decimals(r.d_obs, 6), decimals(r.two_theta_corrected, 4)});
    reflections.push_back({integer(r.h), integer(r.k), integer(r.l), peak, decimals(r.d_calc, 6),
                           decimals(r.two_theta_calc, 4)});
  }
  cif.loop({"_pd_peak_id", "_pd_peak_2theta_centroid", "_pd_peak_d_spacing",
            "_[local]_pd_peak_2theta_corrected"},
           peaks);
  cif.loop({"_refln_index_h", "_refln_index_k", "_refln_index_l", "_pd_refln_peak_id",
            "_refln_d_spacing", "_[local]_refln_two_theta_calc"},
           reflections);
}

void cifdataset(CifText& cif, const DataSetOutcome& o, const std::string& block_name) {
  cif.line(block_name);
  cif.comment("from " + o.file);
  // CIF text is printable: a control character (a stray one in an old title) becomes '?'.
  std::string title = asutf8(o.title);
  for (char& c : title) {
    if ((static_cast<unsigned char>(c) < 32 && c != '\t') || c == 127) c = '?';
  }
  cifconform(cif);
  // The data set's title describes its specimen; _publ_section_title is a paper's.
  cif.item("_pd_spec_description", title);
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
  cif.line("#\\#CIF_1.1");
  cif.comment("Unit cells refined by torvanew " TORVANEW_VERSION
              "; lengths in angstrom, angles in degrees.");
  cif.line("");
  out << cif.text();
}

std::string cifblock(CifDocument& document, const DataSetOutcome& o) {
  if (o.error) return "";
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string base = cifblockname(basename(o.file));
  std::string name = base;
  for (int n = 2; cifnameused(document, lower(name)); ++n) name = base + "_" + integer(n);
  usecifname(document, lower(name));
  return name;
}

void writecifblock(std::ostream& out, const std::string& block, const DataSetOutcome& o) {
  if (o.error || block.empty()) return;
  CifText cif;
  cifdataset(cif, o, block);
  out << cif.text();
}

void writecif(std::ostream& out, CifDocument& document, const DataSetOutcome& o) {
  writecifblock(out, cifblock(document, o), o);
}

}  // namespace writers
