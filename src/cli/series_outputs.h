// The series of a command-line run: the series file's values given to each data set's outcome, and
// the outcome read into a row of the table and a point of the series plot.
#pragma once

#include <string>
#include <vector>

#include "readers/series_file.h"
#include "results/outcome.h"
#include "writers/series_plot.h"
#include "writers/series_table.h"

namespace cli {

// The row's values, each with its CIF item and the value in that item's unit.
std::vector<results::SeriesValue> seriesvalues(const readers::SeriesTable& table,
                                               const readers::SeriesRow& row);

// The table's row of an outcome; block: its CIF data block as cifblock named it (empty when it
// has none); names: the series file's header names, for the columns of a data set without values.
writers::TableRow tablerow(const results::DataSetOutcome& outcome, const std::string& block,
                           const std::vector<std::string>& names);

// The few numbers the series plot keeps of an outcome.
writers::SeriesPoint seriespoint(const results::DataSetOutcome& outcome);

}  // namespace cli
