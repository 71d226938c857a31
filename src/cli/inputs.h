// The command line's inputs: a named file or standard input read with bounds, its format found
// from the content (or forced), and each data set it holds made ready to refine, completed from
// the options where the format lacks a value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cellrefine/data_set.h"
#include "readers/format_detect.h"
#include "readers/line_list.h"

namespace cli {

struct ReadingOptions {
  std::optional<readers::Format> format;  // --format; none: from the content
  readers::CompletionOptions given;       // --wavelength, --system, --cell, --radius
};

// One data set of an input: ready to refine (data), or the complaint that kept it from it.
struct InputSet {
  std::string name;  // FILE, FILE:BLOCK of a CIF, "-" for standard input
  std::optional<cellrefine::DataSet> data;
  std::string title;  // as far as it was read
  bool line_list = false;    // read from a table or a CIF
  bool d_spacings = false;   // a list of d: only the cell can be refined
  bool radius_known = true;  // false: no displacement in mm can be refined
  std::vector<std::string> notes;     // for the console block
  std::vector<std::string> warnings;  // the reader's doubts about the lines
  // Each line's place in its file and whether it gives a sigma, for --sigma's refusals.
  std::vector<int> source_lines;
  std::vector<bool> sigma_given;
  // The line for standard error after "torvanew: " ("FILE:LINE: what", "FILE: --system 4
  // contradicts the file's 7"), and the outcome's error ("line 4: what").
  std::string complaint;
  std::string error;
};

// The name of an input in messages: "standard input" for "-".
std::string shownname(const std::string& name);

// Every data set the input holds (a CIF one per block with indexed lines), or one InputSet with
// the complaint when it cannot be read.
std::vector<InputSet> readinput(const std::string& name, const ReadingOptions& options);

// The names of --files-from, one a line (blank lines skipped, a CR before the LF taken off), or
// the complaint ("FILE: No such file or directory").
struct NameList {
  std::vector<std::string> names;
  std::optional<std::string> complaint;
};
NameList readnames(const std::string& file);

}  // namespace cli
