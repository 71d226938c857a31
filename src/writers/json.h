// The JSON document of a run: {"schema": "torvanew/2", "data_sets": [...]}, one object per data
// set named on the command line, written object by object as the data sets are refined. The
// schema's name changes with any change a reader could trip on (a member removed, renamed or
// retyped); members are added without a change of name.
#pragma once

#include <ostream>

#include "results/outcome.h"

namespace writers {

inline constexpr const char* json_schema = "torvanew/2";

// The list so far.
struct JsonList {
  int count = 0;  // objects written
};

// beginjson opens the document and its list; each writejson adds one data set's object (a failed
// one holds its file, its title when it was read, its series values and the error only); endjson
// closes both with a line end.
void beginjson(std::ostream& out);
void writejson(std::ostream& out, JsonList& list, const results::DataSetOutcome& outcome);
void endjson(std::ostream& out, const JsonList& list);

}  // namespace writers
