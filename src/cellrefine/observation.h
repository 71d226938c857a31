// Cohen's observation equations of one data set: cell columns, error-term columns, the column and
// row scales, the scaled right-hand sides and standard deviations.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "cellrefine/data_set.h"
#include "cellrefine/metric.h"
#include "lsq/matrix.h"

namespace cellrefine {

// One row per reflection by max_params columns, column by column, read and written through lsq's
// view; the leading dimension is the row count.
struct DesignMatrix {
  std::vector<double> m;
  int rows = 0;

  // Room for `count` rows; what was stored is no longer in place.
  void resize(int count) {
    rows = count;
    m.resize(static_cast<std::size_t>(count) * lsq::max_params);
  }
  lsq::MatrixView view() { return {m.data(), rows, lsq::max_params, rows}; }
  // The leading rows x cols block.
  lsq::ConstMatrixView view(int r, int cols) const { return {m.data(), r, cols, rows}; }
  double& at(int i, int j) { return view()(i, j); }
  double at(int i, int j) const { return view(rows, lsq::max_params)(i, j); }
};

// Writes the cell row entries of reflection hkl for the system into row[0..n-1] and returns Q_calc
// from the coefficients the system uses.
double cohenrow(CrystalSystem system, std::int32_t h, std::int32_t k, std::int32_t l,
                const QuadraticForm& form, double* row);

// Every per-reflection vector holds count values, sized by setupequations (which allocates only
// when a data set is longer than any before it in the same Observations).
struct Observations {
  int count = 0;       // N
  int cell_terms = 0;  // n
  int params = 0;      // M of the columns written last
  QuadraticForm trial;
  std::vector<double> theta;
  std::vector<double> sin2theta;
  // cos theta and cot theta, formed at the first fit that needs them and kept for the data set.
  std::vector<double> cos_theta;
  std::vector<double> cot_theta;
  bool have_cos = false;
  bool have_cot = false;
  std::vector<double> q_obs;
  std::vector<double> q_calc;
  std::vector<double> y;      // scaled reduced residuals
  std::vector<double> sigma;  // scaled standard deviations
  DesignMatrix design;
  double column_scale = 0;
  double row_scale = 0;

  // The design as the next fit reads it: N rows, the M columns written last.
  lsq::ConstMatrixView designview() const { return design.view(count, params); }

  // count rows in every vector and in the design.
  void resize(int rows);
};

// Setting up, once per data set before any fit (the trial angles are converted to radians here).
// The data set's code is one of the seven systems. Weighted by sigma, a line's standard deviation
// is the nominal one times sigma(2theta) / (2 x 0.0025 degrees): lines of that sigma fit as
// unweighted ones do.
void setupequations(const DataSet& data, Observations& obs, const Weighting& weighting = {});

// Writes the selected error-term columns after the cell columns; sets and returns M.
int errorcolumns(Observations& obs, const ErrorTermSelection& selection);

}  // namespace cellrefine
