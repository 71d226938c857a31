// One data set of the command line: read with line numbers, checked, refined as the first data
// set of a run, written to the classic report when one is asked for, and described for the
// writers.
#pragma once

#include <string>

#include "cellrefine/refine.h"
#include "cli/arguments.h"
#include "cli/outcome.h"

namespace cli {

// The outcome of a refinement that reached the final fit with status ok.
DataSetOutcome outcomefrom(const std::string& file, const cellrefine::DataSet& data,
                           const cellrefine::CorrectionSettings& corrections,
                           const cellrefine::Selection& chosen,
                           const cellrefine::RefinementResult& result);

// Reads and refines `file`. With report set, writes the dialog's report of it to unit 7, which
// is open. A failure is in outcome.error; complaint is the line for standard error then
// ("FILE:LINE: what", "FILE: data set refused: ...").
struct FileRefinement {
  DataSetOutcome outcome;
  std::string complaint;
};
FileRefinement refinefile(const std::string& file, const Options& options, bool report);

}  // namespace cli
