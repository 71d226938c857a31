// The CIF of a run: one data block per refined data set, in the core dictionary's names, with
// the lines in a loop whose two-theta and observed d columns carry local names. Written block by
// block as the data sets are refined.
#pragma once

#include <ostream>
#include <set>
#include <string>

#include "results/outcome.h"

namespace writers {

// The block names given so far, lower case: block names compare without case.
struct CifDocument {
  std::set<std::string> used;
};

// The comment that opens the file.
void begincif(std::ostream& out);

// One block: the cell, the measurement, the crystal system, how the data were reduced, and the
// lines. Its name comes from the file's base name, made unique within the document. A data set
// that failed gets none (its error is on standard error and in the JSON).
void writecif(std::ostream& out, CifDocument& document, const results::DataSetOutcome& outcome);

// The text of _pd_proc_info_data_reduction.
std::string reductiontext(const results::DataSetOutcome& outcome);

}  // namespace writers
