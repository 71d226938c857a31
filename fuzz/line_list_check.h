// What the fuzz targets of the line-list readers (tables, CIF) check beyond not crashing: each
// error is one well-formed message with a line inside the file, each data set holds lines the
// reader's rules allow, and each completes, with the options a selector byte picks, to a data set
// that refines or is refused with a reason.
#pragma once

#include <cstdint>
#include <string_view>

#include "readers/line_list.h"
#include "results/outcome.h"

namespace fuzzing {

// The command line's values a selector byte stands for: none, a wavelength, a system (1 to 7),
// a radius and a cell, each on or off, and the way of choosing the error terms.
struct ListOptions {
  readers::CompletionOptions completion;
  int terms = 0;  // 0 the cell alone, 1 the F-test's choice, 2 the average over the subsets
};
ListOptions listoptions(std::uint8_t selector);

// result: what the reader made of `bytes` (named `name`). `lines`: the file's line count.
void checkread(const readers::ReadResult& result, std::string_view bytes, std::string_view name,
               std::uint8_t selector);

// A refinement of `data`: refused or failed with a reason, or refined with finite positive
// values, finite esds of 0 or more (none for an undetermined one) and warnings that are text.
void checkoutcome(const results::DataSetOutcome& outcome, const cellrefine::DataSet& data);

// No byte below a blank but tab, none 0x7f: a message is text, whatever the file held.
bool printable(std::string_view message);

}  // namespace fuzzing
