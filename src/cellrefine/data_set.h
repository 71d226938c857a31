// The records a refinement works on: one data set as read, the known corrections and the
// error-term selection; the crystal systems and what each of them fixes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cellrefine {

// The most reflections the dialog's file rules take: its reader stops at the next one and marks
// the data set too_many, which checkdataset refuses. Nothing in the refinement is sized by it; a
// data set of any length refines.
inline constexpr int max_reflections = 300;
inline constexpr int title_length = 80;

// Lengths in angstrom; angles in degrees (b^c, c^a, a^b).
struct UnitCell {
  double a = 0, b = 0, c = 0;
  double alpha = 0, beta = 0, gamma = 0;
};

enum class CrystalSystem : std::int32_t {
  triclinic = 1,
  monoclinic = 2,
  orthorhombic = 3,
  hexagonal = 4,
  rhombohedral = 5,
  tetragonal = 6,
  cubic = 7,
};

// The one conversion from the code of a data set file: none for a code outside 1 to 7.
std::optional<CrystalSystem> crystalsystem(std::int32_t code);

// What a crystal system does with one of the six cell parameters: the fit refines it (free), it
// equals another parameter (tied, e.g. b = a in a tetragonal cell), or it stays at a value of
// the system's axes (fixed, e.g. gamma = 120 degrees on hexagonal axes).
enum class CellRole : std::uint8_t { free, tied, fixed };

// The cell parameters in the order a, b, c, alpha, beta, gamma (the index of CellParameter::to).
inline constexpr std::array<const char*, 6> cell_parameter_names{"a",     "b",    "c",
                                                                 "alpha", "beta", "gamma"};

struct CellParameter {
  CellRole role = CellRole::free;
  int to = -1;       // tied: the index of the free parameter it equals
  double value = 0;  // fixed: degrees (only angles are fixed)
};

// What a crystal system holds and ties: the cell terms of the fit and which of the coefficients
// A..F (bits 0..5) each cell term moves, its name in the report, and the role of each of
// a, b, c, alpha, beta, gamma. The refined cell, its errors and the averaged cell follow `cell`:
// a tied parameter takes the value and the error of the one it equals, a fixed one its value and
// an error of 0.
struct SystemFacts {
  int cell_terms = 0;
  std::array<unsigned, 6> moved{};
  const char* name = "";
  std::array<CellParameter, 6> cell{};
};
const SystemFacts& facts(CrystalSystem system);

// Parameter i (0 to 5: a, b, c, alpha, beta, gamma) of a cell.
double cellparameter(const UnitCell& cell, int i);
void setcellparameter(UnitCell& cell, int i, double value);

// Gives every tied parameter of the cell the value of the one it equals and every fixed one its
// value; the free ones are left as they are.
void holdcell(const SystemFacts& facts, UnitCell& cell);

struct Reflection {
  std::int32_t h = 0, k = 0, l = 0;
  double two_theta_obs = 0;  // degrees, as read
  double auxiliary = 0;      // kept and written back; sigma(2theta) in degrees when weighted by it
  double theta = 0;          // radians, after the known corrections (observedtheta)
};

struct DataSet {
  std::string title = std::string(title_length, ' ');
  double wavelength = 0;         // angstrom
  double goniometer_radius = 0;  // mm
  std::int32_t system_code = 0;  // as read; crystalsystem() tells whether it is one
  UnitCell trial_cell;
  std::vector<Reflection> reflections;  // in file order
  bool too_many = false;  // the reader stopped at a limit of its own (the dialog's 300)

  int count() const { return static_cast<int>(reflections.size()); }  // N
};

struct CorrectionSettings {
  bool applied = false;
  double zero_shift = 0;       // degrees of two-theta
  double displacement = 0;     // mm
  double absorption = 0;       // linear absorption coefficient, 1/mm
  double thickness = 0;        // mm
  double divergence_slit = 0;  // degrees
};

enum class RefinementMode { automatic, user_defined };

// How the lines are weighted: all alike (the dialog's way), or each by its own sigma(2theta), the
// auxiliary value of its line, raised to `floor` (degrees) where it is smaller so that no line
// with a tiny sigma carries the cell. The esds are scaled by the observed scatter either way.
struct Weighting {
  bool by_sigma = false;
  double floor = 0;
};

// The weighting's sigma of a line, in degrees of two-theta.
double linesigma(const Weighting& weighting, const Reflection& r);

// The flags in column order of the error terms.
struct ErrorTermSelection {
  bool zero_shift = false;
  bool displacement = false;
  bool transparency = false;
  bool flat_specimen = false;
  RefinementMode mode = RefinementMode::automatic;
};

// The subsets of zero shift, displacement and transparency, in the automatic mode's fit order
// (transparency changes fastest, zero shift slowest): subset c holds zero shift when c & 4,
// displacement when c & 2 and transparency when c & 1; subset 0 is the cell alone. The automatic
// mode fits all of them; the averaged mode refines each of them.
inline constexpr int subset_count = 8;

// The three flags of subset c: zero shift, displacement, transparency.
std::array<bool, 3> subsetterms(int c);

// The selection of subset c in the given mode: its three flags, the flat-specimen term off.
ErrorTermSelection subsetselection(int c, RefinementMode mode);

// Why a data set cannot be refined: the first of these checks that fails, in this order.
enum class RefusalKind {
  none,
  system_code,      // not one of the seven systems (data.system_code)
  too_many,         // the reader found more reflections than it takes (data.too_many)
  too_few,          // count <= params: no degree of freedom left
  no_trial_cell,    // an edge of 0 or less, or three angles that close no cell
  zero_indices,     // reflection has indices 0 0 0
  two_theta_range,  // reflection's corrected two-theta is not inside 0 to 180
};

struct Refusal {
  RefusalKind kind = RefusalKind::none;
  int reflection = 0;  // 1-based, in file order (zero_indices, two_theta_range)
  int count = 0;       // reflections stored (too_few)
  int params = 0;      // cell terms, plus the chosen error terms in user-defined mode (too_few)
  explicit operator bool() const { return kind != RefusalKind::none; }
};

// The checks before a refinement; theta of every reflection must be filled (observedtheta).
Refusal checkdataset(const DataSet& data, const ErrorTermSelection& selection);

// Cell term count of a crystal system code (0 for a code outside 1 to 7).
int cellterms(std::int32_t code);

// Number of error-term flags that are on (all four counted).
int errorterms(const ErrorTermSelection& selection);

}  // namespace cellrefine
