// The averaged mode on the command line: the outcome of the top subset turned into that of the
// average, and the parts of the console block, the JSON and the CIF that only this mode has.
#pragma once

#include <string>

#include "cellrefine/averaging.h"
#include "cli/json_writer.h"
#include "cli/outcome.h"

namespace cli {

// outcome: filled from the refinement of the top subset, a.results[a.average.top], which must
// be ok. Sets the mode, the averaged cell and volume (the held flags stay), and the subsets.
void applyaverage(const cellrefine::AveragedRefinement& a, DataSetOutcome& outcome);

// Why a subset takes no part: "fewer than 3 degrees of freedom", ...; empty when it does.
std::string admissionreason(cellrefine::Admission admission);

// The table of subsets, the importances and the top subset, each line ending in a line end;
// empty for an outcome of another mode.
std::string blockaveraged(const DataSetOutcome& outcome);

// Members `subsets`, `importance` and `top_subset` of the open object; nothing for another mode.
void jsonaveraged(JsonWriter& w, const DataSetOutcome& outcome);

// How the cell was obtained, for the CIF's data reduction text (one sentence, no line end).
std::string averagedreduction(const DataSetOutcome& outcome);

}  // namespace cli
