// One data set of an input, as a reader made it ready, refined with the run's choices into its
// outcome: the one step that the command line, the module and the page take for each data set,
// so that the same input gives the same outcome, notes and warnings from each.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "cellrefine/data_set.h"
#include "cellrefine/refine.h"
#include "results/outcome.h"
#include "results/refinement.h"

namespace results {

// One data set of an input: ready to refine (data), or the complaint that kept it from it.
struct InputSet {
  std::string name;  // FILE, FILE:BLOCK of a CIF, "-" for standard input
  std::optional<cellrefine::DataSet> data;
  std::string title;                  // as far as it was read
  bool line_list = false;             // read from a table or a CIF
  bool d_spacings = false;            // a list of d: only the cell can be refined
  bool radius_known = true;           // false: no displacement in mm can be refined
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

// The choices of a run that bear on each data set, as --terms and --known give them.
struct StepOptions {
  Terms terms = Terms::average;
  cellrefine::ErrorTermSelection selection;  // the listed terms
  // Known corrections typed as with the dialog's yes branch; the cell is refined alone.
  std::optional<cellrefine::CorrectionSettings> known;
  bool terms_given = false;  // --terms was typed, not taken by default
  // Each line weighted by its own sigma (--sigma), raised to the floor (--sigma-floor).
  bool sigma = false;
  double sigma_floor = default_sigma_floor;
  double level = 0.9;                        // the automatic mode's F-test level (--level)
  bool reject_outliers = false;              // averaged mode only (--reject-outliers)
  std::vector<std::array<int, 3>> excluded;  // lines left out by their indices (--exclude)
  // The classic report will be written (--report): the core's records go with the outcome
  // (RefineOptions::report).
  bool report = false;
};

// The name of an input in messages: "standard input" for "-".
std::string shownname(const std::string& name);

// What the options ask of a data set that it cannot give ("--terms: ..."), or none.
std::optional<std::string> cannottake(const InputSet& in, const StepOptions& options);

// Refines one data set of an input; complaint: the line for standard error when it could not be
// read, cannot take an option given, was refused or failed ("FILE:LINE: what", "FILE: --terms:
// ...", "FILE: data set refused: ..."). Does no I/O.
DataSetOutcome refineinput(const InputSet& in, const StepOptions& options, std::string& complaint);

}  // namespace results
