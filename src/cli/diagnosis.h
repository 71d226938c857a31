// From the outcome of a refined data set to what its reader should be told: the facts the warnings
// are judged on, and the residual plot. Both read the outcome only.
#pragma once

#include <optional>
#include <string>

#include "cellrefine/refine.h"
#include "cli/json_writer.h"
#include "cli/outcome.h"
#include "cli/plot.h"
#include "cli/warnings.h"

namespace cli {

// Right after the final fit, while work still holds its equations: each line's leverage,
// studentized deleted residual and marks, the refit without each outlier, the applied correction
// and the warnings.
void adddiagnostics(const cellrefine::DataSet& data, const cellrefine::CorrectionSettings& corrections,
                    const cellrefine::RefineWork& work, const cellrefine::RefinementResult& result,
                    DataSetOutcome& outcome);

ResultFacts factsof(const DataSetOutcome& outcome);

// The warnings of an outcome as its record carries them: kind by name, one line each.
std::vector<Warning> warningsof(const DataSetOutcome& outcome);

PlotData plotof(const DataSetOutcome& outcome);

// The members a line's diagnostics add to its JSON object after leverage, rstudent and outlier:
// high_leverage, and deletion (null for a line that is no outlier).
void jsonlinediagnostics(JsonWriter& w, const LineDiagnostics& diagnostics);

// DIR/<base name>.svg of a data set file.
std::string plotpath(const std::string& dir, const std::string& file);

// Two data sets whose plots would take the same name: the option and what is wrong.
std::optional<std::string> plotclash(const std::vector<std::string>& datasets);

}  // namespace cli
