// Fixtures the results and the writers tests share: an averaged outcome with every subset of a
// cubic cell fitted exactly, and a tetragonal outcome with an outlier and lines of high leverage.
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

// A tetragonal outcome with the cell and two error terms refined; line 1 an outlier that is also
// of high leverage, line 2 of high leverage only.
inline results::DataSetOutcome tetragonal() {
  using namespace results;
  DataSetOutcome o;
  o.file = "T.TVA";
  o.title = "test";
  o.lines = 8;
  o.freedom = 4;
  o.parameters = {"dA", "dC", "zero_shift", "displacement"};
  // Row by row; rho(dC, zero) = 0.5 / sqrt(1 * 4) = 0.25; rho(zero, displacement) = -3.9 / 4.
  o.covariance = {1, 0,   0,    0,     //
                  0, 1,   0.5,  0,     //
                  0, 0.5, 4,    -3.9,  //
                  0, 0,   -3.9, 4};
  o.cell[0] = {4.0559, 0.0013, false, ""};
  o.cell[1] = {4.0559, 0.0013, true, "a"};
  o.cell[2] = {2.6200, 0.0019, false, ""};
  for (int j = 3; j < 6; ++j) o.cell[static_cast<std::size_t>(j)] = {90, 0, true, ""};
  o.cell[6] = {43.10, 0.05, false, ""};
  o.zero_shift = {true, false, 0.02, 0.01, "deg"};
  o.displacement = {true, false, -0.3, 0.1, "mm"};
  for (int i = 0; i < 8; ++i) {
    LineValue r;
    r.h = i + 1;
    r.two_theta_obs = 10.0 * (i + 1);
    r.two_theta_corrected = r.two_theta_obs + 0.01;
    r.two_theta_calc = r.two_theta_obs + 0.012;
    r.diagnostics = LineDiagnostics{0.1, 0.5, false, false, std::nullopt, std::nullopt};
    o.reflections.push_back(r);
  }
  LineDiagnostics& d1 = *o.reflections[1].diagnostics;
  d1.outlier = true;
  d1.high_leverage = true;
  d1.rstudent = 4.5;
  LineDeletion del;
  del.refined = true;
  del.cell = o.cell;
  del.cell[0].value = 4.0572;
  del.cell[2].value = 2.6195;
  del.shift_in_esd[0] = 1.0;
  del.shift_in_esd[1] = 1.0;
  del.shift_in_esd[2] = -0.2631578947368421;
  d1.deletion = del;
  o.reflections[2].diagnostics->high_leverage = true;
  return o;
}

}  // namespace fixtures
