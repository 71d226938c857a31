// The CIF of a run, CIF 1.1: one data block per refined data set in the core and powder
// dictionaries' names, the lines as a _pd_peak loop and the _refln loop linked to it; local names
// only for the corrected and calculated two-theta. Written block by block as the data sets are
// refined.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "results/outcome.h"

namespace writers {

// The block names given so far, lower case (block names compare without case). Kept compact, so
// that a run of a hundred thousand data sets holds a few bytes a name: the names one after the
// other, each ended by a line end (no block name holds one), and a hash table of where they start.
struct CifDocument {
  std::string names;
  std::vector<std::uint32_t> slots;  // 0 empty, else 1 + the name's offset in `names`
  std::size_t count = 0;
};

// Whether `name` was given, and giving it.
bool cifnameused(const CifDocument& document, std::string_view name);
void usecifname(CifDocument& document, std::string_view name);

// The comment that opens the file.
void begincif(std::ostream& out);

// One block: the cell, the measurement, the crystal system, how the data were reduced, and the
// lines. Its name comes from the file's base name, made unique within the document. A data set
// that failed gets none (its error is on standard error and in the JSON).
void writecif(std::ostream& out, CifDocument& document, const results::DataSetOutcome& outcome);

// The two halves of writecif, for a run that names the block in another output too (the series
// table): the block's name, given in the document ("data_SI_0300K"; empty for a data set that
// failed), and the block of that name.
std::string cifblock(CifDocument& document, const results::DataSetOutcome& outcome);
void writecifblock(std::ostream& out, const std::string& block,
                   const results::DataSetOutcome& outcome);

// The text of _pd_proc_info_data_reduction.
std::string reductiontext(const results::DataSetOutcome& outcome);

}  // namespace writers
