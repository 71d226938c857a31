// The console block of one refined data set: what a crystallographer reads and quotes.
#pragma once

#include <ostream>
#include <string>

#include "results/outcome.h"

namespace writers {

// The lines of the block, each ending in a line end, then an empty line. Sections in order:
// head (title, file, system, lines and freedom), the mode and its F-test steps, the result
// (cell, volume, error terms, rms), the averaged mode's subsets, then the warnings.
std::string consoleblock(const results::DataSetOutcome& outcome);

// The block of a refined outcome (outcome.error unset).
void writeconsole(std::ostream& out, const results::DataSetOutcome& outcome);

}  // namespace writers
