// The console block of one refined data set: what a crystallographer reads and quotes.
#pragma once

#include <array>
#include <string>

#include "cli/outcome.h"

namespace cli {

// The lines of the block, each ending in a line end, then an empty line. Sections in order:
// head (title, file, system, lines and freedom), the mode and its F-test steps, the result
// (cell, volume, error terms, rms), then the warnings.
std::string consoleblock(const DataSetOutcome& outcome);

// Parts of the block, for writers that add a section of their own between them.
std::string blockhead(const DataSetOutcome& outcome);
std::string blockmode(const DataSetOutcome& outcome);
std::string blockresult(const DataSetOutcome& outcome);
std::string blockwarnings(const DataSetOutcome& outcome);

// A cell value as quoted: value(esd); the report's decimals for an exact fit; a parameter the
// system ties to another with that one's digits, a fixed angle as it stands (90), no esd.
std::string cellquote(const DataSetOutcome& outcome, int index);

// A term's value as quoted, in its unit's report decimals when it has no esd.
std::string termquote(const TermValue& term, int decimals);

// The refined flat-specimen coefficient {value, esd} as quoted: value(esd), or six significant
// digits when the esd is none (0, or not finite).
std::string coefficientquote(const std::array<double, 2>& coefficient);

// The names of the three terms the automatic mode chooses from, for a selection: "zero shift,
// displacement", or "none".
std::string termnames(const std::array<bool, 3>& selection);

// "1.5e-05" style: the shortest text of the value to `digits` significant digits.
std::string shortnumber(double value, int digits);

}  // namespace cli
