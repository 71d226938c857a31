// The correlations of the refined error terms with each other and with the free cell edges, from
// the final fit's covariance: a term quoted alone hides that an edge or another term moved with it.
#pragma once

#include <string>
#include <vector>

#include "results/outcome.h"

namespace results {

struct Correlation {
  std::string first;   // "zero_shift"
  std::string second;  // "displacement", or a cell edge "a"
  double r = 0;        // -1..1, of the values as quoted (the terms in instrument units)
};

// Each pair of refined terms in the fit's order, then each term with each free edge (a, b, c);
// none without a refined term. A pair where either has no variance is left out.
std::vector<Correlation> termcorrelations(const DataSetOutcome& outcome);

}  // namespace results
