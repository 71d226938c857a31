#include "cellrefine/observation.h"

#include <fenv.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <vector>

#include "cellrefine/cell_check.h"
#include "fp_traps.h"

namespace cellrefine {
namespace {

// pi 0.0025 / 180 with 0.0025 held in single precision.
const double nominal_sigma = std::acos(-1.0) * 0.0024999999441206455 / 180.0;

TEST(CohenRow, EntriesAndCalculatedQOfEverySystem) {
  // Distinct coefficients and indices 2 -3 5, so that every product shows where it went.
  const QuadraticForm form{1, 2, 3, 5, 7, 11};
  struct Case {
    std::int32_t system;
    int n;
    std::array<double, 6> row;
    double q;
  };
  const Case cases[] = {
      // h2 k2 l2 kl hl hk: 4 + 18 + 75 - 75 + 70 - 66
      {1, 6, {4, 9, 25, -15, 10, -6}, 26},
      {2, 4, {4, 9, 25, 10, 0, 0}, 4 + 18 + 75 + 70},
      {3, 3, {4, 9, 25, 0, 0, 0}, 4 + 18 + 75},
      // h2 + hk + k2 = 4 - 6 + 9 carries the cross term; only A and C are used
      {4, 2, {7, 25, 0, 0, 0, 0}, 7 + 75},
      // h2 + k2 + l2 = 38, kl + hl + hk = -15 + 10 - 6 = -11; A and D
      {5, 2, {38, -11, 0, 0, 0, 0}, 38 - 55},
      {6, 2, {13, 25, 0, 0, 0, 0}, 13 + 75},
      {7, 1, {38, 0, 0, 0, 0, 0}, 38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system);
    std::array<double, 6> row{};
    EXPECT_EQ(cohenrow(sys(c.system), 2, -3, 5, form, row.data()), c.q);
    for (int j = 0; j < c.n; ++j)
      EXPECT_EQ(row[static_cast<std::size_t>(j)], c.row[static_cast<std::size_t>(j)]) << j;
  }
}

// Found by fuzzing the whole program: an index of 55218 made h*h overflow a 32-bit product.
// The products are exact in 64 bits; their sums are exact doubles below 2^53.
TEST(CohenRow, LargeIndicesDoNotOverflowTheProducts) {
  const QuadraticForm form{1, 1, 1, 1, 1, 1};
  std::array<double, 6> row{};
  // 55218^2 = 3049027524; 55218 * -46341 = -2558857338
  cohenrow(sys(1), 55218, -46341, 2, form, row.data());
  EXPECT_EQ(row[0], 3049027524.0);
  EXPECT_EQ(row[5], -2558857338.0);
  // 3 * 2147483647^2 = 13835058042397261827 overflows even 64 bits as an integer sum
  cohenrow(sys(7), 2147483647, 2147483647, 2147483647, form, row.data());
  EXPECT_DOUBLE_EQ(row[0], 3.0 * 2147483647.0 * 2147483647.0);
  EXPECT_EQ(qvalue(form, 55218, 0, 0), 3049027524.0);
}

struct Line {
  std::int32_t h, k, l;
  double theta;
};

DataSet dataset(std::int32_t system, double a, double wavelength, const std::vector<Line>& lines) {
  DataSet d;
  d.system_code = system;
  d.wavelength = wavelength;
  d.goniometer_radius = 185;
  d.trial_cell = {a, a, a, 90, 90, 90};
  for (const Line& l : lines) {
    Reflection& r = d.reflections.emplace_back();
    r.h = l.h;
    r.k = l.k;
    r.l = l.l;
    r.theta = l.theta;
    r.two_theta_obs = l.theta * 360 / std::acos(-1.0);
  }
  return d;
}

// theta for a wanted sin(2 theta).
double thetaat(double sin2) { return std::asin(sin2) / 2; }

TEST(SetupEquations, ColumnScaleComparesTheUndividedEntry) {
  struct Case {
    const char* what;
    std::int32_t system;
    std::vector<Line> lines;
    double entry, sin2;  // the entry that sets the scale, divided by its sin(2 theta)
  };
  const Case cases[] = {
      // cubic entries 1, 3, 5: 3 < 4 leaves the scale 1/0.25 although 3/0.5 = 6 is larger
      {"3 does not replace 4", 7, {{1, 0, 0, thetaat(0.25)}, {1, 1, 1, thetaat(0.5)}}, 1, 0.25},
      {"5 replaces 4",
       7,
       {{1, 0, 0, thetaat(0.25)}, {1, 1, 1, thetaat(0.5)}, {2, 1, 0, thetaat(1)}},
       5,
       1},
      {"order matters: 6 first stays",
       7,
       {{1, 1, 1, thetaat(0.5)}, {1, 0, 0, thetaat(0.25)}, {2, 1, 0, thetaat(1)}},
       3,
       0.5},
      // triclinic 1 2 0: entries 1, 4, 0, 0, 0, 2 in one row; 1 -> 2, 4 > 2 -> 8, 2 < 8
      {"entries of one row in order", 1, {{1, 2, 0, thetaat(0.5)}}, 4, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DataSet d = dataset(c.system, 4.0, 1.5406, c.lines);
    Observations obs;
    setupequations(d, obs);
    EXPECT_DOUBLE_EQ(obs.column_scale, c.entry / c.sin2);
  }
}

TEST(SetupEquations, ResidualsScaledSoThatTheirRangeIsTheColumnScale) {
  // True cubic cell 4.05 A; the trial cell too small, too large, and right with a zero error.
  const double lambda = 1.5405929, a_true = 4.05;
  const std::int32_t hkl[][3] = {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {2, 0, 0},
                                 {2, 1, 1}, {3, 2, 1}, {4, 0, 0}, {3, 3, 1}};
  struct Case {
    const char* what;
    double a_trial;
    double theta_shift;  // radians
  };
  const Case cases[] = {
      {"all residuals negative", 4.04, 0},
      {"all residuals positive", 4.06, 0},
      {"mixed signs", 4.05, 0.0002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Line> lines;
    for (const auto& m : hkl) {
      const double n2 = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
      const double theta = std::asin(lambda * std::sqrt(n2) / (2 * a_true));
      // cos(2 theta) changes sign at theta = 45 degrees: residuals of both signs.
      lines.push_back({m[0], m[1], m[2], theta + c.theta_shift * std::cos(2 * theta)});
    }
    const DataSet d = dataset(7, c.a_trial, lambda, lines);
    Observations obs;
    setupequations(d, obs);
    ASSERT_EQ(obs.count, 8);
    ASSERT_EQ(obs.cell_terms, 1);

    // Separate calculation of the reduced residuals and the single cell column.
    std::vector<double> y;
    double y_max = 0, y_min = 0, cs = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const Line& l = lines[i];
      const double n2 = l.h * l.h + l.k * l.k + l.l * l.l;
      const double q_obs = std::pow(2 * std::sin(l.theta) / lambda, 2);
      const double s2 = std::sin(2 * l.theta);
      y.push_back((q_obs - n2 / (c.a_trial * c.a_trial)) / s2);
      y_max = std::max(y_max, y.back());
      y_min = std::min(y_min, y.back());
      if (n2 > cs) cs = n2 / s2;
      EXPECT_DOUBLE_EQ(obs.design.at(static_cast<int>(i), 0), n2 / s2);
      EXPECT_DOUBLE_EQ(obs.q_obs[i], q_obs);
    }
    EXPECT_DOUBLE_EQ(obs.column_scale, cs);
    const double s = cs / (y_max - y_min);
    EXPECT_NEAR(obs.row_scale, s, 1e-9 * s);
    double scaled_max = 0, scaled_min = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
      EXPECT_NEAR(obs.y[i], y[i] * s, 1e-9 * cs);
      EXPECT_DOUBLE_EQ(obs.sigma[i], nominal_sigma * obs.row_scale);
      scaled_max = std::max(scaled_max, obs.y[i]);
      scaled_min = std::min(scaled_min, obs.y[i]);
    }
    EXPECT_NEAR(scaled_max - scaled_min, obs.column_scale, 1e-12 * obs.column_scale);
  }
}

TEST(SetupEquations, TrialCellThatFitsExactlyKeepsRowScaleOne) {
  // a = 2 gives A = 1/4 exactly; lambda = 4 sin(theta) gives Q_obs = (2 sin/(4 sin))^2 = 1/4
  // exactly.
  const double theta = 0.3;
  const DataSet d =
      dataset(7, 2.0, 4 * std::sin(theta), {{1, 0, 0, theta}, {0, 1, 0, theta}, {0, 0, 1, theta}});
  Observations obs;
  {
    TrapScope traps;
    setupequations(d, obs);
  }
  EXPECT_EQ(obs.row_scale, 1.0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(obs.y[static_cast<std::size_t>(i)], 0.0);
    EXPECT_EQ(obs.sigma[static_cast<std::size_t>(i)], nominal_sigma);
  }
}

TEST(ErrorColumns, SelectedTermsPackAfterTheCellColumns) {
  enum Fn { zero, cos1, sin2, cot };
  struct Case {
    const char* what;
    std::int32_t system;
    ErrorTermSelection selection;
    std::vector<Fn> columns;
  };
  const Case cases[] = {
      {"none", 7, {}, {}},
      {"zero shift and flat specimen: flat in n + 2", 7, {true, false, false, true}, {zero, cot}},
      {"displacement and transparency", 6, {false, true, true, false}, {cos1, sin2}},
      {"all four", 7, {true, true, true, true}, {zero, cos1, sin2, cot}},
      {"all four after six cell columns", 1, {true, true, true, true}, {zero, cos1, sin2, cot}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DataSet d = dataset(c.system, 4.0, 1.5406,
                              {{1, 0, 0, 0.2}, {1, 1, 0, 0.35}, {1, 1, 1, 0.5}, {2, 0, 0, 0.7}});
    Observations obs;
    setupequations(d, obs);
    std::fill(obs.design.m.begin(), obs.design.m.end(), 99.0);  // what earlier fits left
    const int n = obs.cell_terms;
    const int m = errorcolumns(obs, c.selection);
    EXPECT_EQ(m, n + static_cast<int>(c.columns.size()));
    EXPECT_EQ(obs.params, m);
    const double cs = obs.column_scale;
    for (int i = 0; i < obs.count; ++i) {
      const double t = d.reflections[static_cast<std::size_t>(i)].theta;
      for (std::size_t j = 0; j < c.columns.size(); ++j) {
        const double want[] = {cs, cs * std::cos(t), cs * std::sin(2 * t), cs / std::tan(t)};
        EXPECT_DOUBLE_EQ(obs.design.at(i, n + static_cast<int>(j)), want[c.columns[j]]);
      }
      for (int j = 0; j < n; ++j) EXPECT_EQ(obs.design.at(i, j), 99);  // cell columns untouched
      if (m < lsq::max_params) {
        EXPECT_EQ(obs.design.at(i, m), 99);
      }
    }
  }
}

TEST(Designview, CoversTheRowsAndTheColumnsWrittenLast) {
  Observations obs;
  obs.resize(3);
  obs.cell_terms = 2;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < lsq::max_params; ++j) obs.design.at(i, j) = 10 * i + j;
  obs.column_scale = 1;
  errorcolumns(obs, ErrorTermSelection{true, false, true, false});
  const lsq::ConstMatrixView x = obs.designview();
  EXPECT_EQ(x.rows, 3);
  EXPECT_EQ(x.cols, 4);
  EXPECT_EQ(x(2, 1), 21);
  EXPECT_EQ(x(1, 2), 1);  // the zero shift's column scale
  EXPECT_EQ(x(1, 3), 0);  // times sin 2theta
}

}  // namespace
}  // namespace cellrefine
