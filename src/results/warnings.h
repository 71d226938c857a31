// What a refined result can and cannot carry, as warnings: each a kind for scripts and one line
// for the reader, judged from the outcome record alone; they never change the refinement.
#pragma once

#include <vector>

#include "results/outcome.h"

namespace results {

// The JSON spelling of a kind: "correlation", "few_degrees_of_freedom", ...
const char* kindname(WarningKind kind);

inline constexpr double correlation_limit = 0.95;
inline constexpr int few_freedom = 5;
inline constexpr double zero_shift_limit = 1.0;    // degrees two-theta
inline constexpr double displacement_limit = 1.0;  // mm
// chi-square / nu with the lines' own sigma beyond this factor (or below its inverse): sigma
// wrong by a factor of two.
inline constexpr double sigma_scale_limit = 4.0;

// The warnings of a refined outcome, in the order of the kinds; within a kind, in the order of
// parameters or lines. Reads the fit, the terms, the lines' diagnostics and the F-test's state.
std::vector<Warning> warnings(const DataSetOutcome& outcome);

}  // namespace results
