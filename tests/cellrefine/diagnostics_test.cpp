#include "cellrefine/diagnostics.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "cellrefine/corrections.h"
#include "fp_traps.h"
#include "lsq/fit.h"

namespace cellrefine {
namespace {

// A small design with unit sigmas (so weighted as it stands), fitted by the program's own least
// squares.
struct SmallFit {
  int n = 0, m = 0;
  std::vector<double> x;
  std::vector<double> y;
  lsq::FitResult fit;

  SmallFit(const std::vector<std::vector<double>>& rows, const std::vector<double>& rhs) {
    n = static_cast<int>(rows.size());
    m = static_cast<int>(rows[0].size());
    x.resize(rows.size() * rows[0].size());
    y = rhs;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < m; ++j)
        x[static_cast<std::size_t>(i + n * j)] =
            rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    const std::vector<double> ones(rows.size(), 1.0);
    auto work = std::make_unique<lsq::FitWorkspace>();
    fit = lsq::svdlsq(view(), y.data(), ones.data(), *work);
  }
  lsq::ConstMatrixView view() const { return {x.data(), n, m, n}; }
  std::unique_ptr<FitDiagnostics> diagnose() const {
    auto d = std::make_unique<FitDiagnostics>();
    TrapScope traps;
    fitdiagnostics(view(), y.data(), fit.p.data(), fit.covariance(), *d);
    return d;
  }
};

// Seven lines, a cell-like column, a constant and a cos-like column; line 6 is off by ~0.2.
const std::vector<std::vector<double>> seven_rows = {
    {1, 1, 0.95}, {2, 1, 0.9}, {3, 1, 0.8}, {4, 1, 0.7}, {5, 1, 0.55}, {6, 1, 0.4}, {8, 1, 0.2}};
const std::vector<double> seven_y = {1.02, 2.05, 2.96, 4.10, 4.93, 6.31, 7.90};

TEST(FitDiagnostics, MatchesASeparateCalculation) {
  // numpy: p = lstsq(X, y), C = inv(X^T X), h = diag(X C X^T), t from the deleted scatter.
  const double r[] = {-0.07473333333333088, 0.027800000000000935, -0.04693333333333349,
                      0.1083333333333325,   -0.10366666666666635, 0.23433333333333373,
                      -0.145133333333332};
  const double h[] = {0.8066666666667572,  0.3100000000000023, 0.306666666666743,
                      0.41666666666674246, 0.1666666666666501, 0.41666666666671404,
                      0.5766666666666644};
  const double t[] = {-1.0531975112930605, 0.1781288990621627, -0.3029589743733477,
                      0.8334004573751719,  -0.641124011904149, 4.681727448685517,
                      -1.6145482885300455};
  const SmallFit f(seven_rows, seven_y);
  const auto d = f.diagnose();
  EXPECT_EQ(d->count, 7);
  EXPECT_EQ(d->params, 3);
  EXPECT_EQ(d->freedom, 4);
  EXPECT_NEAR(d->s2, 0.026754833333333145, 1e-12);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const auto u = static_cast<std::size_t>(i);
    EXPECT_NEAR(d->residual[u], r[u], 1e-10);
    EXPECT_NEAR(d->leverage[u], h[u], 1e-10);
    EXPECT_NEAR(d->rstudent[u], t[u], 1e-8);
    // t = 4.68 is within the Bonferroni bound for 7 lines on 3 degrees of freedom, 6.58 (scipy
    // stats.t.isf(0.05/14, 3)).
    EXPECT_FALSE(outlier(*d, i));
    // 2M/N = 6/7: no line leans that hard here.
    EXPECT_FALSE(highleverage(*d, i));
    // numpy: max_j |(C x_i)_j r_i / (1 - h_ii)| / sqrt(s^2 C_jj); lines 0 and 5 move a
    // coefficient by more than its sd.
    const double influence[] = {1.5943781639263304, 0.046350725713797995, 0.14709793122766618,
                                0.5934766610364461, 0.05235739467439309,  1.0269885358987128,
                                0.17529237237997486};
    EXPECT_NEAR(d->influence[u], influence[u], 1e-9);
    EXPECT_EQ(worthrefitting(*d, i), i == 0 || i == 5);
  }
  EXPECT_NEAR(d->outlier_bound, 6.579678501573403, 1e-8);
  EXPECT_NEAR(correlationof(*d, 0, 1), -0.9973752148130597, 1e-10);
  EXPECT_NEAR(correlationof(*d, 0, 2), 0.993178505027302, 1e-10);
  EXPECT_NEAR(correlationof(*d, 1, 2), -0.9984231679774307, 1e-10);
  EXPECT_DOUBLE_EQ(correlationof(*d, 2, 1), correlationof(*d, 1, 2));
  EXPECT_EQ(correlationof(*d, 1, 1), 1.0);
}

TEST(FitDiagnostics, LeverageSumsToTheParametersAndTFollowsFromTheDeletionRefit) {
  const SmallFit f(seven_rows, seven_y);
  const auto d = f.diagnose();
  double sum = 0;
  for (int i = 0; i < f.n; ++i) sum += d->leverage[static_cast<std::size_t>(i)];
  EXPECT_NEAR(sum, f.m, 1e-12);

  // Refit without line i: the prediction error of line i over its own standard error,
  // e / (s_(i) sqrt(1 + x^T C_(i) x)), is the studentized deleted residual.
  for (int i = 0; i < f.n; ++i) {
    SCOPED_TRACE(i);
    std::vector<std::vector<double>> rows;
    std::vector<double> ys;
    for (int k = 0; k < f.n; ++k)
      if (k != i) {
        rows.push_back(seven_rows[static_cast<std::size_t>(k)]);
        ys.push_back(seven_y[static_cast<std::size_t>(k)]);
      }
    const SmallFit g(rows, ys);
    const auto& xi = seven_rows[static_cast<std::size_t>(i)];
    double predicted = 0, q = 0;
    for (int j = 0; j < f.m; ++j) {
      predicted += xi[static_cast<std::size_t>(j)] * g.fit.p[static_cast<std::size_t>(j)];
      for (int k = 0; k < f.m; ++k)
        q += xi[static_cast<std::size_t>(j)] * g.fit.covariance(j, k) *
             xi[static_cast<std::size_t>(k)];
    }
    const double e = seven_y[static_cast<std::size_t>(i)] - predicted;
    const double s_deleted = std::sqrt(g.fit.chisq / (g.n - g.m));
    EXPECT_NEAR(d->rstudent[static_cast<std::size_t>(i)], e / (s_deleted * std::sqrt(1 + q)), 1e-9);
  }
}

TEST(FitDiagnostics, UndefinedValuesAreNotNumbersAndDoNotTrap) {
  // One degree of freedom: leverage still, but no deleted scatter to divide by.
  {
    const SmallFit f({{1, 1}, {2, 1}, {3, 1}}, {1.1, 1.9, 3.2});
    const auto d = f.diagnose();
    EXPECT_EQ(d->freedom, 1);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(d->rstudent[static_cast<std::size_t>(i)]));
    EXPECT_NEAR(d->leverage[0] + d->leverage[1] + d->leverage[2], 2, 1e-12);
    EXPECT_FALSE(outlier(*d, 0));
  }
  // A column that only line 0 has: h_00 = 1, that line fixes its parameter alone; 2M/N = 4/5.
  {
    const SmallFit f({{1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}, {1.5, 2.1, 2.9, 4.2, 4.9});
    const auto d = f.diagnose();
    EXPECT_NEAR(d->leverage[0], 1, 1e-12);
    EXPECT_TRUE(std::isnan(d->rstudent[0]));
    EXPECT_TRUE(highleverage(*d, 0));
    for (int i = 1; i < 5; ++i) EXPECT_FALSE(std::isnan(d->rstudent[static_cast<std::size_t>(i)]));
  }
  // An exact fit: the residuals are rounding, and no t is made of them.
  {
    const SmallFit f({{1, 0.3}, {2, 0.7}, {3, 0.1}, {4, 0.9}, {5, 0.5}},
                     {1.3 / 3, 2.7 / 3, 3.1 / 3, 4.9 / 3, 5.5 / 3});
    const auto d = f.diagnose();
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(std::isnan(d->rstudent[static_cast<std::size_t>(i)]));
      EXPECT_FALSE(outlier(*d, i));
    }
  }
  // A parameter of no variance (its singular value zeroed) has no correlation.
  {
    const double cov[4] = {2, 0, 0, 0};
    const double x[2] = {1, 2};
    const double y[2] = {1, 2};
    const double p[2] = {1, 0};
    FitDiagnostics d;
    TrapScope traps;
    fitdiagnostics({x, 2, 1, 2}, y, p, {cov, 1, 1, 2}, d);
    EXPECT_EQ(correlationof(d, 0, 0), 1.0);
    fitdiagnostics({x, 1, 2, 1}, y, p, {cov, 2, 2, 2}, d);
    EXPECT_TRUE(std::isnan(correlationof(d, 0, 1)));
    EXPECT_TRUE(std::isnan(correlationof(d, 1, 1)));
  }
}

struct Line {
  int h, k, l;
  double two_theta;
};

std::unique_ptr<DataSet> dataset(double wavelength, std::int32_t code, UnitCell trial,
                                 const std::vector<Line>& lines) {
  auto d = std::make_unique<DataSet>();
  d->wavelength = wavelength;
  d->goniometer_radius = 240;
  d->system_code = code;
  d->trial_cell = trial;
  for (const Line& l : lines) {
    Reflection& r = d->reflections.emplace_back();
    r.h = l.h;
    r.k = l.k;
    r.l = l.l;
    r.two_theta_obs = l.two_theta;
  }
  observedthetas(*d, CorrectionSettings{});
  return d;
}

// examples/STISHOV.TVA and examples/TORVA.TVA
const std::vector<Line> stishovite = {{1, 1, 0, 8.277043},  {1, 0, 1, 10.776637},
                                      {1, 1, 1, 12.262541}, {2, 1, 0, 13.083539},
                                      {2, 1, 1, 15.932403}, {2, 2, 0, 16.564225}};
const std::vector<Line> halite = {{1, 1, 1, 27.34730}, {2, 0, 0, 31.68680}, {2, 2, 0, 45.43070},
                                  {3, 1, 1, 53.8489},  {2, 2, 2, 56.45330}, {4, 0, 0, 66.21260},
                                  {4, 2, 0, 75.26800}, {4, 2, 2, 83.95820}, {4, 4, 0, 101.1383},
                                  {4, 4, 2, 110.0194}, {6, 2, 0, 119.4398}, {6, 2, 2, 129.8396}};

struct Refined {
  std::unique_ptr<RefineWork> work = std::make_unique<RefineWork>();
  std::unique_ptr<RefinementResult> result = std::make_unique<RefinementResult>();
  std::unique_ptr<FitDiagnostics> diagnostics = std::make_unique<FitDiagnostics>();
};

Refined refinedwith(const DataSet& d, ErrorTermSelection requested) {
  TrapScope traps;
  Refined r;
  RefineMemory memory;
  Selection chosen;
  refine(d, CorrectionSettings{}, requested, memory, *r.work, chosen, *r.result);
  diagnose(*r.work, *r.result, *r.diagnostics);
  return r;
}

void expectall(const std::vector<double>& got, const std::vector<double>& want, double tol) {
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(got[i], want[i], tol);
  }
}

TEST(Diagnose, FinalFitsOfMeasuredLinesMatchASeparateCalculation) {
  // numpy on the unscaled equations, rows over sin 2theta: Q_obs = A (h^2 + k^2) + C l^2 for
  // stishovite with the cell alone; Q_obs = A (h^2 + k^2 + l^2) + e sin 2theta cos theta for halite
  // with the displacement the automatic mode keeps. Leverage and t do not depend on the scales.
  {
    SCOPED_TRACE("stishovite, cell alone");
    const auto d = dataset(0.4133, 6, {4.1, 4.1, 2.6, 90, 90, 90}, stishovite);
    const Refined r = refinedwith(*d, {false, false, false, false, RefinementMode::user_defined});
    ASSERT_EQ(r.result->status, RefineStatus::ok);
    const FitDiagnostics& g = *r.diagnostics;
    EXPECT_EQ(g.params, 2);
    EXPECT_EQ(g.freedom, 4);
    // The final fit's sigmas carry the observed scatter.
    EXPECT_NEAR(g.s2, 1, 1e-9);
    expectall(g.leverage,
              {0.11955564457881825, 0.47108874153182423, 0.3465696830796004, 0.3021959425747299,
               0.27282771641258774, 0.4877622718224395},
              1e-9);
    expectall(g.rstudent,
              {3.6175118535069974, 0.1164566760695228, -0.4056250037257432, -0.015758432019709934,
               0.345028908652416, -1.5003371156226857},
              1e-7);
    // 3.62 against the bound for 6 lines on 3 degrees of freedom, 6.23 (scipy).
    EXPECT_NEAR(g.outlier_bound, 6.231543480072099, 1e-8);
    EXPECT_FALSE(outlier(g, 0));
  }
  {
    SCOPED_TRACE("halite, automatic");
    const auto d = dataset(1.54056, 7, {5.64, 5.64, 5.64, 90, 90, 90}, halite);
    const Refined r = refinedwith(*d, {false, false, false, false, RefinementMode::automatic});
    ASSERT_EQ(r.result->status, RefineStatus::ok);
    ASSERT_TRUE(r.result->selection.displacement);
    const FitDiagnostics& g = *r.diagnostics;
    EXPECT_EQ(g.params, 2);
    expectall(g.leverage,
              {0.19538658936580158, 0.18351102486956303, 0.14637304790957767, 0.1251269030315523,
               0.11898825595797816, 0.09872270756194955, 0.0854816284360946, 0.0804414303505851,
               0.10792169320271504, 0.15543652847399236, 0.25065143530477335, 0.4519587555354171},
              1e-9);
    expectall(g.rstudent,
              {-1.731609133350994, -0.548344470077416, 0.1716532660459182, 0.08208128290417029,
               0.3233037412679244, 3.496890235399726, 0.4432033039839067, -1.4491739541179463,
               0.25771933836200933, 0.15543423415622523, 0.1914576753379095, -0.777061489920616},
              1e-7);
    EXPECT_NEAR(correlationof(g, 0, 1), -0.6987021056260306, 1e-9);
    double sum = 0;
    for (int i = 0; i < g.count; ++i) sum += g.leverage[static_cast<std::size_t>(i)];
    EXPECT_NEAR(sum, 2, 1e-12);
    // 4 0 0 (t = 3.50) is within the bound for 12 lines on 9 degrees of freedom, 3.81 (scipy);
    // 6 2 2 the one line beyond 2M/N = 1/3.
    EXPECT_NEAR(g.outlier_bound, 3.807878444724721, 1e-8);
    for (int i = 0; i < g.count; ++i) {
      EXPECT_FALSE(outlier(g, i)) << i;
      EXPECT_EQ(highleverage(g, i), i == 11) << i;
    }
  }
}

TEST(Deletion, CellWithoutTheLineAndItsShiftInEsds) {
  // numpy: the stishovite cell from the five lines after 1 1 0, and (without - with) / esd with,
  // the esd by propagation of s^2 (X^T X)^-1 to a = A^-1/2.
  const auto d = dataset(0.4133, 6, {4.1, 4.1, 2.6, 90, 90, 90}, stishovite);
  const Refined r = refinedwith(*d, {false, false, false, false, RefinementMode::user_defined});
  EXPECT_NEAR(r.result->cell.a, 4.055906506734081, 1e-9);
  EXPECT_NEAR(r.result->cell_errors.a, 0.0013039235729258246, 1e-9);
  Deletion del;
  {
    TrapScope traps;
    deletionrefit(*d, CorrectionSettings{}, *r.result, 0, del);
  }
  ASSERT_TRUE(del.refined);
  EXPECT_NEAR(del.cell.a, 4.056773540675641, 1e-9);
  EXPECT_NEAR(del.cell.c, 2.619506381283464, 1e-9);
  EXPECT_NEAR(del.shift_in_esd[0], 0.6649423014990639, 1e-6);
  EXPECT_NEAR(del.shift_in_esd[2], -0.26416012486486284, 1e-6);
  // b = a in a tetragonal cell: its esd is a's; the angles have none.
  EXPECT_TRUE(std::isnan(del.shift_in_esd[3]));

  // The same error terms are refined without the line: halite with its displacement, the last line
  // left out, against the automatic result refined again by hand without that line.
  const auto h = dataset(1.54056, 7, {5.64, 5.64, 5.64, 90, 90, 90}, halite);
  const Refined full = refinedwith(*h, {false, false, false, false, RefinementMode::automatic});
  std::vector<Line> shorter(halite.begin(), halite.end() - 1);
  const auto h11 = dataset(1.54056, 7, {5.64, 5.64, 5.64, 90, 90, 90}, shorter);
  const Refined by_hand =
      refinedwith(*h11, {false, true, false, false, RefinementMode::user_defined});
  {
    TrapScope traps;
    deletionrefit(*h, CorrectionSettings{}, *full.result, 11, del);
  }
  ASSERT_TRUE(del.refined);
  EXPECT_EQ(del.cell.a, by_hand.result->cell.a);
  EXPECT_EQ(del.cell_errors.a, by_hand.result->cell_errors.a);
}

TEST(Deletion, ALineThatCannotBeSparedGivesNoCell) {
  // Two cubic lines and the cell alone: one line left would leave no freedom.
  const auto d = dataset(1.54056, 7, {5.64, 5.64, 5.64, 90, 90, 90}, {halite[0], halite[1]});
  const Refined r = refinedwith(*d, {false, false, false, false, RefinementMode::user_defined});
  Deletion del;
  deletionrefit(*d, CorrectionSettings{}, *r.result, 1, del);
  EXPECT_FALSE(del.refined);
}

}  // namespace
}  // namespace cellrefine

namespace cellrefine {
namespace {

// Line 5 of the seven moved by a further 1.0: t far beyond the bound, the only line flagged.
TEST(FitDiagnostics, ALineFarOffIsBeyondTheBonferroniBound) {
  std::vector<double> y = seven_y;
  y[5] += 1.0;
  const SmallFit f(seven_rows, y);
  const auto d = f.diagnose();
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(outlier(*d, i), i == 5) << d->rstudent[static_cast<std::size_t>(i)];
}

std::vector<ReflectionResult> table(std::initializer_list<double> deltas) {
  std::vector<ReflectionResult> t;
  for (double d : deltas) t.push_back({0, 0, d, 0, 0, 0});
  return t;
}

TEST(Misfit, RmsManyTimesTheCellAlonesAndAboveTheFloor) {
  struct Case {
    std::vector<ReflectionResult> refined, alone;
    bool misfit;
    int above, below;
    const char* what;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {table({0.3, 0.2, 0.25, 0.1}), table({0.004, -0.003, 0.002, -0.001}), true, 4, 0,
       "lines carried off to one side"},
      {table({0.004, -0.003, 0.002, 0}), table({0.004, -0.003, 0.002, -0.001}), false, 2, 1,
       "terms that do no harm"},
      {table({0.0009, -0.0009}), table({0.0001, -0.0001}), false, 1, 1,
       "nine times, but below 0.001 degrees"},
      {table({0.006, -0.006}), table({0.002, -0.002}), false, 1, 1,
       "three times exactly is not more"},
      {table({0.3, nan}), table({0.002, -0.002}), true, 1, 0, "a line with no angle left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Misfit m = misfitof(c.refined, c.alone);
    EXPECT_EQ(m.misfit, c.misfit);
    EXPECT_EQ(m.above, c.above);
    EXPECT_EQ(m.below, c.below);
  }
  EXPECT_NEAR(tablerms(table({0.3, 0.2, 0.25, 0.1})), std::sqrt(0.2025 / 4), 1e-15);
  EXPECT_TRUE(std::isnan(tablerms({})));
}

TEST(Leverage, MattersWhenTheCellMovesBeyondOneAndAHalfEsdsOrTheLeverageIsOne) {
  struct Case {
    double leverage, shift;
    bool matters;
  };
  const double nan = std::nan("");
  const Case cases[] = {{0.5, 1.4, false},  {0.5, 1.6, true},  {0.995, 0.1, true},
                        {0.99, nan, false}, {0.3, nan, false}, {0.999, nan, true}};
  for (const Case& c : cases)
    EXPECT_EQ(leveragematters(c.leverage, c.shift), c.matters) << c.leverage << " " << c.shift;
}

// The shift is judged on the free parameters against the quoted esds: b of a tetragonal cell is
// a, and an angle it holds at 90 degrees moves nowhere.
TEST(Leverage, ShiftOfTheFreeParametersInQuotedEsds) {
  RefinementResult full;
  full.cell = {4.0, 4.0, 3.0, 90, 90, 90};
  Deletion del;
  del.refined = true;
  del.cell = {4.003, 4.003, 2.9995, 90, 90, 90};
  const CellErrors quoted{0.002, 0.002, 0.001, 0, 0, 0, 0.1};
  EXPECT_NEAR(leverageshift(del, full, quoted, CrystalSystem::tetragonal), 1.5, 1e-9);
  del.cell.c = 2.996;
  EXPECT_NEAR(leverageshift(del, full, quoted, CrystalSystem::tetragonal), 4.0, 1e-9);
  del.refined = false;
  EXPECT_TRUE(std::isnan(leverageshift(del, full, quoted, CrystalSystem::tetragonal)));
}

// Q = 4 sin^2(theta) / lambda^2 moves by (4 / lambda^2) sin 2theta per radian of theta: over
// sin 2theta, 4 / lambda^2. With lambda = 2 the fit's rows are in angles as they stand.
TEST(SigmaChisq, TheFitsChiSquareInTheLinesOwnUnits) {
  DataSet d;
  d.wavelength = 2.0;
  EXPECT_EQ(sigmachisq(d, 7.5), 7.5);
  d.wavelength = 1.5405929;
  const double l = 1.5405929 * 1.5405929 / 4;
  EXPECT_NEAR(sigmachisq(d, 7.5), 7.5 * l * l, 1e-14);
}

// numpy and scipy: u = r^2 / (1 - h), R^2 = corrcoef(tan^2 theta, u)^2, chi2.sf(7 R^2, 1).
TEST(ScatterTrend, KoenkersTestOfScatterAgainstAngle) {
  const SmallFit f(seven_rows, seven_y);
  const auto d = f.diagnose();
  const double theta[] = {0.1, 0.2, 0.3, 0.45, 0.6, 0.8, 1.1};
  EXPECT_NEAR(scattertrend(*d, theta), 0.20731045566484965, 1e-10);
  const double same[] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  EXPECT_TRUE(std::isnan(scattertrend(*d, same)));
}

}  // namespace
}  // namespace cellrefine
