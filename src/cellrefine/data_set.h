// The records a refinement works on: one data set as read, the known corrections and the
// error-term selection. Read and written by the run module.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace cellrefine {

inline constexpr int max_reflections = 300;
inline constexpr int title_length = 80;

// Lengths in angstrom; angles in degrees (b^c, c^a, a^b).
struct UnitCell {
  double a = 0, b = 0, c = 0;
  double alpha = 0, beta = 0, gamma = 0;
};

// 1 triclinic, 2 monoclinic, 3 orthorhombic, 4 hexagonal, 5 rhombohedral, 6 tetragonal, 7 cubic.
using CrystalSystem = std::int32_t;

struct Reflection {
  std::int32_t h = 0, k = 0, l = 0;
  double two_theta_obs = 0;  // degrees, as read
  double auxiliary = 0;      // kept and written back, used by no computation
  double theta = 0;          // radians, after the known corrections
};

struct DataSet {
  std::string title = std::string(title_length, ' ');
  double wavelength = 0;         // angstrom
  double goniometer_radius = 0;  // mm
  CrystalSystem system = 0;
  UnitCell trial_cell;
  std::array<Reflection, max_reflections> reflections{};
  int count = 0;  // N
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

// The flags in column order of the error terms.
struct ErrorTermSelection {
  bool zero_shift = false;
  bool displacement = false;
  bool transparency = false;
  bool flat_specimen = false;
  RefinementMode mode = RefinementMode::automatic;
};

// Cell term count n of a crystal system code (0 for a code outside 1 to 7).
int cellterms(CrystalSystem system);

// Number of error-term flags that are on (all four counted).
int errorterms(const ErrorTermSelection& selection);

}  // namespace cellrefine
