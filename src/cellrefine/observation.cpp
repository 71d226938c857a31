// Cohen's observation equations: one row per reflection in Q/sin(2 theta), the cell columns fixed
// for the data set and the error-term columns rebuilt before every fit. The fit itself is lsq's.
#include "cellrefine/observation.h"

#include <cassert>
#include <cmath>

namespace cellrefine {

namespace {

// The single-precision 0.0025 degree of theta: 0.0024999999441206455 as a double.
constexpr float nominal_degrees = 0.0025f;

}  // namespace

// Values from an earlier data set may remain in the vectors. setupequations refills most of them;
// cos_theta and cot_theta are stale until errorcolumns forms them again.
void Observations::resize(int rows) {
  const auto n = static_cast<std::size_t>(rows);
  count = rows;
  for (std::vector<double>* v :
       {&theta, &sin2theta, &cos_theta, &cot_theta, &q_obs, &q_calc, &y, &sigma})
    v->resize(n);
  design.resize(rows);
}

// Each case pairs its columns with the coefficients in the order of the returned sum, so the two
// must change together. For a cubic 2 1 0 the row is {5} and Q_calc is 5A.
double cohenrow(CrystalSystem system, std::int32_t h, std::int32_t k, std::int32_t l,
                const QuadraticForm& form, double* row) {
  // Index products in integers first: exact, and the same on every machine.
  switch (system) {
    case CrystalSystem::triclinic:
      row[0] = indexproduct(h, h);
      row[1] = indexproduct(k, k);
      row[2] = indexproduct(l, l);
      row[3] = indexproduct(k, l);
      row[4] = indexproduct(h, l);
      row[5] = indexproduct(h, k);
      return form.A * row[0] + form.B * row[1] + form.C * row[2] + form.D * row[3] +
             form.E * row[4] + form.F * row[5];
    // The column number is not the coefficient's place in the form here: column 3 holds h*l and
    // goes with E, since D and F take no part.
    case CrystalSystem::monoclinic:
      row[0] = indexproduct(h, h);
      row[1] = indexproduct(k, k);
      row[2] = indexproduct(l, l);
      row[3] = indexproduct(h, l);
      return form.A * row[0] + form.B * row[1] + form.C * row[2] + form.E * row[3];
    case CrystalSystem::orthorhombic:
      row[0] = indexproduct(h, h);
      row[1] = indexproduct(k, k);
      row[2] = indexproduct(l, l);
      return form.A * row[0] + form.B * row[1] + form.C * row[2];
    case CrystalSystem::hexagonal:
      // The hexagonal cross term h*k belongs to A: F = A for gamma* = 60 degrees.
      row[0] = indexproduct(h, h) + indexproduct(h, k) + indexproduct(k, k);
      row[1] = indexproduct(l, l);
      return form.A * row[0] + form.C * row[1];
    // D stands for all three cross terms, so E and F are not read. For 2 1 0 the row is {5, 2} and
    // Q_calc is 5A + 2D.
    case CrystalSystem::rhombohedral:
      row[0] = indexproduct(h, h) + indexproduct(k, k) + indexproduct(l, l);
      row[1] = indexproduct(k, l) + indexproduct(h, l) + indexproduct(h, k);
      return form.A * row[0] + form.D * row[1];
    case CrystalSystem::tetragonal:
      row[0] = indexproduct(h, h) + indexproduct(k, k);
      row[1] = indexproduct(l, l);
      return form.A * row[0] + form.C * row[1];
    case CrystalSystem::cubic:
      row[0] = indexproduct(h, h) + indexproduct(k, k) + indexproduct(l, l);
      return form.A * row[0];
  }
  return 0.0;  // no such system: crystalsystem() gives only the seven
}

// Two passes are needed: the row scale depends on the largest column entry and the range of the
// residuals, both known only after every row has been formed.
void setupequations(const DataSet& data, Observations& obs, const Weighting& weighting) {
  const double deg = pi() / 180.0;
  const UnitCell& t = data.trial_cell;
  obs.trial = quadform(recipcell(t.a, t.b, t.c, t.alpha * deg, t.beta * deg, t.gamma * deg).cell);
  const std::optional<CrystalSystem> system = crystalsystem(data.system_code);
  assert(system);
  obs.resize(data.count());
  obs.cell_terms = facts(*system).cell_terms;
  obs.params = obs.cell_terms;
  // The cached columns belong to the previous angles. With a flag left set, errorcolumns would fit
  // the new lines with the old cosines or cotangents.
  obs.have_cos = false;
  obs.have_cot = false;

  // Both bounds start at 0, so the range takes in zero: residuals from 0.2 to 0.5 have a range of
  // 0.5, not 0.3.
  double y_max = 0.0;
  double y_min = 0.0;
  double column_scale = 0.0;
  const int n = obs.cell_terms;
  for (int i = 0; i < obs.count; ++i) {
    const Reflection& r = data.reflections[static_cast<std::size_t>(i)];
    const auto u = static_cast<std::size_t>(i);
    obs.theta[u] = r.theta;
    // This is the divisor of the whole row. At theta = 0 it is 0 and the residual is not finite,
    // which chooseterms looks for after the setup.
    obs.sin2theta[u] = std::sin(2.0 * r.theta);
    obs.q_obs[u] = qfromtheta(r.theta, data.wavelength);
    // A ratio to the nominal deviation for now; the second loop gives it its unit. A line of 0.01
    // degree gets 2 and so counts a quarter as much in the chi-square.
    obs.sigma[u] = weighting.by_sigma
                       ? linesigma(weighting, r) / (2.0 * static_cast<double>(nominal_degrees))
                       : 1.0;
    std::array<double, 6> row{};
    obs.q_calc[u] = cohenrow(*system, r.h, r.k, r.l, obs.trial, row.data());
    const double y = (obs.q_obs[u] - obs.q_calc[u]) / obs.sin2theta[u];
    obs.y[u] = y;
    for (int j = 0; j < n; ++j) {
      const double entry = row[static_cast<std::size_t>(j)];
      obs.design.at(i, j) = entry / obs.sin2theta[u];
      // Compared undivided, kept divided: 3 with sin 2theta = 0.5 does not replace a scale of 4.
      if (entry > column_scale) column_scale = entry / obs.sin2theta[u];
    }
    if (y > y_max) y_max = y;
    if (y < y_min) y_min = y;
  }

  // A trial cell that already fits exactly has no range: the residuals stay as they are.
  const double range = y_max - y_min;
  // Brings the residuals to the size of the cell columns: a column scale of 12 and a range of
  // 0.004 give a factor of 3000.
  const double row_scale = range > 0.0 ? column_scale / range : 1.0;
  const double nominal = pi() * static_cast<double>(nominal_degrees) / 180.0;
  for (int i = 0; i < obs.count; ++i) {
    const auto u = static_cast<std::size_t>(i);
    obs.y[u] = obs.y[u] * row_scale;
    // The same row scale goes into y and sigma, so y / sigma, and with it the chi-square, does not
    // depend on it. The nominal deviation enters in radians.
    obs.sigma[u] = obs.sigma[u] * nominal * row_scale;
  }
  obs.column_scale = column_scale;
  obs.row_scale = row_scale;
}

// Selected columns are packed without gaps, in the order of the tests below. A cubic cell with
// displacement and flat specimen has them in columns 1 and 2 and returns 3. The cell columns are
// not touched, so this can run before each of many fits on one setup.
int errorcolumns(Observations& obs, const ErrorTermSelection& selection) {
  const double cs = obs.column_scale;
  int j = obs.cell_terms;
  // A constant shift of theta changes Q in proportion to sin 2theta, which the rows are already
  // divided by, so a constant remains. The column scale keeps it comparable in size with the cell
  // columns.
  if (selection.zero_shift) {
    for (int i = 0; i < obs.count; ++i) obs.design.at(i, j) = cs;
    ++j;
  }
  if (selection.displacement) {
    if (!obs.have_cos) {
      for (int i = 0; i < obs.count; ++i) {
        const auto u = static_cast<std::size_t>(i);
        obs.cos_theta[u] = std::cos(obs.theta[u]);
      }
      obs.have_cos = true;
    }
    for (int i = 0; i < obs.count; ++i)
      obs.design.at(i, j) = cs * obs.cos_theta[static_cast<std::size_t>(i)];
    ++j;
  }
  if (selection.transparency) {
    for (int i = 0; i < obs.count; ++i)
      obs.design.at(i, j) = cs * obs.sin2theta[static_cast<std::size_t>(i)];
    ++j;
  }
  if (selection.flat_specimen) {
    if (!obs.have_cot) {
      for (int i = 0; i < obs.count; ++i) {
        const auto u = static_cast<std::size_t>(i);
        obs.cot_theta[u] = 1.0 / std::tan(obs.theta[u]);
      }
      obs.have_cot = true;
    }
    for (int i = 0; i < obs.count; ++i)
      obs.design.at(i, j) = cs * obs.cot_theta[static_cast<std::size_t>(i)];
    ++j;
  }
  assert(j <= lsq::max_params);
  // designview takes its width from here, so a fit made before this call would see the columns of
  // the previous selection.
  obs.params = j;
  return j;
}

}  // namespace cellrefine
