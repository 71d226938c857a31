// The JSON document of a run: a list with one object per data set named on the command line,
// written object by object as the data sets are refined.
#pragma once

#include <ostream>

#include "results/outcome.h"

namespace writers {

// The list so far.
struct JsonList {
  int count = 0;  // objects written
};

// "[" opens the list; each writejson adds one data set's object (a failed one holds its file, its
// title when it was read, and the error only); endjson closes the list with a line end.
void beginjson(std::ostream& out);
void writejson(std::ostream& out, JsonList& list, const results::DataSetOutcome& outcome);
void endjson(std::ostream& out, const JsonList& list);

}  // namespace writers
