// The CIF of a run: one data block per refined data set, in the core dictionary's names, with
// the lines in a loop whose two-theta and observed d columns carry local names.
#pragma once

#include <string>
#include <vector>

#include "cli/cif_writer.h"
#include "cli/outcome.h"

namespace cli {

// Data sets that failed get no block (their errors are on standard error and in the JSON).
// Block names come from the files' base names, made unique within the file.
std::string cifdocument(const std::vector<DataSetOutcome>& outcomes);

// One block: the cell, the measurement, the crystal system, how the data were reduced, and the
// lines. Parts in this order.
void cifdataset(CifText& cif, const DataSetOutcome& outcome, const std::string& block_name);
void cifcell(CifText& cif, const DataSetOutcome& outcome);
void cifmeasurement(CifText& cif, const DataSetOutcome& outcome);
void cifreduction(CifText& cif, const DataSetOutcome& outcome);
void cifreflections(CifText& cif, const DataSetOutcome& outcome);

// The text of _pd_proc_info_data_reduction.
std::string reductiontext(const DataSetOutcome& outcome);

}  // namespace cli
