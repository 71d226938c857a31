// Refines a data set filled in code from h k l and two-theta alone, with nothing of the dialog:
// a tetragonal cell, its lines computed here from the cell and a zero shift with a scatter of
// up to 0.0002 degrees, refined in automatic mode, by the core and then by the results layer's one
// call. Exits 0 when the selection keeps the zero shift alone, the cell and the shift come back,
// and the outcome holds the core's own values, quoted as value(esd).
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "cellrefine/corrections.h"
#include "cellrefine/data_set.h"
#include "cellrefine/refine.h"
#include "results/quoting.h"
#include "results/refinement.h"

namespace {

int failures = 0;

void expect(bool ok, const char* what) {
  if (!ok) {
    std::printf("FAIL: %s\n", what);
    ++failures;
  }
}

}  // namespace

int main() {
  using namespace cellrefine;
  const double pi = std::acos(-1.0);
  const double a = 4.18, c = 2.67, lambda = 1.54056, zero_shift = 0.05;  // degrees of two-theta

  auto data = std::make_unique<DataSet>();
  data->wavelength = lambda;
  data->goniometer_radius = 240;
  data->system_code = 6;  // tetragonal
  data->trial_cell = {4.17, 4.17, 2.68, 90, 90, 90};
  const int hkl[][3] = {{1, 1, 0}, {1, 0, 1}, {2, 0, 0}, {1, 1, 1}, {2, 1, 0}, {2, 1, 1},
                        {2, 2, 0}, {0, 0, 2}, {3, 1, 0}, {2, 2, 1}, {3, 0, 1}, {1, 1, 2},
                        {3, 1, 1}, {2, 0, 2}, {3, 2, 1}, {4, 0, 0}};
  int i = 0;
  for (const auto& m : hkl) {
    const double scatter = 0.0002 * std::sin(7.0 * i++);
    // 1/d^2 = (h^2 + k^2)/a^2 + l^2/c^2; the zero shift puts every line 0.05 degrees low.
    const double q = (m[0] * m[0] + m[1] * m[1]) / (a * a) + m[2] * m[2] / (c * c);
    const double two_theta =
        2 * std::asin(lambda * std::sqrt(q) / 2) * 180 / pi - zero_shift + scatter;
    Reflection& r = data->reflections.emplace_back();
    r.h = m[0];
    r.k = m[1];
    r.l = m[2];
    r.two_theta_obs = two_theta;
  }
  const CorrectionSettings none;
  observedthetas(*data, none);

  ErrorTermSelection requested;
  requested.mode = RefinementMode::automatic;
  RefineMemory memory;
  auto work = std::make_unique<RefineWork>();
  const Selection chosen = chooseterms(*data, requested, memory, *work);
  expect(chosen.status == RefineStatus::ok, "the selection ran");
  expect(chosen.trial_count == 8, "eight trial fits");
  expect(!chosen.unstable, "the selection is stable");
  expect(chosen.selection.zero_shift && !chosen.selection.displacement &&
             !chosen.selection.transparency,
         "the zero shift alone is chosen");

  auto result = std::make_unique<RefinementResult>();
  finalfit(*data, none, chosen, *work, *result);
  expect(result->status == RefineStatus::ok, "the final fit ran");
  expect(std::fabs(result->cell.a - a) < 3 * result->cell_errors.a, "a comes back");
  expect(std::fabs(result->cell.c - c) < 3 * result->cell_errors.c, "c comes back");
  expect(std::fabs(result->terms.A - zero_shift) < 3 * result->terms.sd_A,
         "the zero shift comes back");
  expect(result->cell_errors.a > 0 && result->cell_errors.a < 1e-3, "a has a small esd");
  expect(result->fit.nonconverged == 0, "the decomposition converged");

  // The same data through the results layer, as the command line refines it: the outcome holds the
  // core's values bit for bit, the tied b and the fixed angles are held.
  results::RefineOptions options;
  options.terms = results::Terms::automatic;
  const results::DataSetOutcome o = results::refinedataset("made in code", *data, options);
  expect(!o.error, "the results layer refined it");
  expect(o.cell[0].value == result->cell.a && o.cell[0].esd == result->cell_errors.a,
         "the outcome's a is the core's");
  expect(o.cell[1].held && o.cell[1].equal_to == "a" && o.cell[3].held,
         "b = a and the angles are held");
  expect(o.zero_shift.refined && !o.displacement.refined,
         "the outcome refines the zero shift alone");
  expect(o.parameters.size() == 3 && o.parameters[2] == "zero_shift",
         "dA, dC, zero_shift in fit order");
  const std::string quoted_a = results::cellquote(o, 0);
  expect(quoted_a.find('(') != std::string::npos, "a is quoted with its esd");

  std::printf("a = %s, c = %.6f(%.6f), zero shift = %.5f(%.5f): %s\n", quoted_a.c_str(),
              result->cell.c, result->cell_errors.c, result->terms.A, result->terms.sd_A,
              failures == 0 ? "as worked out" : "NOT as worked out");
  return failures == 0 ? 0 : 1;
}
