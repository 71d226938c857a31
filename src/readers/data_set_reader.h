// The data set file read for the command line: the format of the dialog's reader, but a mistake
// that the free-form reading would turn into a silent wrong result is an error with its line.
// readdatasetfile reads the file itself, with bounds; readdataset its bytes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cellrefine/data_set.h"

namespace readers {

struct ReadError {
  int line = 0;  // 1-based
  std::string what;
};

struct ReadDataSet {
  cellrefine::DataSet data;
  // Reflections read, every one of the file's (the dialog's reader stops at 301); data.too_many
  // stays false.
  int count = 0;
  // Where the dialog's reader would give other values: reflections of four values (it takes
  // the fifth from the next line) and a last line END or Ctrl-Z (it stops there with an error
  // or, for Ctrl-Z, reads on).
  int four_value_lines = 0;
  // For each reflection: the file line it stands on (1-based), and whether it gave a fifth value
  // (its sigma(2theta) when the lines are weighted by it).
  std::vector<int> reflection_lines;
  std::vector<bool> fifth_given;
  bool end_mark = false;
  std::optional<ReadError> error;
};

// Reads the bytes of a data set file. Beyond the dialog's reader: every reflection must stand on
// one line (four values give a fifth of 0), the wavelength line may not hold a third number, a
// word where a number belongs is an error except a last line END, which ends the list, and the
// list may be of any length.
// On every other input it gives the values the dialog's reader gives. theta is left 0.
// strict, the command line's rules beyond: a UTF-8 byte-order mark is no part of the title, a
// line whose first character past blanks is '#' is a comment, a comma between two digits
// anywhere and a reflection line of more than five values are errors (a decimal comma).
std::unique_ptr<ReadDataSet> readdataset(std::string_view bytes, bool strict = false);

// A data set file read from its path. read is absent when the bytes could not be had: then error
// says why ("cannot be opened", "a folder, not a data set", "line 7: line longer than 1 MiB") and
// complaint is the same for standard error after "FILE:" (" cannot be opened", "7: line longer
// than 1 MiB"). A fault in the bytes is in read->error.
struct FileRead {
  std::unique_ptr<ReadDataSet> read;
  std::string error;
  std::string complaint;
};
FileRead readdatasetfile(const std::string& path, bool strict = false);

}  // namespace readers
