// The module's one door to the library: a data set as Python hands it over, read from a file by
// the command line's reader or refined by the results layer into the outcome record that the
// writers write the command line's texts from. Nothing here knows
// Python; the bindings (module.cpp) know nothing of how the refinement is put together.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cellrefine/data_set.h"
#include "readers/inputs.h"
#include "results/input_step.h"
#include "results/outcome.h"
#include "results/refinement.h"

namespace python {

// One data set as the readers make it ready: the data (always set in a DataSet of the module),
// the file it was read from (empty for one built in Python), what its reading and completion
// chose (a trial cell formed from the lines, columns not read) and the reader's doubts.
using Lines = results::InputSet;

// A data set built in Python, completed as the command line completes a line list that it reads:
// a trial cell fitted to the lines when none is given, no radius (0, and so no displacement in
// mm) when none is given, each sigma kept as the line's auxiliary value. error: what is wrong,
// and the index of the line at fault (-1 when no one line is); warnings: the lines fit the
// given cell's system badly (also kept in the data set, for its outcome's warnings).
struct Built {
  std::optional<Lines> lines;
  std::string error;
  int line = -1;
  std::vector<std::string> warnings;
};
struct LineArrays {
  std::string title;
  double wavelength = 0;
  int system_code = 0;
  std::optional<cellrefine::UnitCell> cell;
  std::optional<double> radius;
  std::vector<int> h, k, l;
  std::vector<double> two_theta;
  std::optional<std::vector<double>> sigma;
};
Built build(const LineArrays& arrays);

using Outcome = results::DataSetOutcome;
using Options = results::StepOptions;
using CellValue = results::CellValue;
using TermValue = results::TermValue;
using FtestStep = results::FtestStep;
using Subset = results::SubsetOutcome;
using Averaged = results::AveragedOutcome;
using Deletion = results::LineDeletion;
inline constexpr const char* const* cell_names = results::cell_names;

// How the cell was refined, in the JSON's words: "automatic", "user-defined", "known", "averaged".
const char* modename(const Outcome& outcome);

// The warnings as (kind, message), the kind in the JSON's words.
std::vector<std::pair<std::string, std::string>> warnings(const Outcome& outcome);

// terms: "average", "auto", "none" or a comma list, or empty when not given; known:
// "zero=DEG,..." or empty. The command line's own reading of them decides, so that every mode
// and every message is its; an error comes back as "--terms: unknown term 'x' (...)".
std::optional<std::string> parseoptions(const std::string& terms, const std::string& known,
                                        Options& out);

// What became of a file: its data sets, or the first fault that kept one from being read.
// os_error: the file could not be opened or read (errno in error_number); otherwise a fault in
// its bytes, with the command line's line "FILE:LINE: what".
struct FileRead {
  std::vector<Lines> sets;
  std::optional<std::string> fault;
  bool os_error = false;
  int error_number = 0;
};
// given: what a format lacks (--wavelength, --system, --cell, --radius) and the format when it
// is not judged from the content (--format), as the command line takes them.
FileRead readfile(const std::string& path, const readers::ReadingOptions& given = {});

// Refines as the command line refines each data set, through the same step, the first of a run. A
// failure leaves outcome.error set and complaint holding the command line's line ("FILE: data set
// refused: ...", without "FILE: " for a data set that has no file).
struct Refined {
  Outcome outcome;
  std::string complaint;
};
void refine(const Lines& lines, const Options& options, Refined& out);

// The command line's texts of one refined data set: its JSON document and its CIF, as --json and
// --cif write them for a run of that one file, and its console block.
std::string jsontext(const Outcome& outcome);
std::string ciftext(const Outcome& outcome);
std::string consoletext(const Outcome& outcome);

// The cell parameter `index` (0 a ... 6 volume) as the console quotes it.
std::string cellquote(const Outcome& outcome, int index);

// Bytes of a title or a file name as text: UTF-8 where they are, Latin-1 where they are not.
std::string astext(const std::string& bytes);

// The crystal system's name ("cubic") for a code 1 to 7; empty otherwise.
std::string systemname(int code);

}  // namespace python
