// A list of d has no angle to refine an error term from or to correct, and without a goniometer
// radius no displacement is had in mm: such a data set takes fewer choices than a run may ask.
#include "results/input_step.h"

#include <cmath>

#include "results/quoting.h"

namespace results {
namespace {

// The listed terms of the run hold none: the cell alone.
bool cellalone(const StepOptions& o) {
  return o.terms == Terms::listed && cellrefine::errorterms(o.selection) == 0;
}

RefineOptions refineoptions(const StepOptions& o) {
  RefineOptions r;
  r.terms = o.terms;
  r.selection = o.selection;
  r.known = o.known;
  r.weighting.by_sigma = o.sigma;
  r.weighting.floor = o.sigma_floor;
  r.level = o.level;
  r.reject_outliers = o.reject_outliers;
  r.excluded = o.excluded;
  r.report = o.report;
  return r;
}

}  // namespace

std::string shownname(const std::string& name) { return name == "-" ? "standard input" : name; }

std::optional<std::string> cannottake(const InputSet& in, const StepOptions& o) {
  if (in.d_spacings) {
    if (o.known) return "--known: a list of d-spacings has no angles to correct";
    if (o.terms_given && !cellalone(o)) {
      return "--terms: a list of d-spacings refines the cell alone (--terms none), no error term";
    }
    return std::nullopt;
  }
  if (in.radius_known) return std::nullopt;
  if (o.known && (o.known->displacement != 0 || o.known->absorption != 0)) {
    return "--known: the displacement and the absorption need the goniometer radius, which the "
           "file lacks: "
           "give --radius";
  }
  if (o.terms == Terms::automatic) {
    return "--terms auto: the F-test may choose the displacement or the transparency, which need "
           "the "
           "goniometer radius the file lacks: give --radius";
  }
  if (o.terms == Terms::listed && (o.selection.displacement || o.selection.transparency)) {
    return std::string("--terms: the ") +
           (o.selection.displacement ? "displacement" : "transparency") +
           " needs the goniometer radius, which the file lacks: give --radius";
  }
  return std::nullopt;
}

// Like a reading error, an option that one data set cannot take skips that data set alone: the
// others are refined and written.
DataSetOutcome refineinput(const InputSet& in, const StepOptions& o, std::string& complaint) {
  if (!in.data) {
    complaint = in.complaint;
    return unreadable(in.name, in.title, in.error);
  }
  if (const std::optional<std::string> why = cannottake(in, o)) {
    complaint = shownname(in.name) + ": " + *why;
    return unreadable(in.name, in.data->title, *why);
  }
  RefineOptions refine = refineoptions(o);
  refine.radius_known = in.radius_known;
  std::vector<std::string> notes = in.notes;
  if (in.d_spacings) {
    refine.terms = Terms::listed;
    refine.selection = cellrefine::ErrorTermSelection{};
    if (!o.terms_given)
      notes.push_back(
          "d-spacings: the cell alone is refined (no angle to refine an error term from)");
  } else if (!in.radius_known && refine.terms == Terms::average) {
    refine.without_radius = true;
    notes.push_back(
        "no goniometer radius: the subsets with displacement or transparency are left out of the "
        "average "
        "(give --radius)");
  }
  if (refine.weighting.by_sigma) {
    // Every line must carry a sigma to be weighted by it.
    const std::vector<cellrefine::Reflection>& lines = in.data->reflections;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const double s = lines[i].auxiliary;
      std::string what;
      if (i < in.sigma_given.size() && !in.sigma_given[i]) {
        what = in.line_list ? "--sigma: the line gives no sigma"
                            : "--sigma: the line gives no sigma(2theta) (its fifth value)";
      } else if (!(s > 0) || !std::isfinite(s)) {
        what = "--sigma: sigma(2theta) " + shortnumber(s, 6) + " is not a positive number";
      } else if (s > 180) {
        // No line is that uncertain, and its weight 1/sigma^2 comes to nothing (to 0 beyond
        // 1e154): lines weighted so leave the fit without equations.
        what = "--sigma: sigma(2theta) " + shortnumber(s, 6) +
               " is beyond 180 degrees, all of two-theta";
      }
      if (what.empty()) continue;
      const std::string line = std::to_string(i < in.source_lines.size() ? in.source_lines[i] : 0);
      complaint = shownname(in.name) + ":" + line + ": " + what;
      return unreadable(in.name, in.data->title, "line " + line + ": " + what);
    }
  }
  DataSetOutcome outcome = refinedataset(in.name, *in.data, refine);
  if (outcome.error) {
    complaint = shownname(in.name) + ": " + *outcome.error;
    return outcome;
  }
  outcome.notes = std::move(notes);
  for (const std::string& w : in.warnings) outcome.warnings.push_back({WarningKind::line_list, w});
  // No crystal has an edge this short: a list of d in nm refines to one a tenth of its size.
  constexpr double shortest_edge = 2.0;
  for (int i = 0; i < 3 && in.line_list; ++i) {
    const double edge = outcome.cell[static_cast<std::size_t>(i)].value;
    if (edge < shortest_edge) {
      outcome.warnings.push_back(
          {WarningKind::line_list,
           "the refined cell has an edge of " + shortnumber(edge, 4) +
               " A, shorter than any crystal's (2 A): positions in nm, not A?"});
      break;
    }
  }
  return outcome;
}

}  // namespace results
