// The report file (unit 7): one report per data set, written while the dialog processes it, or
// afterwards from its outcome (writereport, the command line).
// Every value comes from the data set or the refinement; this file only lays the lines out.
#pragma once

#include <string_view>

#include "cellrefine/data_set.h"
#include "cellrefine/refine.h"
#include "results/outcome.h"

namespace writers {

// Title, crystal system and wavelength, trial cell: right after the header is read.
void rephead(const cellrefine::DataSet& data);

// The corrected copy: title, wavelength and radius, code, trial cell and every line with its
// corrected two-theta, between its two marker lines. Lines 3 to 7 read back as a data set.
void writecopy(const cellrefine::DataSet& data);

// The known corrections and the corrected copy; only when corrections are applied.
void repcorr(const cellrefine::CorrectionSettings& corrections, const cellrefine::DataSet& data);

// The two lines of an automatic refinement whose stability test failed.
void repunstable();

// Degrees of freedom and the fitted parameters with their uncertainties.
void repfit(const cellrefine::RefinementResult& result);

// Refined cell, volume, error terms, correction function and the d-spacing table.
void represults(const cellrefine::DataSet& data, const cellrefine::CorrectionSettings& corrections,
                const cellrefine::RefinementResult& result);

// " Data set refused: " and the reason, in the report and (the dialog) on the console.
void reprefused(std::string_view reason, bool on_console = true);

// The refined coefficients give no cell: in the report and (the dialog) on the console.
void repfailed(bool on_console = true);

// The report of one outcome as the dialog writes that of its data set, from the core's records
// (outcome.core): what the dialog's run through it would have put in the report, its console
// lines aside. Nothing for a data set that was not read.
void writereport(const results::DataSetOutcome& outcome);

}  // namespace writers
