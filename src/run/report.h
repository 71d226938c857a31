// The report file (unit 7): one report per data set, written while the data set is processed.
// Every value comes from the data set or the refinement; this file only lays the lines out.
#pragma once

#include <string_view>

#include "cellrefine/data_set.h"
#include "cellrefine/refine.h"

namespace run {

// Title, crystal system and wavelength, trial cell: right after the header is read.
void rephead(const cellrefine::DataSet& data);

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

}  // namespace run
