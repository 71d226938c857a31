#include "cli/diagnosis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace cli {
namespace {

// A tetragonal outcome with the cell and two error terms refined; line 1 an outlier that is also
// of high leverage, line 2 of high leverage only.
DataSetOutcome tetragonal() {
  DataSetOutcome o;
  o.file = "T.TVA";
  o.title = "test";
  o.lines = 8;
  o.freedom = 4;
  o.parameters = {"dA", "dC", "zero_shift", "displacement"};
  // Row by row; rho(dC, zero) = 0.5 / sqrt(1 * 4) = 0.25; rho(zero, displacement) = -3.9 / 4.
  o.covariance = {1, 0, 0, 0,  //
                  0, 1, 0.5, 0,  //
                  0, 0.5, 4, -3.9,  //
                  0, 0, -3.9, 4};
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
    r.diagnostics = LineDiagnostics{0.1, 0.5, false, false, std::nullopt};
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

TEST(Diagnosis, FactsTakeTheErrorTermsLastAndTheCorrelationFromTheCovariance) {
  const ResultFacts f = factsof(tetragonal());
  EXPECT_EQ(f.params, 4);
  EXPECT_EQ(f.error_term, (std::vector<bool>{false, false, true, true}));
  EXPECT_DOUBLE_EQ(f.correlation[1 + 4 * 2], 0.25);
  EXPECT_DOUBLE_EQ(f.correlation[2 + 4 * 3], -0.975);
  EXPECT_EQ(f.correlation[3 + 4 * 3], 1.0);
  EXPECT_FALSE(f.flat_specimen.refined);

  const std::vector<Warning> w = warningsof(tetragonal());
  std::vector<std::string> kinds;
  for (const Warning& x : w) kinds.push_back(x.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"correlation", "few_degrees_of_freedom", "outlier",
                                             "leverage", "leverage"}));
  EXPECT_EQ(w[0].message.find("zero_shift and displacement are correlated, rho = -0.9750"), 0u);
  // The deletion names the refined cell parameters only: a and c, not b = a or the angles.
  EXPECT_NE(w[2].message.find("without it a = 4.0572(13) A (+1.0 esd), c = 2.6195(19) A (-0.3 esd)"),
            std::string::npos)
      << w[2].message;
  EXPECT_EQ(w[2].message.find(" b = "), std::string::npos);
}

// Variances so small that their product underflows, or so large that it overflows: the
// correlation is the same number, never "rho = -inf" and never lost to a product of infinity.
TEST(Diagnosis, CorrelationOfTinyOrHugeVariances) {
  for (const double scale : {1e-200, 1e200}) {
    SCOPED_TRACE(scale);
    DataSetOutcome o = tetragonal();
    for (double& c : o.covariance) c *= scale;
    const ResultFacts f = factsof(o);
    EXPECT_NEAR(f.correlation[1 + 4 * 2], 0.25, 1e-15);
    EXPECT_NEAR(f.correlation[2 + 4 * 3], -0.975, 1e-15);
    const std::vector<Warning> w = warningsof(o);
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w[0].message.find("zero_shift and displacement are correlated, rho = -0.9750"), 0u) << w[0].message;
  }
}

TEST(Diagnosis, FlatSpecimenWithoutDivergenceIsFlagged) {
  auto flagged = [](const DataSetOutcome& o) {
    for (const Warning& w : warningsof(o))
      if (w.kind == "no_divergence") return true;
    return false;
  };
  DataSetOutcome o = tetragonal();
  o.flat_specimen = {true, false, 0.25, 0.05, "deg"};  // a divergence refined: no coefficient kept
  EXPECT_FALSE(flagged(o));
  o.flat_specimen = {true, false, 0, 0, "deg"};
  o.flat_coefficient = std::array<double, 2>{1e-6, 2e-6};
  EXPECT_TRUE(flagged(o));
}

TEST(Diagnosis, PlotPointsAreCorrectedMinusCalculatedAndOutliersOutrankLeverage) {
  const PlotData p = plotof(tetragonal());
  ASSERT_EQ(p.points.size(), 8u);
  EXPECT_NEAR(p.points[0].difference, -0.002, 1e-12);
  EXPECT_EQ(p.points[0].kind, MarkKind::line);
  EXPECT_EQ(p.points[1].kind, MarkKind::outlier);
  EXPECT_EQ(p.points[2].kind, MarkKind::leverage);
  EXPECT_EQ(p.points[1].label, "2 0 0");
  EXPECT_EQ(p.title, "test");
  ASSERT_FALSE(p.heading.empty());
  EXPECT_EQ(p.heading[0], "a = 4.0559(13) \u00c5, c = 2.6200(19) \u00c5, V = 43.10(5) \u00c5\u00b3");
  EXPECT_EQ(p.heading[1], "zero shift 0.020(10)\u00b0, displacement -0.30(10) mm");
  EXPECT_EQ(p.heading[2], "T.TVA: 8 lines, 4 degrees of freedom");
}

// A degenerate fit can leave a refined value that is no number; the plot's heading says so rather
// than printing digits of it.
TEST(Diagnosis, PlotHeadingOfValuesThatAreNoNumbers) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  DataSetOutcome o = tetragonal();
  o.cell[0] = {nan, 0, false, ""};  // an exact fit: plain decimals
  o.cell[2] = {inf, 0.0019, false, ""};
  o.zero_shift = {true, false, nan, nan, "deg"};
  o.displacement = {true, false, -inf, 0.1, "mm"};
  const PlotData p = plotof(o);
  ASSERT_GE(p.heading.size(), 2u);
  EXPECT_EQ(p.heading[0], "a = undefined \u00c5, c = undefined \u00c5, V = 43.10(5) \u00c5\u00b3");
  EXPECT_EQ(p.heading[1], "zero shift undefined\u00b0, displacement undefined mm");
}

TEST(Diagnosis, CorrectionPanelIsWhatWasApplied) {
  const double pi = std::acos(-1.0);
  // Refined: A + B cos(theta) + C sin(2 theta) + D cot(theta).
  DataSetOutcome o = tetragonal();
  o.correction.refined = true;
  o.correction.A = 0.01;
  o.correction.B = -0.02;
  o.correction.C = 0.005;
  o.correction.D = 0.001;
  const PlotData r = plotof(o);
  ASSERT_TRUE(r.correction);
  const double th = 30 * pi / 180;  // two-theta 60
  EXPECT_NEAR(r.correction(60), 0.01 - 0.02 * std::cos(th) + 0.005 * std::sin(2 * th) + 0.001 / std::tan(th),
              1e-15);

  // Known: the shift of two-theta as the corrections apply it; a zero shift of 0.05 deg and a
  // displacement of 0.1 mm on 240 mm: 0.05 + 2 (0.1/240) cos(theta) rad in degrees.
  o.correction = CorrectionCurve{};
  o.correction.known.applied = true;
  o.correction.known.zero_shift = 0.05;
  o.correction.known.displacement = 0.1;
  o.correction.radius = 240;
  const PlotData k = plotof(o);
  ASSERT_TRUE(k.correction);
  EXPECT_NEAR(k.correction(60), 0.05 + 2 * (0.1 / 240) * std::cos(th) * 180 / pi, 1e-12);

  o.correction = CorrectionCurve{};
  EXPECT_FALSE(plotof(o).correction);
}

}  // namespace
}  // namespace cli
