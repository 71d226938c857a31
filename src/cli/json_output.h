// The JSON document of a run: a list with one object per data set named on the command line.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "cli/json_writer.h"
#include "cli/outcome.h"

namespace cli {

// The error terms flagged in a subset, by their JSON names (zero shift, displacement,
// transparency), as a list.
void termnamelist(JsonWriter& w, const std::array<bool, 3>& terms);
// The seven cell values as an object of {value, esd} by name, with "held" when asked.
void cellobject(JsonWriter& w, const std::array<CellValue, 7>& cell, bool with_held);
// A number, or null when there is none.
void optionalnumber(JsonWriter& w, const std::optional<double>& x);

std::string jsondocument(const std::vector<DataSetOutcome>& outcomes);

// One data set's object; a failed one holds its file and the error only. The parts below are
// written in this order, each as members of the open object.
void jsondataset(JsonWriter& w, const DataSetOutcome& outcome);
void jsonhead(JsonWriter& w, const DataSetOutcome& outcome);
void jsonftest(JsonWriter& w, const DataSetOutcome& outcome);
void jsonfit(JsonWriter& w, const DataSetOutcome& outcome);
void jsoncell(JsonWriter& w, const DataSetOutcome& outcome);
void jsonterms(JsonWriter& w, const DataSetOutcome& outcome);
void jsonreflections(JsonWriter& w, const DataSetOutcome& outcome);
void jsonwarnings(JsonWriter& w, const DataSetOutcome& outcome);

}  // namespace cli
