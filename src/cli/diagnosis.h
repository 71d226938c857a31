// From the outcome of a refined data set to what its reader should be told: the facts the warnings
// are judged on, and the residual plot. Both read the outcome only.
#pragma once

#include "cli/outcome.h"
#include "cli/plot.h"
#include "cli/warnings.h"

namespace cli {

ResultFacts factsof(const DataSetOutcome& outcome);

// The warnings of an outcome as its record carries them: kind by name, one line each.
std::vector<Warning> warningsof(const DataSetOutcome& outcome);

PlotData plotof(const DataSetOutcome& outcome);

}  // namespace cli
