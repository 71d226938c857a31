// One data set from the data as read to its outcome: checked, refined as the first data set of a
// run in the mode the options ask for, averaged, diagnosed and judged. The command line and the
// bindings call this one function, so both give the same outcome for the same data.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "cellrefine/averaging.h"
#include "cellrefine/data_set.h"
#include "cellrefine/refine.h"
#include "results/outcome.h"

namespace results {

// How the error terms are chosen.
enum class Terms {
  average,    // the cell averaged over the sixteen subsets of zero shift, displacement,
              // transparency and flat specimen, weighted by AICc
  automatic,  // the F-test selection, as the dialog's automatic mode
  listed,     // the terms of RefineOptions::selection (none of them: the cell alone)
};

struct RefineOptions {
  Terms terms = Terms::average;
  cellrefine::ErrorTermSelection selection;  // the listed terms; its mode is set from `terms`
  // Known corrections, applied to every observed angle; the cell is then refined alone, whatever
  // terms and selection say.
  std::optional<cellrefine::CorrectionSettings> known;
  // Each line weighted by its own sigma(2theta), the fifth value, raised to the floor; the
  // caller has checked that every line has one above 0.
  cellrefine::Weighting weighting;
  double level = 0.9;  // the automatic mode's F-test level, held by the core in single precision
  // Averaged mode: drop up to two lines beyond the Bonferroni bound (cellrefine::rejectoutliers).
  bool reject_outliers = false;
  // Lines to leave out, by their indices; every line of those indices goes, and indices that no
  // line has make the data set refused.
  std::vector<std::array<int, 3>> excluded;
  // No goniometer radius is known: the averaged mode leaves out the subsets with displacement or
  // transparency, whose values in mm and 1/mm the radius gives.
  bool without_radius = false;
  // The data set gives a goniometer radius (a data set file always does; a table does not, and
  // its radius of 0 then means none): only a given radius is checked.
  bool radius_known = true;
  // The classic report will be written from the outcome: keep the core's records (outcome.core)
  // and, averaged, make the automatic refinement it lays out. Without it neither is made.
  bool report = false;
};

// The default floor under sigma(2theta), degrees: a peak fit's sigma of 0.0001 deg would let one
// line carry the cell; 0.001 deg is the lower end of what a diffractometer's lines reproduce to.
inline constexpr double default_sigma_floor = 0.001;

// The largest goniometer radius a data set may give, mm. The radius enters the displacement in
// mm only; no diffractometer or camera is 10 m across, and a radius of 1e308 would print a
// displacement of 300 digits. A radius in micrometres (240000 for 240 mm) is refused too.
inline constexpr double max_radius = 10000;

// file: the name the outcome carries. A refusal or a failure is in outcome.error ("data set
// refused: ...", "refinement failed: ..."); outcome.core is set with options.report. Does no I/O. A
// wavelength of 0 or less, a given radius of 0 or less or beyond max_radius is refused before the
// checks of the core (the dialog keeps its own rules for them).
DataSetOutcome refinedataset(const std::string& file, const cellrefine::DataSet& data,
                             const RefineOptions& options);

// A data set that could not be read: its file, its title when one was read (trailing blanks
// go), and the error ("line 4: ..."). No core records.
DataSetOutcome unreadable(const std::string& file, const std::string& title, std::string error);

// outcome: filled from the refinement of the top subset, a.results[a.average.top], which must
// be ok. Sets the mode, the averaged cell and volume (the held flags stay), and the subsets.
void applyaverage(const cellrefine::AveragedRefinement& a, DataSetOutcome& outcome);

}  // namespace results
