// What a refined result can and cannot carry, as warnings: each a kind for scripts and one line
// for the reader. Built from plain facts of the result; they never change the refinement.
#pragma once

#include <string>
#include <vector>

namespace cli {

enum class WarningKind {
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

// The name scripts see: "correlation", "few_degrees_of_freedom", ...
const char* kindname(WarningKind kind);

struct WarningLine {
  WarningKind kind;
  std::string message;
};

// One refined cell parameter of the refit without a line: "a", its value(esd) with unit as the
// caller quotes it, and the change from the full refinement in units of its esd.
struct DeletionShift {
  std::string name;
  std::string value;
  double shift_in_esd = 0;
};

struct LineFacts {
  int h = 0, k = 0, l = 0;
  double two_theta = 0;  // observed, degrees
  double rstudent = 0;   // NaN where undefined
  double leverage = 0;
  bool outlier = false;
  bool high_leverage = false;
  bool deletion_refined = false;  // the refit without the line exists
  std::vector<DeletionShift> deletion;
};

// A refined or known error term; known terms are the user's values, refined ones the fit's.
struct TermFacts {
  bool refined = false;
  bool known = false;
  double value = 0;
  double esd = 0;  // refined only; 0 when none
};

struct ResultFacts {
  int lines = 0;    // N
  int params = 0;   // M
  int freedom = 0;  // N - M
  std::vector<std::string> parameters;  // in fit order
  std::vector<bool> error_term;         // per parameter: an error term, not a cell term
  std::vector<double> correlation;      // M x M, (j, k) at j + M k; NaN where undefined
  TermFacts zero_shift;                 // degrees two-theta
  TermFacts displacement;               // mm
  TermFacts absorption;                 // 1/mm (the transparency term)
  TermFacts flat_specimen;              // the fitted coefficient; 0 or more: no divergence
  std::vector<LineFacts> reflections;
  bool unstable = false;
  bool converged = true;
};

inline constexpr double correlation_limit = 0.95;
inline constexpr int few_freedom = 5;
inline constexpr double zero_shift_limit = 1.0;    // degrees two-theta
inline constexpr double displacement_limit = 1.0;  // mm
inline constexpr double outlier_limit = 3.0;       // |t|

// In the order of the kinds above; within a kind, in the order of parameters or lines.
std::vector<WarningLine> warnings(const ResultFacts& facts);

}  // namespace cli
