// One data set from the data as read to its outcome: checked, refined as the first data set of a
// run in the mode the options ask for, averaged, diagnosed and judged. The command line and the
// bindings call this one function, so both give the same outcome for the same data.
#pragma once

#include <optional>
#include <string>

#include "cellrefine/averaging.h"
#include "cellrefine/data_set.h"
#include "cellrefine/refine.h"
#include "results/outcome.h"

namespace results {

// How the error terms are chosen.
enum class Terms {
  average,    // the cell averaged over the eight subsets of zero shift, displacement and
              // transparency, weighted by AICc
  automatic,  // the F-test selection, as the dialog's automatic mode
  listed,     // the terms of RefineOptions::selection (none of them: the cell alone)
};

struct RefineOptions {
  Terms terms = Terms::average;
  cellrefine::ErrorTermSelection selection;  // the listed terms; its mode is set from `terms`
  // Known corrections, applied to every observed angle; the cell is then refined alone, whatever
  // terms and selection say.
  std::optional<cellrefine::CorrectionSettings> known;
};

// file: the name the outcome carries. A refusal or a failure is in outcome.error ("data set
// refused: ...", "refinement failed: ..."); outcome.core is always set. Does no I/O.
DataSetOutcome refinedataset(const std::string& file, const cellrefine::DataSet& data,
                             const RefineOptions& options);

// A data set that could not be read: its file, its title when one was read (trailing blanks
// go), and the error ("line 4: ..."). No core records.
DataSetOutcome unreadable(const std::string& file, const std::string& title, std::string error);

// outcome: filled from the refinement of the top subset, a.results[a.average.top], which must
// be ok. Sets the mode, the averaged cell and volume (the held flags stay), and the subsets.
void applyaverage(const cellrefine::AveragedRefinement& a, DataSetOutcome& outcome);

}  // namespace results
