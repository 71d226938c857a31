// The core's records turned into the outcome: instrument units, names and the esds of what the
// crystal system leaves free, the average over the subsets, each line's diagnostics and the
// warnings. Each data set starts with a fresh memory of the automatic mode, so no selection carries
// over from one data set to the next.
#include "results/refinement.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>

#include "cellrefine/averaging.h"
#include "cellrefine/corrections.h"
#include "cellrefine/diagnostics.h"
#include "cellrefine/metric.h"
#include "results/quoting.h"
#include "results/refusal.h"
#include "results/warnings.h"

namespace results {
namespace {

using cellrefine::CrystalSystem;

std::string trimmed(const std::string& title) {
  const std::size_t last = title.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : title.substr(0, last + 1);
}

std::string lowercase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// a b c alpha beta gamma as the system's table holds them: a tied or fixed parameter is held,
// without esd; a tied one names the parameter it equals.
void holdcell(const cellrefine::SystemFacts& facts, std::array<CellValue, 7>& cell) {
  for (std::size_t i = 0; i < 6; ++i) {
    const cellrefine::CellParameter& p = facts.cell[i];
    if (p.role == cellrefine::CellRole::free) continue;
    cell[i].held = true;
    cell[i].esd = 0;
    if (p.role == cellrefine::CellRole::tied)
      cell[i].equal_to = cellrefine::cell_parameter_names[static_cast<std::size_t>(p.to)];
  }
}

const char* setting(CrystalSystem system) {
  switch (system) {
    case CrystalSystem::monoclinic:
      return "b unique, alpha = gamma = 90";
    case CrystalSystem::hexagonal:
      return "hexagonal axes, gamma = 120 (hexagonal or trigonal)";
    case CrystalSystem::rhombohedral:
      return "rhombohedral axes, a = b = c, alpha = beta = gamma";
    case CrystalSystem::triclinic:
    case CrystalSystem::orthorhombic:
    case CrystalSystem::tetragonal:
    case CrystalSystem::cubic:
      return "";
  }
  return "";
}

// The coefficient of 1/d^2 that a cell term moves first: dA for the cubic a*^2, dD for the
// rhombohedral cross term.
std::string termname(unsigned moved) {
  static constexpr const char* names[6] = {"dA", "dB", "dC", "dD", "dE", "dF"};
  for (int bit = 0; bit < 6; ++bit) {
    if ((moved >> bit) & 1u) return names[bit];
  }
  return "d?";
}

// a b c alpha beta gamma volume, as the outcome keeps the cell.
std::array<double, 7> values(const cellrefine::UnitCell& c, double volume) {
  return {c.a, c.b, c.c, c.alpha, c.beta, c.gamma, volume};
}

std::array<double, 7> esds(const cellrefine::CellErrors& e) {
  return {e.a, e.b, e.c, e.alpha, e.beta, e.gamma, e.volume};
}

std::array<bool, 7> undeterminedcell(const cellrefine::CellUndetermined& u) {
  return {u.a, u.b, u.c, u.alpha, u.beta, u.gamma, u.volume};
}

// Marks what the lines leave undetermined; its esd, to which the fit's null space added nothing,
// is no esd. exact_fit then speaks of the determined parameters alone.
void markundetermined(const std::array<bool, 7>& undetermined, DataSetOutcome& o) {
  o.exact_fit = true;
  for (std::size_t i = 0; i < 7; ++i) {
    CellValue& v = o.cell[i];
    v.undetermined = undetermined[i];
    if (v.undetermined) v.esd = 0;
    if (!v.held && !v.undetermined && v.esd != 0) o.exact_fit = false;
  }
}

void markterm(bool undetermined, TermValue& t) {
  t.undetermined = t.refined && undetermined;
  if (t.undetermined) t.esd = 0;
}

// The command line's and the bindings' rule for the instrument (the dialog takes the values as
// they come): a wavelength and, where the data set gives one, a goniometer radius above 0, the
// radius at most max_radius. The reason, or none.
std::optional<std::string> instrumentrefusal(const cellrefine::DataSet& data, bool radius_known) {
  if (!(data.wavelength > 0))
    return "the wavelength " + shortnumber(data.wavelength, 6) + " A is not above 0";
  if (radius_known && !(data.goniometer_radius > 0))
    return "the goniometer radius " + shortnumber(data.goniometer_radius, 6) + " mm is not above 0";
  if (radius_known && data.goniometer_radius > max_radius)
    return "the goniometer radius " + shortnumber(data.goniometer_radius, 6) +
           " mm is beyond any instrument (at most " + integer(static_cast<long long>(max_radius)) +
           " mm)";
  return std::nullopt;
}

// The outcome of a refinement that reached the final fit with status ok.
DataSetOutcome outcomefrom(const std::string& file, const cellrefine::DataSet& data,
                           const cellrefine::CorrectionSettings& corrections,
                           const cellrefine::Selection& chosen,
                           const cellrefine::RefinementResult& result) {
  DataSetOutcome o;
  o.file = file;
  o.title = trimmed(data.title);
  o.system_code = data.system_code;
  const CrystalSystem system = *cellrefine::crystalsystem(data.system_code);
  const cellrefine::SystemFacts& facts = cellrefine::facts(system);
  o.system_name = lowercase(facts.name);
  o.setting = setting(system);
  o.lines = data.count();
  o.freedom = result.freedom;
  o.wavelength = data.wavelength;
  const cellrefine::ErrorTermSelection& s = result.selection;
  o.mode = corrections.applied                               ? OutcomeMode::known
           : s.mode == cellrefine::RefinementMode::automatic ? OutcomeMode::automatic
                                                             : OutcomeMode::user_defined;
  o.unstable = chosen.unstable;
  o.nonconverged = chosen.nonconverged + result.nonconverged;
  if (s.mode == cellrefine::RefinementMode::automatic) {
    for (int i = 0; i < chosen.step_count; ++i) {
      const cellrefine::FTestStep& c = chosen.steps[static_cast<std::size_t>(i)];
      FtestStep step;
      step.terms = c.k;
      step.selection = c.with;
      step.chisq = c.chisq_with;
      step.chisq_fewer = c.chisq_without;
      step.freedom = c.nu;
      step.lowered = c.improved;
      if (c.improved) {
        step.f = c.f;
        // fprob answers -1 when no degree of freedom is left: no probability at all.
        if (c.probability >= 0) step.probability = c.probability;
      }
      step.kept = c.kept;
      o.ftest.push_back(step);
    }
  }

  const int n = result.cell_terms;
  const int m = result.params;
  for (int j = 0; j < n; ++j)
    o.parameters.push_back(termname(facts.moved[static_cast<std::size_t>(j)]));
  if (s.zero_shift) o.parameters.push_back("zero_shift");
  if (s.displacement) o.parameters.push_back("displacement");
  if (s.transparency) o.parameters.push_back("transparency");
  if (s.flat_specimen) o.parameters.push_back("flat_specimen");
  for (int j = 0; j < m; ++j) o.values.push_back(result.fit.p[static_cast<std::size_t>(j)]);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) o.covariance.push_back(result.fit.covariance(i, j));
  }

  const cellrefine::UnitCell& c = result.cell;
  const cellrefine::CellErrors& e = result.cell_errors;
  const std::array<double, 7> cell = values(c, result.volume);
  const std::array<double, 7> sd = esds(e);
  for (std::size_t i = 0; i < 7; ++i) o.cell[i] = CellValue{cell[i], sd[i], false, ""};
  holdcell(facts, o.cell);
  markundetermined(undeterminedcell(result.cell_undetermined), o);

  const cellrefine::ErrorTermValues& t = result.terms;
  const bool known = corrections.applied;
  o.zero_shift = {s.zero_shift, known && corrections.zero_shift != 0,
                  s.zero_shift ? t.zero : corrections.zero_shift, s.zero_shift ? t.sd_zero : 0,
                  "deg two-theta"};
  o.displacement = {s.displacement, known && corrections.displacement != 0,
                    s.displacement ? t.ssd : corrections.displacement,
                    s.displacement ? t.sd_ssd : 0, "mm"};
  o.transparency = {s.transparency, known && corrections.absorption != 0,
                    s.transparency ? t.mu : corrections.absorption, s.transparency ? t.sd_mu : 0,
                    "1/mm"};
  o.known_thickness = corrections.thickness;
  if (s.flat_specimen) {
    if (t.flat < 0) {
      // divergence = (180/pi) sqrt(-6 e): to first order its esd is (180/pi) 3 sd_e / sqrt(-6 e).
      const double to_deg = 180.0 / cellrefine::pi();
      o.flat_specimen = {true, false, t.divergence,
                         to_deg * 3.0 * t.sd_flat / std::sqrt(-6.0 * t.flat), "deg"};
    } else {
      o.flat_specimen = {true, false, t.flat, t.sd_flat, "1/A^2"};
      o.flat_coefficient = std::array<double, 2>{t.flat, t.sd_flat};
    }
  } else {
    o.flat_specimen = {false, known && corrections.divergence_slit != 0,
                       corrections.divergence_slit, 0, "deg"};
  }
  const cellrefine::TermsUndetermined& loose = result.terms_undetermined;
  markterm(loose.zero_shift, o.zero_shift);
  markterm(loose.displacement, o.displacement);
  markterm(loose.transparency, o.transparency);
  markterm(loose.flat_specimen, o.flat_specimen);
  // Undetermined, its coefficient tells nothing either way (divergence or none).
  if (o.flat_specimen.undetermined) o.flat_coefficient.reset();

  double sum = 0;
  o.reflections.reserve(static_cast<std::size_t>(data.count()));
  for (int i = 0; i < data.count(); ++i) {
    const auto u = static_cast<std::size_t>(i);
    const cellrefine::Reflection& r = data.reflections[u];
    const cellrefine::ReflectionResult& x = result.table[u];
    o.reflections.push_back({r.h, r.k, r.l, r.two_theta_obs, x.two_theta_cor, x.two_theta_cal,
                             x.d_obs, x.d_cal, 0, std::nullopt});
    sum += x.delta_two_theta * x.delta_two_theta;
  }
  o.rms_two_theta = data.count() > 0 ? std::sqrt(sum / data.count()) : 0.0;
  if (result.freedom > 0) o.chisq_per_freedom = result.fit.chisq / result.freedom;
  return o;
}

// Right after the final fit, while work still holds its equations: each line's leverage,
// studentized deleted residual and marks, the refit without each outlier, the applied correction
// and the warnings.
// largest: in averaged mode, the residual test of the largest admissible subset; a line is an
// outlier only when it is beyond the bound there too.
void adddiagnostics(const cellrefine::DataSet& data,
                    const cellrefine::CorrectionSettings& corrections,
                    const cellrefine::RefineWork& work, const cellrefine::RefinementResult& result,
                    const cellrefine::Weighting& weighting, DataSetOutcome& o,
                    const cellrefine::LargestSubsetTest* largest = nullptr) {
  const auto d = std::make_unique<cellrefine::FitDiagnostics>();
  cellrefine::diagnose(work, result, *d);
  if (!std::isnan(d->outlier_bound)) o.outlier_bound = d->outlier_bound;
  const double trend = cellrefine::scattertrend(*d, work.obs.theta.data());
  if (!std::isnan(trend)) o.scatter_trend = trend;
  const cellrefine::CrystalSystem system = *cellrefine::crystalsystem(data.system_code);
  cellrefine::CellErrors quoted;
  quoted.a = o.cell[0].esd;
  quoted.b = o.cell[1].esd;
  quoted.c = o.cell[2].esd;
  quoted.alpha = o.cell[3].esd;
  quoted.beta = o.cell[4].esd;
  quoted.gamma = o.cell[5].esd;
  for (int i = 0; i < d->count && i < static_cast<int>(o.reflections.size()); ++i) {
    const auto u = static_cast<std::size_t>(i);
    LineDiagnostics x;
    x.leverage = d->leverage[u];
    if (!std::isnan(d->rstudent[u])) x.rstudent = d->rstudent[u];
    x.outlier = cellrefine::outlier(*d, i);
    // A line that a model of more terms accounts for is a question of the terms, not of the line.
    if (largest && largest->rstudent.size() == d->rstudent.size())
      x.outlier = x.outlier && std::isgreater(std::fabs(largest->rstudent[u]), largest->bound);
    // Only a line that moves a coefficient by more than its sd can move the quoted cell by more
    // than its esd: the others are not refitted.
    const bool refit = cellrefine::worthrefitting(*d, i);
    double shift = std::numeric_limits<double>::quiet_NaN();
    if (x.outlier || refit) {
      cellrefine::Deletion del;
      cellrefine::deletionrefit(data, corrections, result, i, del, weighting);
      if (refit) {
        shift = cellrefine::leverageshift(del, result, quoted, system);
        if (!std::isnan(shift)) x.leverage_shift = shift;
      }
      LineDeletion out;
      out.refined = del.refined;
      if (del.refined) {
        const cellrefine::UnitCell& c = del.cell;
        const cellrefine::CellErrors& e = del.cell_errors;
        const std::array<double, 7> cell = values(c, del.volume);
        const std::array<double, 7> sd = esds(e);
        for (std::size_t j = 0; j < 7; ++j) {
          out.cell[j] = o.cell[j];
          out.cell[j].value = cell[j];
          out.cell[j].esd = o.cell[j].held ? 0.0 : sd[j];
          if (!o.cell[j].held && !std::isnan(del.shift_in_esd[j]))
            out.shift_in_esd[j] = del.shift_in_esd[j];
        }
      }
      x.deletion = out;
    }
    x.high_leverage = cellrefine::leveragematters(x.leverage, shift);
    o.reflections[u].diagnostics = x;
  }

  CorrectionCurve& c = o.correction;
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

  o.warnings = warnings(o);
}

std::string admissionreason(cellrefine::Admission admission) {
  switch (admission) {
    case cellrefine::Admission::admitted:
      return "";
    case cellrefine::Admission::few_degrees_of_freedom:
      return "fewer than 3 degrees of freedom";
    case cellrefine::Admission::no_cell:
      return "no cell formed";
    case cellrefine::Admission::negative_absorption:
      return "refined absorption coefficient not positive";
    case cellrefine::Admission::no_divergence:
      return "refined flat-specimen coefficient not negative: no divergence";
    case cellrefine::Admission::undetermined:
      return "the lines do not determine its cell where they determine the cell alone";
  }
  return "";
}

// The storage of the refinements, kept by each thread from one data set to the next: it grows to
// the longest data set and a run allocates and touches it anew only for a longer one.
cellrefine::RefineWork& threadwork() {
  thread_local cellrefine::RefineWork work;
  return work;
}

const char* failuretext(cellrefine::RefineStatus status) {
  return status == cellrefine::RefineStatus::no_cell
             ? "refinement failed: the refined coefficients describe no cell"
             : "refinement failed: a value that is no finite number";
}

// The average again without the subsets that hold the displacement or the transparency, as if
// they had formed no cell; the work then holds the final fit of the new top subset, as
// averagerefine leaves it.
void leaveoutradius(const cellrefine::DataSet& data,
                    const cellrefine::CorrectionSettings& corrections, cellrefine::RefineWork& work,
                    cellrefine::AveragedRefinement& a, const cellrefine::Weighting& weighting) {
  for (int c = 0; c < cellrefine::average_count; ++c) {
    const std::array<bool, 4> terms = cellrefine::averageterms(c);
    if (terms[1] || terms[2]) a.fits[static_cast<std::size_t>(c)].cell_formed = false;
  }
  const std::optional<cellrefine::CrystalSystem> system =
      cellrefine::crystalsystem(data.system_code);
  if (!system || a.results[0].status != cellrefine::RefineStatus::ok) return;
  a.average = cellrefine::averagecells(*system, data.count(), a.fits);
  a.largest = cellrefine::LargestSubsetTest{};
  if (!a.average.ok) return;
  const auto top = static_cast<std::size_t>(a.average.top);
  cellrefine::RefineMemory memory;
  a.largest.subset = cellrefine::largestsubset(a.average, a.fits);
  if (a.largest.subset != a.average.top) {
    const auto g = static_cast<std::size_t>(a.largest.subset);
    const auto larger = std::make_unique<cellrefine::RefinementResult>();
    const cellrefine::Selection chosen =
        cellrefine::chooseterms(data, a.chosen[g].selection, memory, work, weighting);
    cellrefine::finalfit(data, corrections, chosen, work, *larger);
    const auto d = std::make_unique<cellrefine::FitDiagnostics>();
    cellrefine::diagnose(work, *larger, *d);
    a.largest.rstudent = d->rstudent;
    a.largest.bound = d->outlier_bound;
  }
  const cellrefine::Selection again =
      cellrefine::chooseterms(data, a.chosen[top].selection, memory, work, weighting);
  cellrefine::finalfit(data, corrections, again, work, a.results[top]);
}

}  // namespace

void applyaverage(const cellrefine::AveragedRefinement& a, DataSetOutcome& o) {
  const cellrefine::AveragedResult& avg = a.average;
  o.mode = OutcomeMode::averaged;
  const std::array<double, 7> x = values(avg.cell, avg.volume);
  const std::array<double, 7> sd = esds(avg.errors);
  // The average leans on every subset that has weight: what one of them leaves undetermined,
  // the average does not determine either.
  std::array<bool, 7> undetermined{};
  for (int c = 0; c < cellrefine::subset_count; ++c) {
    const auto u = static_cast<std::size_t>(c);
    if (!(avg.subsets[u].weight > 0) || a.results[u].status != cellrefine::RefineStatus::ok)
      continue;
    const std::array<bool, 7> s = undeterminedcell(a.results[u].cell_undetermined);
    for (std::size_t i = 0; i < 7; ++i) undetermined[i] = undetermined[i] || s[i];
  }
  for (std::size_t i = 0; i < 7; ++i) {
    o.cell[i].value = x[i];
    o.cell[i].esd = sd[i];
  }
  markundetermined(undetermined, o);

  AveragedOutcome out;
  for (int c = 0; c < cellrefine::average_count; ++c) {
    const auto u = static_cast<std::size_t>(c);
    const cellrefine::SubsetFit& f = a.fits[u];
    const cellrefine::SubsetWeight& s = avg.subsets[u];
    SubsetOutcome so;
    so.terms = f.terms;
    so.chisq = f.chisq;
    if (std::isfinite(s.aicc)) so.aicc = s.aicc;
    so.weight = s.weight;
    so.freedom = f.freedom;
    so.admissible = s.admission == cellrefine::Admission::admitted;
    so.reason = admissionreason(s.admission);
    if (f.cell_formed) {
      std::array<CellValue, 7> cell = o.cell;  // the held flags of the system
      const std::array<double, 7> fx = values(f.cell, f.volume);
      const std::array<double, 7> fsd = esds(f.errors);
      const std::array<bool, 7> fu = undeterminedcell(a.results[u].cell_undetermined);
      for (std::size_t i = 0; i < 7; ++i) {
        cell[i].value = fx[i];
        cell[i].undetermined = fu[i];
        cell[i].esd = fu[i] ? 0.0 : fsd[i];
      }
      so.cell = cell;
    }
    out.subsets.push_back(so);
  }
  out.importance = avg.importance;
  out.top = avg.top;
  out.determined = avg.determined;
  out.pair = avg.pair;
  out.pair_ratio = avg.pair_ratio;
  out.pair_parameter = avg.pair_parameter;
  o.averaged = out;
}

DataSetOutcome unreadable(const std::string& file, const std::string& title, std::string error) {
  DataSetOutcome o;
  o.file = file;
  o.title = trimmed(title);
  o.error = std::move(error);
  return o;
}

namespace {

// Leaves out the lines of the excluded indices, each listed; false, with the first indices no
// line has, when some are not in the data set.
bool exclude(cellrefine::DataSet& data, const std::vector<std::array<int, 3>>& excluded,
             std::vector<DroppedLine>& dropped, std::array<int, 3>& missing) {
  for (const std::array<int, 3>& hkl : excluded) {
    bool found = false;
    for (const cellrefine::Reflection& r : data.reflections)
      found = found || (r.h == hkl[0] && r.k == hkl[1] && r.l == hkl[2]);
    if (!found) {
      missing = hkl;
      return false;
    }
  }
  std::vector<cellrefine::Reflection> kept;
  kept.reserve(data.reflections.size());
  for (const cellrefine::Reflection& r : data.reflections) {
    bool named = false;
    for (const std::array<int, 3>& hkl : excluded)
      named = named || (r.h == hkl[0] && r.k == hkl[1] && r.l == hkl[2]);
    if (named) {
      dropped.push_back({r.h, r.k, r.l, r.two_theta_obs, 0, 0});
    } else {
      kept.push_back(r);
    }
  }
  data.reflections = std::move(kept);
  return true;
}

MisfitFacts misfitfacts(const cellrefine::Misfit& m) {
  return {m.misfit, m.rms, m.rms_cell, m.above, m.below};
}

// The options' part of the outcome, once it is built.
void applyoptions(const RefineOptions& options, const cellrefine::DataSet& data, double chisq,
                  int freedom, std::vector<DroppedLine> excluded, DataSetOutcome& o) {
  o.level = options.level;
  o.weighted = options.weighting.by_sigma;
  o.sigma_floor = options.weighting.floor;
  if (o.weighted && freedom > 0)
    o.sigma_chisq_per_freedom = cellrefine::sigmachisq(data, chisq) / freedom;
  o.excluded = std::move(excluded);
  o.rejecting = options.reject_outliers;
  if (o.weighted) {
    for (std::size_t i = 0; i < o.reflections.size() && i < data.reflections.size(); ++i)
      o.reflections[i].sigma = cellrefine::linesigma(options.weighting, data.reflections[i]);
  }
}

}  // namespace

DataSetOutcome refinedataset(const std::string& file, const cellrefine::DataSet& read,
                             const RefineOptions& options) {
  DataSetOutcome o;
  o.file = file;
  o.title = trimmed(read.title);
  // The core's records go with the outcome only for the classic report, the one writer that
  // reads them.
  const auto core = std::make_shared<CoreRun>();
  if (options.report) o.core = core;
  auto failed = [&](std::string error) {
    o.error = std::move(error);
    return std::move(o);
  };
  cellrefine::DataSet& data = core->data;
  data = read;
  std::vector<DroppedLine> excluded;
  if (!options.excluded.empty()) {
    std::array<int, 3> missing{};
    if (!exclude(data, options.excluded, excluded, missing))
      return failed("data set refused: --exclude " + integer(missing[0]) + "," +
                    integer(missing[1]) + "," + integer(missing[2]) +
                    ": no line of these indices in the data set");
  }
  cellrefine::CorrectionSettings& corrections = core->corrections;
  if (options.known) corrections = *options.known;
  // Angles already corrected carry no error term to refine: the cell alone.
  const Terms terms = options.known ? Terms::listed : options.terms;
  cellrefine::ErrorTermSelection requested =
      options.known ? cellrefine::ErrorTermSelection{} : options.selection;
  // The averaged mode's report is that of the dialog's own choice, the automatic mode.
  const bool average = terms == Terms::average;
  requested.mode = terms == Terms::listed ? cellrefine::RefinementMode::user_defined
                                          : cellrefine::RefinementMode::automatic;
  if (const std::optional<std::string> instrument = instrumentrefusal(data, options.radius_known)) {
    core->refusal = *instrument;
    return failed("data set refused: " + *instrument);
  }
  cellrefine::observedthetas(data, corrections);

  const cellrefine::Refusal why = cellrefine::checkdataset(data, requested);
  if (why) {
    core->refusal = refusaltext(data, why);
    return failed("data set refused: " + *core->refusal);
  }

  // Fresh for every data set: the first data set of a run.
  cellrefine::RefineMemory memory{};
  cellrefine::RefineWork* const work = &threadwork();
  cellrefine::RefinementResult& result = core->result;
  cellrefine::Selection chosen;
  // The cell alone's refinement for the misfit, when it follows from the automatic mode's trial
  // fits: made on their equations before the final fit scales the sigmas.
  std::unique_ptr<cellrefine::RefinementResult> alone_of_trials;
  // Averaged, the dialog's own choice is the report's alone.
  if (!average || options.report) {
    chosen = cellrefine::chooseterms(data, requested, memory, *work, options.weighting,
                                     static_cast<float>(options.level));
    if (chosen.status != cellrefine::RefineStatus::ok) {
      result = cellrefine::RefinementResult{};
      result.status = chosen.status;
      result.selection = chosen.selection;
    } else {
      if (!average && requested.mode == cellrefine::RefinementMode::automatic &&
          !corrections.applied && cellrefine::errorterms(chosen.selection) > 0) {
        // The automatic mode's first trial fit is the cell alone's, on the same equations as a
        // refinement of the cell alone would set up: its final fit follows from them. Only the
        // sigmas change (scaled by its goodness of fit), and they are put back for the chosen
        // terms' final fit; the error-term columns are written again before every fit. This
        // keeps no second copy of the equations.
        cellrefine::ErrorTermSelection cell;
        cell.mode = cellrefine::RefinementMode::user_defined;
        cellrefine::Selection alone_chosen;
        const cellrefine::TrialFit& first = chosen.trials[0];
        alone_chosen.selection = cell;
        alone_chosen.cell_terms = chosen.cell_terms;
        alone_chosen.trials[0] = cellrefine::TrialFit{cell, first.chisq, first.nonconverged};
        alone_chosen.trial_count = 1;
        alone_chosen.nonconverged = first.nonconverged;
        alone_chosen.best_chisq[0] = first.chisq;
        const std::vector<double> sigma = work->obs.sigma;
        alone_of_trials = std::make_unique<cellrefine::RefinementResult>();
        cellrefine::finalfit(data, corrections, alone_chosen, *work, *alone_of_trials);
        std::copy(sigma.begin(), sigma.end(), work->obs.sigma.begin());
      }
      cellrefine::finalfit(data, corrections, chosen, *work, result);
    }
  }
  core->unstable = chosen.unstable;
  // A failed selection stage leaves its status in the result.
  const cellrefine::RefineStatus status = result.status;
  core->fitted = status == cellrefine::RefineStatus::ok;
  // Averaged: the F-test's choice failed; the average may not.
  if (!core->fitted && !average) return failed(failuretext(status));
  if (average) {
    const auto averaged = std::make_unique<cellrefine::AveragedRefinement>();
    std::vector<cellrefine::RejectedLine> rejected;
    // The outcome's lines are those the average kept.
    std::unique_ptr<cellrefine::DataSet> kept;
    if (options.reject_outliers) {
      kept = std::make_unique<cellrefine::DataSet>();
      cellrefine::rejectoutliers(data, corrections, *work, *averaged, *kept, rejected,
                                 options.weighting);
    } else {
      cellrefine::averagerefine(data, corrections, *work, *averaged, options.weighting);
    }
    const cellrefine::DataSet& lines = kept ? *kept : data;
    if (options.without_radius)
      leaveoutradius(lines, corrections, *work, *averaged, options.weighting);
    const cellrefine::RefineStatus alone = averaged->results[0].status;
    if (alone != cellrefine::RefineStatus::ok) return failed(failuretext(alone));
    if (!averaged->average.ok) {
      const int n = averaged->fits[0].params;
      return failed(
          "data set refused: " + integer(lines.count()) + " reflections for " + integer(n) +
          (n == 1 ? " parameter" : " parameters") +
          ": averaging needs 3 degrees of freedom for the cell alone (--terms none refines it)");
    }
    const auto top = static_cast<std::size_t>(averaged->average.top);
    DataSetOutcome out =
        outcomefrom(file, lines, corrections, averaged->chosen[top], averaged->results[top]);
    if (options.report) out.core = core;
    applyaverage(*averaged, out);
    if (options.without_radius) {
      for (SubsetOutcome& subset : out.averaged->subsets) {
        if (subset.terms[1] || subset.terms[2]) subset.reason = "left out: no goniometer radius";
      }
    }
    applyoptions(options, lines, averaged->fits[top].chisq, averaged->fits[top].freedom,
                 std::move(excluded), out);
    for (const cellrefine::RejectedLine& r : rejected)
      out.rejected.push_back(
          {r.line.h, r.line.k, r.line.l, r.line.two_theta_obs, r.rstudent, r.bound});
    if (top != 0)
      out.misfit = misfitfacts(
          cellrefine::misfitof(averaged->results[top].table, averaged->results[0].table));
    // The work holds the top subset's final fit: the diagnostics are its.
    adddiagnostics(lines, corrections, *work, averaged->results[top], options.weighting, out,
                   &averaged->largest);
    return out;
  }
  DataSetOutcome out = outcomefrom(file, data, corrections, chosen, result);
  if (options.report) out.core = core;
  const int k = cellrefine::errorterms(result.selection);
  applyoptions(options, data, chosen.best_chisq[static_cast<std::size_t>(k)], result.freedom,
               std::move(excluded), out);
  if (k > 0 && !corrections.applied) {
    // Unless the trial fits gave it, the cell alone, in a work of its own: work keeps the final
    // fit's equations for the diagnostics.
    std::unique_ptr<cellrefine::RefinementResult> alone = std::move(alone_of_trials);
    if (!alone) {
      alone = std::make_unique<cellrefine::RefinementResult>();
      cellrefine::ErrorTermSelection cell;
      cell.mode = cellrefine::RefinementMode::user_defined;
      const auto alone_work = std::make_unique<cellrefine::RefineWork>();
      cellrefine::Selection alone_chosen;
      cellrefine::RefineMemory alone_memory{};
      cellrefine::refine(data, corrections, cell, alone_memory, *alone_work, alone_chosen, *alone,
                         options.weighting);
    }
    if (alone->status == cellrefine::RefineStatus::ok)
      out.misfit = misfitfacts(cellrefine::misfitof(result.table, alone->table));
  }
  adddiagnostics(data, corrections, *work, result, options.weighting, out);
  return out;
}

}  // namespace results
