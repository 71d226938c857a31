// Cohen's observation equations of one data set: cell columns, error-term columns, the column and
// row scales, the scaled right-hand sides and standard deviations.
#pragma once

#include <array>

#include "cellrefine/data_set.h"
#include "cellrefine/metric.h"
#include "lsq/matrix.h"

namespace cellrefine {

// max_rows rows by max_params columns, column by column, read and written through lsq's view.
struct DesignMatrix {
  std::array<double, lsq::max_rows * lsq::max_params> m{};
  lsq::MatrixView view() { return {m.data(), lsq::max_rows, lsq::max_params, lsq::max_rows}; }
  // The leading rows x cols block.
  lsq::ConstMatrixView view(int rows, int cols) const { return {m.data(), rows, cols, lsq::max_rows}; }
  double& at(int i, int j) { return view()(i, j); }
  double at(int i, int j) const { return view(lsq::max_rows, lsq::max_params)(i, j); }
};

// Writes the cell row entries of reflection hkl for the system into row[0..n-1] and returns Q_calc
// from the coefficients the system uses.
double cohenrow(CrystalSystem system, std::int32_t h, std::int32_t k, std::int32_t l,
                const QuadraticForm& form, double* row);

struct Observations {
  int count = 0;       // N
  int cell_terms = 0;  // n
  int params = 0;      // M of the columns written last
  QuadraticForm trial;
  std::array<double, max_reflections> theta{};
  std::array<double, max_reflections> sin2theta{};
  std::array<double, max_reflections> q_obs{};
  std::array<double, max_reflections> q_calc{};
  std::array<double, max_reflections> y{};      // scaled reduced residuals
  std::array<double, max_reflections> sigma{};  // scaled standard deviations
  DesignMatrix design;
  double column_scale = 0;
  double row_scale = 0;

  // The design as the next fit reads it: N rows, the M columns written last.
  lsq::ConstMatrixView designview() const { return design.view(count, params); }
};

// Setting up, once per data set before any fit (the trial angles are converted to radians here).
// The data set's code is one of the seven systems.
void setupequations(const DataSet& data, Observations& obs);

// Writes the selected error-term columns after the cell columns; sets and returns M.
int errorcolumns(Observations& obs, const ErrorTermSelection& selection);

}  // namespace cellrefine
