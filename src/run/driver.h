// The run: the banner, the console dialog of each data set, the two files, the checks that
// refuse a data set, the refinement and its report, and the question whether to go on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cellrefine/data_set.h"
#include "cellrefine/refine.h"

namespace run {

inline constexpr int name_width = 16;

// Lives for the whole run. The answers that a null value leaves unchanged (the shared yes/no
// holder, the mode number, the five correction values) keep what the last data set put there.
struct RunState {
  std::string typed_name = std::string(name_width, ' ');
  std::string input_name = std::string(name_width, ' ');
  std::string output_name = std::string(name_width, ' ');
  std::string answer = std::string(1, ' ');
  std::int32_t mode_answer = 0;
  cellrefine::CorrectionSettings corrections;
  cellrefine::ErrorTermSelection selection;
  cellrefine::RefineMemory memory;
  // Built afresh for every data set; kept here because they are far too large for a stack.
  cellrefine::DataSet data;
  cellrefine::RefineWork work;
  cellrefine::RefinementResult result;
};

// Length of a holder without its trailing blanks (only the blank character counts).
int trimmedlength(std::string_view holder);

// The file-name rule: nothing typed gives the default; a name that ends in one of the two
// extensions is kept as typed; any other gets the lower-case extension appended, all cut to 16.
std::string formname(std::string_view typed, std::string_view default_name,
                     std::string_view upper_extension, std::string_view lower_extension);

// The whole run. Returns only after an I/O failure (" File I/O Error"); the normal end stops the
// program from inside.
void runprogram(RunState& state);

}  // namespace run
