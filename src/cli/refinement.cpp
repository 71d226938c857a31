// The core's records turned into the command line's: instrument units, names and the esds of
// what the crystal system leaves free. Each file starts with a fresh memory of the automatic
// mode, so no selection carries over from one file to the next.
#include "cli/refinement.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "cellrefine/averaging.h"
#include "cellrefine/corrections.h"
#include "cellrefine/metric.h"
#include "cli/averaged_output.h"
#include "cli/data_set_reader.h"
#include "cli/diagnosis.h"
#include "run/driver.h"
#include "run/report.h"
#include "textio/units.h"

namespace cli {
namespace {

// Far beyond any data set (301 reflections are read at most), short of what memory holds.
constexpr std::size_t max_file_bytes = std::size_t{64} << 20;

using cellrefine::CrystalSystem;

// Cuts trailing spaces only: "Si  " has its last other character at index 1 and gives substr(0,
// 2). A title of nothing but spaces, or an empty one, finds no such character and gives an empty
// string.
std::string trimmed(const std::string& title) {
  const std::size_t last = title.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : title.substr(0, last + 1);
}

// The cast to unsigned char comes first because std::tolower is undefined for a negative char
// other than EOF, which a non-ASCII byte can be.
std::string lowercase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// a b c alpha beta gamma: what each system holds, and to which parameter a tied one is equal.
void holdcell(CrystalSystem system, std::array<CellValue, 7>& cell) {
  // Indices 0 to 5 are a, b, c, alpha, beta, gamma; 6 is the volume, which is never held here. The
  // value is left as it is: only the flag and the esd change.
  auto fix = [&](int i) {
    cell[static_cast<std::size_t>(i)].held = true;
    cell[static_cast<std::size_t>(i)].esd = 0;
  };
  // A tied parameter is held as well, so its own esd is 0; the uncertainty is read at the
  // parameter that equal_to names.
  auto tie = [&](int i, const char* to) {
    fix(i);
    cell[static_cast<std::size_t>(i)].equal_to = to;
  };
  // What no case touches stays free: for monoclinic a, b, c and beta, for rhombohedral a and
  // alpha. The tie names point at those free ones, so a tie must never name a held parameter.
  switch (system) {
    case CrystalSystem::triclinic: break;
    case CrystalSystem::monoclinic:
      fix(3);
      fix(5);
      break;
    case CrystalSystem::orthorhombic:
      fix(3), fix(4), fix(5);
      break;
    case CrystalSystem::hexagonal:
    case CrystalSystem::tetragonal:
      tie(1, "a");
      fix(3), fix(4), fix(5);
      break;
    case CrystalSystem::rhombohedral:
      tie(1, "a"), tie(2, "a");
      tie(4, "alpha"), tie(5, "alpha");
      break;
    case CrystalSystem::cubic:
      tie(1, "a"), tie(2, "a");
      fix(3), fix(4), fix(5);
      break;
  }
}

// Only the systems whose axes could be chosen in more than one way have a text; the others give an
// empty string, as does a value outside the enumerators.
const char* setting(CrystalSystem system) {
  switch (system) {
    case CrystalSystem::monoclinic: return "b unique, alpha = gamma = 90";
    case CrystalSystem::hexagonal: return "hexagonal axes, gamma = 120 (hexagonal or trigonal)";
    case CrystalSystem::rhombohedral: return "rhombohedral axes, a = b = c, alpha = beta = gamma";
    case CrystalSystem::triclinic:
    case CrystalSystem::orthorhombic:
    case CrystalSystem::tetragonal:
    case CrystalSystem::cubic: return "";
  }
  return "";
}

// The coefficient of 1/d^2 that a cell term moves first: dA for the cubic a*^2, dD for the
// rhombohedral cross term.
std::string cellparameter(unsigned moved) {
  // The names stand in bit order, and the lowest set bit wins: 000111 in binary gives "dA", 111000
  // gives "dD". With none of the six bits set the result is "d?".
  static constexpr const char* names[6] = {"dA", "dB", "dC", "dD", "dE", "dF"};
  for (int bit = 0; bit < 6; ++bit) {
    if ((moved >> bit) & 1u) return names[bit];
  }
  return "d?";
}

}  // namespace

// Copies and rearranges what the fit left and refines nothing. The system code must be one that
// crystalsystem knows, since its answer is dereferenced at once, and result.table must hold an
// entry for each reflection, in the same order as the data. The diagnostics are not made here:
// refinefile adds them afterwards.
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
  // Applied corrections decide first: a run with known corrections is reported as known even when
  // its selection was automatic.
  o.mode = corrections.applied ? OutcomeMode::known
           : s.mode == cellrefine::RefinementMode::automatic ? OutcomeMode::automatic
                                                             : OutcomeMode::user_defined;
  o.unstable = chosen.unstable;
  // The term choice and the final fit each count their own failures to converge, so both go into
  // the sum.
  o.nonconverged = chosen.nonconverged + result.nonconverged;
  // Only the automatic mode tests terms against each other, so for a user's own selection the list
  // of steps stays empty.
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
      // F and its probability are copied only for a step that lowered chi-squared; otherwise both
      // keep their defaults, so that a writer can tell "no test" from a number.
      if (c.improved) {
        step.f = c.f;
        // fprob answers -1 when no degree of freedom is left: no probability at all.
        if (c.probability >= 0) step.probability = c.probability;
      }
      step.kept = c.kept;
      o.ftest.push_back(step);
    }
  }

  // The order of names must be the order of the fit's parameters: the n cell terms first, then the
  // refined error terms in this fixed sequence. One cell term and a zero shift give two names, two
  // values and four covariances. A term added out of place would put names on the wrong numbers.
  const int n = result.cell_terms;
  const int m = result.params;
  for (int j = 0; j < n; ++j) o.parameters.push_back(cellparameter(facts.moved[static_cast<std::size_t>(j)]));
  if (s.zero_shift) o.parameters.push_back("zero_shift");
  if (s.displacement) o.parameters.push_back("displacement");
  if (s.transparency) o.parameters.push_back("transparency");
  if (s.flat_specimen) o.parameters.push_back("flat_specimen");
  for (int j = 0; j < m; ++j) o.values.push_back(result.fit.p[static_cast<std::size_t>(j)]);
  // Stored row by row, (i, j) at i * m + j: with m = 3, element (1, 2) is at index 5.
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) o.covariance.push_back(result.fit.covariance(i, j));
  }

  const cellrefine::UnitCell& c = result.cell;
  const cellrefine::CellErrors& e = result.cell_errors;
  const double values[7] = {c.a, c.b, c.c, c.alpha, c.beta, c.gamma, result.volume};
  const double esds[7] = {e.a, e.b, e.c, e.alpha, e.beta, e.gamma, e.volume};
  // Every value starts as free, and holdcell then marks the held ones. The loop has to come first,
  // since it would reset the marks.
  for (std::size_t i = 0; i < 7; ++i) o.cell[i] = CellValue{values[i], esds[i], false, ""};
  holdcell(system, o.cell);
  // The fit counts as exact when every free value has an esd of 0. Held ones are skipped because
  // their 0 says nothing about the scatter; the volume is always among those looked at.
  o.exact_fit = true;
  for (const CellValue& v : o.cell) {
    if (!v.held && v.esd != 0) o.exact_fit = false;
  }

  const cellrefine::ErrorTermValues& t = result.terms;
  const bool known = corrections.applied;
  // Each term is {refined, known, value, esd, unit}. A refined term takes the fit's value and esd,
  // any other the correction's value with esd 0. It is called known only when corrections were
  // applied and this one is not 0.
  o.zero_shift = {s.zero_shift, known && corrections.zero_shift != 0,
                  s.zero_shift ? t.zero : corrections.zero_shift, s.zero_shift ? t.sd_zero : 0,
                  "deg two-theta"};
  o.displacement = {s.displacement, known && corrections.displacement != 0,
                    s.displacement ? t.ssd : corrections.displacement, s.displacement ? t.sd_ssd : 0,
                    "mm"};
  o.transparency = {s.transparency, known && corrections.absorption != 0,
                    s.transparency ? t.mu : corrections.absorption, s.transparency ? t.sd_mu : 0,
                    "1/mm"};
  o.known_thickness = corrections.thickness;
  if (s.flat_specimen) {
    // Only a negative coefficient corresponds to a real divergence; the test also keeps the square
    // root below real and the division by it away from 0.
    if (t.flat < 0) {
      // divergence = (180/pi) sqrt(-6 e): to first order its esd is (180/pi) 3 sd_e / sqrt(-6 e).
      const double to_deg = 180.0 / cellrefine::pi();
      // For e = -6e-6 with sd 6e-7 the root is 0.006, so the divergence is 0.344 deg and its esd
      // 57.296 * 3 * 6e-7 / 0.006 = 0.017 deg: a 10% error in e becomes 5% in the angle.
      o.flat_specimen = {true, false, t.divergence, to_deg * 3.0 * t.sd_flat / std::sqrt(-6.0 * t.flat), "deg"};
    } else {
      // With no real divergence to give, the coefficient itself is shown in its own unit.
      // flat_coefficient is set in this branch alone, so the unit and that field go together.
      o.flat_specimen = {true, false, t.flat, t.sd_flat, "1/A^2"};
      o.flat_coefficient = std::array<double, 2>{t.flat, t.sd_flat};
    }
  } else {
    // When the term is not refined, the value is the slit's divergence in degrees, not a
    // coefficient.
    o.flat_specimen = {false, known && corrections.divergence_slit != 0, corrections.divergence_slit, 0, "deg"};
  }

  double sum = 0;
  for (int i = 0; i < data.count(); ++i) {
    const auto u = static_cast<std::size_t>(i);
    const cellrefine::Reflection& r = data.reflections[u];
    const cellrefine::ReflectionResult& x = result.table[u];
    // The last member starts empty, as nothing here computes it.
    o.reflections.push_back({r.h, r.k, r.l, r.two_theta_obs, x.two_theta_cor, x.two_theta_cal, x.d_obs,
                             x.d_cal, std::nullopt});
    sum += x.delta_two_theta * x.delta_two_theta;
  }
  // Without reflections the result is 0 instead of 0/0. Differences of 0.01 and -0.02 deg give
  // sqrt(0.0005 / 2) = 0.0158 deg.
  o.rms_two_theta = data.count() > 0 ? std::sqrt(sum / data.count()) : 0.0;
  return o;
}

// Goes through reading, checking, choosing terms and the final fit, and leaves by `failed` at the
// first step that cannot go on. The report is written along the way, so the order of the run::
// calls is the order of its text.
FileRefinement refinefile(const std::string& file, const Options& options, bool report) {
  FileRefinement out;
  DataSetOutcome& o = out.outcome;
  o.file = file;
  // The complaint follows "FILE:" directly, so it begins with a space or a line number: "x.dat:
  // cannot be opened", "x.dat:12: ...". `out` is moved from, taking along whatever the outcome
  // holds so far, such as the title; the caller must therefore return at once.
  auto failed = [&](std::string complaint, std::string error) {
    out.complaint = file + ":" + complaint;
    o.error = std::move(error);
    return std::move(out);
  };

  std::error_code ec;
  // Asked before opening, because some platforms open a folder as a stream and fail only at the
  // read. The error_code form does not throw, and a name that does not exist goes on to the open
  // below.
  if (std::filesystem::is_directory(file, ec)) return failed(" is a folder, not a data set", "a folder, not a data set");
  std::ifstream in(file, std::ios::binary);
  if (!in) return failed(" cannot be opened", "cannot be opened");
  // Read with bounds: a device or an endless stream (a link to /dev/zero) ends as a refusal at
  // the line that outgrows the reader's limit, not in exhausted memory.
  std::string bytes;
  // Both outlive a chunk, so a line that spans several chunks is measured from its true start and
  // only new bytes are scanned.
  std::size_t line_start = 0;
  int lines = 1;
  // The last, short read fails but still delivers bytes, hence the gcount test. A file of 70000
  // bytes gives 65536, then 4464 with the stream failed, then 0, which ends the loop.
  for (char chunk[65536]; in.read(chunk, sizeof chunk) || in.gcount() > 0;) {
    const std::size_t from = bytes.size();
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    for (std::size_t i = from; i < bytes.size(); ++i) {
      if (bytes[i] == '\n') line_start = i + 1, ++lines;
    }
    // Measures the line still open at the end of the chunk; `lines` is its number, counted from 1.
    if (bytes.size() - line_start > textio::max_line_length) {
      const std::string line = std::to_string(lines);
      return failed(line + ": line longer than 1 MiB", "line " + line + ": line longer than 1 MiB");
    }
    // Catches an endless stream of short lines, which never meets the line limit. At most one
    // chunk beyond the limit is held.
    if (bytes.size() > max_file_bytes) return failed(" larger than 64 MiB, not a data set", "larger than 64 MiB, not a data set");
  }
  // The end of the file also stops the loop, but only a real read error sets badbit. Without this
  // test a file cut short by such an error would be refined as if complete.
  if (in.bad()) return failed(" cannot be read", "cannot be read");

  const std::unique_ptr<ReadDataSet> read = readdataset(bytes);
  if (read->error) {
    if (read->error->line > 1) o.title = trimmed(read->data.title);
    const std::string line = std::to_string(read->error->line);
    return failed(line + ": " + read->error->what, "line " + line + ": " + read->error->what);
  }
  cellrefine::DataSet& data = read->data;
  o.title = trimmed(data.title);

  cellrefine::CorrectionSettings corrections;
  if (options.known) corrections = *options.known;
  cellrefine::ErrorTermSelection requested = options.selection;
  // The averaged mode's report is that of the dialog's own choice, the automatic mode.
  const bool average = options.terms == TermsChoice::average;
  requested.mode = options.terms == TermsChoice::user_defined ? cellrefine::RefinementMode::user_defined
                                                              : cellrefine::RefinementMode::automatic;
  // Comes before the check and the choice of terms, since neither of those is handed the
  // corrections.
  cellrefine::observedthetas(data, corrections);

  if (report) run::rephead(data);
  const cellrefine::Refusal why = cellrefine::checkdataset(data, requested);
  if (why) {
    const std::string text = run::refusaltext(data, why);
    if (report) run::reprefused(text, false);
    return failed(" data set refused: " + text, "data set refused: " + text);
  }
  if (report && corrections.applied) run::repcorr(corrections, data);

  // Fresh for every file: the first data set of a run.
  cellrefine::RefineMemory memory{};
  const auto work = std::make_unique<cellrefine::RefineWork>();
  const auto result = std::make_unique<cellrefine::RefinementResult>();
  const cellrefine::Selection chosen = cellrefine::chooseterms(data, requested, memory, *work);
  if (report && chosen.unstable) run::repunstable();
  // The final fit runs only on a choice that succeeded. It uses the same work object as the
  // choice, and adddiagnostics reads that object later.
  if (chosen.status == cellrefine::RefineStatus::ok) cellrefine::finalfit(data, corrections, chosen, *work, *result);
  // result->status means something only if finalfit ran; otherwise the status of the choice stands
  // for the whole.
  const cellrefine::RefineStatus status =
      chosen.status == cellrefine::RefineStatus::ok ? result->status : chosen.status;
  if (status != cellrefine::RefineStatus::ok && average) {
    if (report) run::repfailed(false);  // the F-test's choice failed; the average may not
  } else if (status != cellrefine::RefineStatus::ok) {
    if (report) run::repfailed(false);
    const char* why_text = status == cellrefine::RefineStatus::no_cell
                               ? "refinement failed: the refined coefficients describe no cell"
                               : "refinement failed: a value that is no finite number";
    return failed(std::string(" ") + why_text, why_text);
  }
  if (report && status == cellrefine::RefineStatus::ok) {
    run::repfit(*result);
    run::represults(data, corrections, *result);
  }
  if (average) {
    const auto averaged = std::make_unique<cellrefine::AveragedRefinement>();
    // Reuses the work object, so what the fit above left there is gone; the report of that fit is
    // already written by now.
    cellrefine::averagerefine(data, corrections, *work, *averaged);
    // Tested before average.ok, so that a failed fit is reported as such and not as a lack of
    // reflections.
    const cellrefine::RefineStatus alone = averaged->results[0].status;
    if (alone != cellrefine::RefineStatus::ok) {
      const char* why_text = alone == cellrefine::RefineStatus::no_cell
                                 ? "refinement failed: the refined coefficients describe no cell"
                                 : "refinement failed: a value that is no finite number";
      return failed(std::string(" ") + why_text, why_text);
    }
    if (!averaged->average.ok) {
      const int n = averaged->fits[0].params;
      const std::string text = std::to_string(data.count()) + " reflections for " + std::to_string(n) +
                               (n == 1 ? " parameter" : " parameters") +
                               ": averaging needs 3 degrees of freedom for the cell alone "
                               "(--terms none refines it)";
      return failed(" data set refused: " + text, "data set refused: " + text);
    }
    // `top` indexes chosen and results alike. outcomefrom replaces the whole outcome, so the
    // average and the diagnostics must be added after it.
    const auto top = static_cast<std::size_t>(averaged->average.top);
    out.outcome = outcomefrom(file, data, corrections, averaged->chosen[top], averaged->results[top]);
    applyaverage(*averaged, out.outcome);
    // The work holds the top subset's final fit: the diagnostics are its.
    adddiagnostics(data, corrections, *work, averaged->results[top], out.outcome);
    return out;
  }
  // Status is ok here: any other has returned above, and so has the averaged mode.
  out.outcome = outcomefrom(file, data, corrections, chosen, *result);
  adddiagnostics(data, corrections, *work, *result, out.outcome);
  return out;
}

}  // namespace cli
