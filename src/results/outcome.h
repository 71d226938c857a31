// The one record of what became of a data set: read, refused, failed or refined, with every value
// that a writer or a binding quotes. Filled from the core's results in one place (refinement.h);
// the writers add nothing of their own.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cellrefine/data_set.h"
#include "cellrefine/refine.h"

namespace results {

enum class OutcomeMode { automatic, user_defined, known, averaged };

// A cell parameter. held: fixed or tied by the crystal system (90 degrees, b = a), printed and
// written without esd; equal_to names the parameter it is tied to ("a"), empty for a fixed value.
// undetermined: the lines do not fix it (it leans on a direction the fit could not see); its
// value is no result and its esd (0 here) none: written as undetermined, null, ?.
struct CellValue {
  double value = 0;
  double esd = 0;
  bool held = false;
  std::string equal_to;
  bool undetermined = false;
};

// One error term in instrument units. Neither refined nor known: no value.
struct TermValue {
  bool refined = false;
  bool known = false;
  double value = 0;
  double esd = 0;  // refined only
  const char* unit = "";
  bool undetermined = false;  // refined, but the lines do not fix it (as for a CellValue)
};

// One step of the automatic selection, from three terms down: the best selection of `terms`
// terms against the best of one fewer.
struct FtestStep {
  int terms = 0;
  std::array<bool, 3> selection{};  // zero shift, displacement, transparency
  double chisq = 0;                 // best chi-square with `terms` terms
  double chisq_fewer = 0;           // with one term fewer
  int freedom = 0;                  // nu of the step
  bool lowered = true;              // the chi-square went down (else the stability test failed)
  std::optional<double> f;          // absent when not lowered
  std::optional<double> probability;  // -1 from the F-test when freedom < 1
  bool kept = false;
};

// Diagnostics of one line, when they have been computed (absent otherwise).
// The cell refined without one line, with the same error terms: each of a, b, c, alpha, beta,
// gamma, volume as in DataSetOutcome::cell, and its change from the full refinement in units of
// the full refinement's esd (none where that esd is 0 or the parameter is held).
struct LineDeletion {
  bool refined = false;  // false: the line cannot be spared
  std::array<CellValue, 7> cell{};
  std::array<std::optional<double>, 7> shift_in_esd{};
};

struct LineDiagnostics {
  double leverage = 0;
  std::optional<double> rstudent;  // undefined when nu < 2 or the leverage is 1
  bool outlier = false;
  bool high_leverage = false;  // above 2M/N: a line the fit leans on
  std::optional<LineDeletion> deletion;  // outliers only
};

struct LineValue {
  int h = 0, k = 0, l = 0;
  double two_theta_obs = 0;        // degrees, as read
  double two_theta_corrected = 0;  // degrees, for the known and the refined errors
  double two_theta_calc = 0;       // degrees, from the refined cell
  double d_obs = 0;                // angstrom, from the corrected two-theta
  double d_calc = 0;
  std::optional<LineDiagnostics> diagnostics;
};

// What a refined result can and cannot carry; kindname (warnings.h) gives each its JSON spelling.
enum class WarningKind {
  undetermined,
  correlation,
  few_degrees_of_freedom,
  negative_absorption,
  large_zero_shift,
  large_displacement,
  no_divergence,
  outlier,
  leverage,
  unstable,
  no_convergence,
};

// message: one line saying what it means for the result.
struct Warning {
  WarningKind kind = WarningKind::correlation;
  std::string message;
};

// Averaged mode: one of the eight subsets of zero shift, displacement and transparency.
struct SubsetOutcome {
  std::array<bool, 3> terms{};   // zero shift, displacement, transparency
  double chisq = 0;              // of its fit with the nominal sigma
  std::optional<double> aicc;    // undefined with too few lines or an exact fit
  double weight = 0;             // 0 when not admissible
  int freedom = 0;
  bool admissible = false;
  std::string reason;            // why not admissible; empty when it is
  std::optional<std::array<CellValue, 7>> cell;  // absent when no cell was formed
};

// Averaged mode: the cell of the outcome is the average; the d-spacing table, the fit and the
// error terms are those of the top subset.
struct AveragedOutcome {
  std::vector<SubsetOutcome> subsets;     // in the automatic mode's order of fits
  std::array<double, 3> importance{};     // summed weight of the subsets holding each term
  int top = 0;                            // index into subsets
  bool determined = false;                // its weight is 0.5 or more (else its terms are indicated)
};

// Known: the settings, applied to each observed angle. Refined: A + B cos(theta) +
// C sin(2 theta) + D cot(theta), degrees of two-theta, A..C as the report gives them.
struct CorrectionCurve {
  cellrefine::CorrectionSettings known;  // known.applied: the angles were corrected by these
  double radius = 0;                     // goniometer radius the known corrections use, mm
  bool refined = false;
  double A = 0, B = 0, C = 0, D = 0;
};

// The core's own records of the dialog's way through a data set, which the classic report lays
// out as the dialog does: the data as read with its corrected angles, and the refinement of the
// automatic mode's choice (of the listed terms when they are listed), even when the averaged
// mode then takes another.
struct CoreRun {
  cellrefine::DataSet data;
  cellrefine::CorrectionSettings corrections;
  std::optional<std::string> refusal;  // the checks refused the data set: the reason
  bool unstable = false;               // the automatic mode's stability test failed
  bool fitted = false;                 // the final fit ended with status ok: result holds it
  cellrefine::RefinementResult result;
};

struct DataSetOutcome {
  std::string file;  // as named on the command line
  // The error, when the data set could not be read, was refused or failed; nothing below is set
  // then except the title when it was read, and `core` once it was read.
  std::optional<std::string> error;
  std::string title;  // trailing blanks removed
  int system_code = 0;
  std::string system_name;  // "cubic"
  std::string setting;      // the axes the code implies ("hexagonal axes, gamma = 120"), or empty
  int lines = 0;
  int freedom = 0;
  double wavelength = 0;  // angstrom
  OutcomeMode mode = OutcomeMode::automatic;

  // Automatic mode: the terms it chose from and each step of the F-test.
  std::vector<FtestStep> ftest;
  bool unstable = false;
  int nonconverged = 0;  // singular values that ran out of iterations, over every fit

  // The final fit in its own units: parameter names in fit order, values, and the M x M
  // covariance (row by row) as the fit returns it; the correlation follows from it.
  std::vector<std::string> parameters;
  std::vector<double> values;
  std::vector<double> covariance;

  // a, b, c (angstrom), alpha, beta, gamma (degrees), volume (cubic angstrom)
  std::array<CellValue, 7> cell{};
  // Every esd of the cell is 0: lines computed without error fit exactly.
  bool exact_fit = false;

  // zero shift (degrees two-theta), displacement (mm), transparency as the absorption
  // coefficient (1/mm), flat specimen as the equatorial divergence (degrees).
  TermValue zero_shift, displacement, transparency, flat_specimen;
  double known_thickness = 0;  // mm, with a known absorption coefficient
  // The refined flat-specimen coefficient (unscaled, 1/angstrom^2) when it is 0 or more: then
  // there is no divergence to state.
  std::optional<std::array<double, 2>> flat_coefficient;

  double rms_two_theta = 0;  // degrees, corrected minus calculated
  std::vector<LineValue> reflections;

  std::vector<Warning> warnings;

  std::optional<AveragedOutcome> averaged;  // averaged mode only

  // The two-theta correction that was applied, for the plot's lower panel.
  CorrectionCurve correction;

  // Set once the data set was read, whatever became of it then.
  std::shared_ptr<const CoreRun> core;
};

inline constexpr const char* cell_names[7] = {"a", "b", "c", "alpha", "beta", "gamma", "volume"};

// A refined outcome with a cell parameter or an error term the lines do not determine: not every
// quantity is a result, and the data set's status says so.
inline bool undetermined(const DataSetOutcome& o) {
  for (const CellValue& v : o.cell)
    if (v.undetermined) return true;
  return o.zero_shift.undetermined || o.displacement.undetermined || o.transparency.undetermined ||
         o.flat_specimen.undetermined;
}

}  // namespace results
