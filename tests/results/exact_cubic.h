// The fixture of an averaged outcome that the results and the writers tests share: every subset
// of a cubic cell fitted exactly, and the outcome its top subset leaves.
#pragma once

#include <memory>
#include <string>

#include "cellrefine/averaging.h"
#include "results/outcome.h"

namespace fixtures {

// Four exact cubic lines would not do (too few to average); twelve lines of a = 5 A, every
// subset's fit exact, the three-term one without a cell; those with the flat specimen refine a
// divergence.
inline std::unique_ptr<cellrefine::AveragedRefinement> exactcubic() {
  auto a = std::make_unique<cellrefine::AveragedRefinement>();
  for (int c = 0; c < cellrefine::average_count; ++c) {
    cellrefine::SubsetFit& f = a->fits[static_cast<std::size_t>(c)];
    f.terms = cellrefine::averageterms(c);
    f.params = 1 + f.terms[0] + f.terms[1] + f.terms[2] + f.terms[3];
    f.freedom = 12 - f.params;
    f.cell_formed = c != 7;
    f.mu = 20;
    f.flat = -1e-5;
    f.cell = {5, 5, 5, 90, 90, 90};
    f.volume = 125;
  }
  a->average = cellrefine::averagecells(cellrefine::CrystalSystem::cubic, 12, a->fits);
  return a;
}

inline results::DataSetOutcome cubicoutcome() {
  results::DataSetOutcome o;
  o.mode = results::OutcomeMode::user_defined;  // as the top subset's refinement leaves it
  for (std::size_t i = 1; i < 6; ++i) o.cell[i].held = true;
  o.cell[1] = o.cell[2] = results::CellValue{0, 0, true, std::string(1, 'a')};
  return o;
}

}  // namespace fixtures
