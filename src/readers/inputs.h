// The inputs of a run: a named file or standard input read with bounds, its format found
// from the content (or forced), and each data set it holds made ready to refine, completed from
// the options where the format lacks a value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cellrefine/data_set.h"
#include "readers/format_detect.h"
#include "readers/line_list.h"
#include "results/input_step.h"

namespace readers {

struct ReadingOptions {
  std::optional<Format> format;  // --format; none: from the content
  CompletionOptions given;       // --wavelength, --system, --cell, --radius
};

using results::InputSet;
using results::shownname;

// Every data set the input holds (a CIF one per block with indexed lines), or one InputSet with
// the complaint when it cannot be read.
std::vector<InputSet> readinput(const std::string& name, const ReadingOptions& options);

// The same for bytes already had (the page's files): name as readinput takes it.
std::vector<InputSet> readinputbytes(const std::string& name, const std::string& bytes,
                                     const ReadingOptions& options);

// The names of --files-from, one a line (blank lines skipped, a CR before the LF taken off), or
// the complaint ("FILE: No such file or directory", "FILE:3: a control character (byte 0x1b) in
// a name").
struct NameList {
  std::vector<std::string> names;
  std::optional<std::string> complaint;
};
NameList readnames(const std::string& file);

}  // namespace readers
