// The one record of what became of a data set: read, refused, failed or refined, with every value
// that a writer or a binding quotes. Filled from the core's results in one place (refinement.h);
// the writers add nothing of their own.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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
  std::array<bool, 3> selection{};    // zero shift, displacement, transparency
  double chisq = 0;                   // best chi-square with `terms` terms
  double chisq_fewer = 0;             // with one term fewer
  int freedom = 0;                    // nu of the step
  bool lowered = true;                // the chi-square went down (else the stability test failed)
  std::optional<double> f;            // absent when not lowered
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

// A value held apart from its owner, with std::optional's reading (test, *, ->) and copying: the
// deletion refit of a line is made for a few lines only, so that every line carries one pointer
// for it rather than the whole record.
template <class T>
class OutOfLine {
 public:
  OutOfLine() = default;
  OutOfLine(const T& value) : p_(std::make_unique<T>(value)) {}  // NOLINT: as an optional converts
  OutOfLine(T&& value) : p_(std::make_unique<T>(std::move(value))) {}  // NOLINT
  OutOfLine(std::nullopt_t) {}                                         // NOLINT
  OutOfLine(const OutOfLine& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  OutOfLine(OutOfLine&&) noexcept = default;
  OutOfLine& operator=(const OutOfLine& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  OutOfLine& operator=(OutOfLine&&) noexcept = default;
  OutOfLine& operator=(std::nullopt_t) {
    p_.reset();
    return *this;
  }

  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const T& operator*() const { return *p_; }
  T& operator*() { return *p_; }
  const T* operator->() const { return p_.get(); }
  T* operator->() { return p_.get(); }
  void reset() { p_.reset(); }

 private:
  std::unique_ptr<T> p_;
};

struct LineDiagnostics {
  double leverage = 0;
  std::optional<double> rstudent;  // undefined when nu < 2 or the leverage is 1
  bool outlier = false;            // |t| beyond the Bonferroni bound of the data set
  bool high_leverage = false;  // a leverage that matters: the cell moves with the line, or h near 1
  // Leaving the line out moves a free cell parameter by this many quoted esds at most (lines
  // whose refit was worth making).
  std::optional<double> leverage_shift;
  OutOfLine<LineDeletion> deletion;  // outliers and the lines refitted for their leverage
};

struct LineValue {
  int h = 0, k = 0, l = 0;
  double two_theta_obs = 0;        // degrees, as read
  double two_theta_corrected = 0;  // degrees, for the known and the refined errors
  double two_theta_calc = 0;       // degrees, from the refined cell
  double d_obs = 0;                // angstrom, from the corrected two-theta
  double d_calc = 0;
  double sigma = 0;  // sigma(2theta) it was weighted by (floor applied), degrees; 0 unweighted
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
  line_list,  // the reader of a line list doubts the lines (they fit the given cell's system badly)
  misfit,     // the refined terms carry the corrected lines away from the cell
  sigma_scale,    // chi-square / nu with the lines' own sigma says they are far too small or large
  scatter_trend,  // the scatter of the lines changes with angle
  // The average refines one of zero shift and displacement, and the lines hardly tell it from both
  zero_and_displacement,
};

// A line left out of the refinement: named with --exclude, or rejected as an outlier, then with
// its studentized deleted residual in the top subset and the bound it exceeded.
struct DroppedLine {
  int h = 0, k = 0, l = 0;
  double two_theta_obs = 0;  // degrees, as read
  double rstudent = 0;       // rejected only
  double bound = 0;
};

// The refinement against the cell refined alone, in degrees of two-theta (corrected minus
// calculated); above and below: lines whose calculated angle is above or below the corrected.
struct MisfitFacts {
  bool misfit = false;
  double rms = 0, rms_cell = 0;
  int above = 0, below = 0;
};

// message: one line saying what it means for the result.
struct Warning {
  WarningKind kind = WarningKind::correlation;
  std::string message;
};

// Averaged mode: one of the sixteen subsets of zero shift, displacement, transparency and flat
// specimen.
struct SubsetOutcome {
  std::array<bool, 4> terms{};  // zero shift, displacement, transparency, flat specimen
  double chisq = 0;             // of its fit with the nominal sigma
  std::optional<double> aicc;   // undefined with too few lines or an exact fit
  double weight = 0;            // 0 when not admissible
  int freedom = 0;
  bool admissible = false;
  std::string reason;                            // why not admissible; empty when it is
  std::optional<std::array<CellValue, 7>> cell;  // absent when no cell was formed
};

// Averaged mode: the cell of the outcome is the average; the d-spacing table, the fit and the
// error terms are those of the top subset.
struct AveragedOutcome {
  std::vector<SubsetOutcome> subsets;  // in the automatic mode's order of fits
  std::array<double, 4> importance{};  // summed weight of the subsets holding each term
  int top = 0;                         // index into subsets
  bool determined = false;             // its weight is 0.5 or more (else its terms are indicated)
  // The subset holding zero shift and displacement whose esds the average quotes where they are
  // the larger (the top subset holds one of the two); -1 when none. The largest ratio of its esd to the average's own, and
  // the cell parameter (0 to 5) that has it.
  int pair = -1;
  double pair_ratio = 0;
  int pair_parameter = 0;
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

// The CIF item a series value fills: the temperature in K, the pressure in kPa, or none (the
// value goes to the data reduction text).
enum class AmbientItem { none, temperature, pressure };

// One value of the series file (--series) for this data set: its column's name and number, and
// the value converted to its CIF item's unit.
struct SeriesValue {
  std::string name;  // "temperature_K"
  double value = 0;
  AmbientItem ambient = AmbientItem::none;
  double ambient_value = 0;
};

struct DataSetOutcome {
  std::string file;  // as named on the command line
  // The series file's values for the data set, in the order of its header; empty without one.
  std::vector<SeriesValue> series;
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
  // The final fit's chi-square over its degrees of freedom, with the nominal sigma; none without
  // degrees of freedom.
  std::optional<double> chisq_per_freedom;
  std::vector<LineValue> reflections;

  std::vector<Warning> warnings;
  // What the reading chose or left out (columns not read, a trial cell formed from the lines, the
  // cell alone for d-spacings), one line each.
  std::vector<std::string> notes;

  std::optional<AveragedOutcome> averaged;  // averaged mode only

  double level = 0.9;  // the F-test's level (automatic mode)
  // Weighted by each line's sigma(2theta), raised to the floor (degrees); chi-square / nu of the
  // fit shown in the lines' own sigma (the esds are scaled by the observed scatter all the same).
  bool weighted = false;
  double sigma_floor = 0;
  std::optional<double> sigma_chisq_per_freedom;
  std::vector<DroppedLine> excluded;    // named by the user, in file order
  bool rejecting = false;               // outliers were sought (averaged mode)
  std::vector<DroppedLine> rejected;    // in the order they were dropped
  std::optional<double> outlier_bound;  // the Bonferroni bound the lines' t were judged against
  std::optional<MisfitFacts> misfit;    // when error terms were refined
  std::optional<double> scatter_trend;  // the probability of Koenker's test, when defined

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
