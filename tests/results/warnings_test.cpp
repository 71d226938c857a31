#include "results/warnings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "results/fixtures.h"

namespace results {
namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// Twelve lines of a cell with a and c free (b = a, the angles fixed), a and displacement refined,
// correlated at 0.7 (unit variances: the covariance is the correlation): nothing to say.
DataSetOutcome quiet() {
  DataSetOutcome o;
  o.lines = 12;
  o.freedom = 10;
  o.parameters = {"a", "displacement"};
  o.covariance = {1, 0.7, 0.7, 1};
  for (std::size_t j : {1, 3, 4, 5}) o.cell[j].held = true;
  o.displacement = {true, false, 0.12, 0, "mm"};
  for (int i = 0; i < 12; ++i) {
    LineValue r;
    r.h = i + 1;
    r.two_theta_obs = 20 + 10 * i;
    r.diagnostics = LineDiagnostics{2.0 / 12, 0.5, false, false, std::nullopt, std::nullopt};
    o.reflections.push_back(r);
  }
  return o;
}

LineDiagnostics& diagnostics(DataSetOutcome& o, int line) {
  return *o.reflections[static_cast<std::size_t>(line)].diagnostics;
}

std::vector<std::string> kinds(const DataSetOutcome& o) {
  std::vector<std::string> k;
  for (const Warning& w : warnings(o)) k.push_back(kindname(w.kind));
  return k;
}

// A refined flat-specimen coefficient of 0 or more is kept as it is; the test of a negative one
// asks whether the rule reads its sign.
void flatcoefficient(DataSetOutcome& o, double e) {
  o.flat_specimen = {true, false, e, 0, "1/A^2"};
  o.flat_coefficient = std::array<double, 2>{e, 0};
}

using Strings = std::vector<std::string>;

TEST(Warnings, EachRuleFlagsItsResultAndOnlyBeyondItsLimit) {
  struct Case {
    const char* what;
    std::function<void(DataSetOutcome&)> change;
    Strings want;
  };
  const Case cases[] = {
      {"nothing beyond a limit", [](DataSetOutcome&) {}, {}},
      {"|rho| 0.95 is not beyond",
       [](DataSetOutcome& o) {
         o.covariance = {1, -0.95, -0.95, 1};
       },
       {}},
      {"|rho| 0.951 with an error term",
       [](DataSetOutcome& o) {
         o.covariance = {1, -0.951, -0.951, 1};
       },
       {"correlation"}},
      {"two cell terms correlated do not count",
       [](DataSetOutcome& o) {
         o.parameters = {"a", "c"};
         o.displacement.refined = false;
         o.covariance = {1, 0.99, 0.99, 1};
       },
       {}},
      {"an undefined correlation is no warning",
       [](DataSetOutcome& o) {
         o.covariance = {1, nan, nan, nan};
       },
       {}},
      {"5 degrees of freedom are enough", [](DataSetOutcome& o) { o.freedom = 5; }, {}},
      {"4 are few", [](DataSetOutcome& o) { o.freedom = 4; }, {"few_degrees_of_freedom"}},
      {"negative mu refined",
       [](DataSetOutcome& o) {
         o.transparency = {true, false, -75.2, 0, "1/mm"};
       },
       {"negative_absorption"}},
      {"negative mu not refined",
       [](DataSetOutcome& o) {
         o.transparency = {false, false, -75.2, 0, "1/mm"};
       },
       {}},
      {"mu of no transparency (NaN)",
       [](DataSetOutcome& o) {
         o.transparency = {true, false, nan, 0, "1/mm"};
       },
       {}},
      {"zero shift of exactly 1 deg",
       [](DataSetOutcome& o) {
         o.zero_shift = {true, false, -1.0, 0, "deg"};
       },
       {}},
      {"refined zero shift beyond",
       [](DataSetOutcome& o) {
         o.zero_shift = {true, false, -7.7, 0, "deg"};
       },
       {"large_zero_shift"}},
      {"known zero shift beyond",
       [](DataSetOutcome& o) {
         o.zero_shift = {false, true, 1.5, 0, "deg"};
       },
       {"large_zero_shift"}},
      {"zero shift neither refined nor known",
       [](DataSetOutcome& o) {
         o.zero_shift = {false, false, 3, 0, "deg"};
       },
       {}},
      {"displacement beyond",
       [](DataSetOutcome& o) {
         o.displacement = {true, false, 16.0, 0, "mm"};
       },
       {"large_displacement"}},
      {"displacement of -1 mm",
       [](DataSetOutcome& o) {
         o.displacement = {true, false, -1.0, 0, "mm"};
       },
       {}},
      {"flat coefficient 0", [](DataSetOutcome& o) { flatcoefficient(o, 0.0); }, {"no_divergence"}},
      {"flat coefficient positive",
       [](DataSetOutcome& o) { flatcoefficient(o, 2e-6); },
       {"no_divergence"}},
      {"flat coefficient negative", [](DataSetOutcome& o) { flatcoefficient(o, -2e-6); }, {}},
      {"|t| 3 is not beyond", [](DataSetOutcome& o) { diagnostics(o, 3).rstudent = -3.0; }, {}},
      {"outlier", [](DataSetOutcome& o) { diagnostics(o, 3).outlier = true; }, {"outlier"}},
      {"leverage",
       [](DataSetOutcome& o) { diagnostics(o, 11).high_leverage = true; },
       {"leverage"}},
      {"unstable", [](DataSetOutcome& o) { o.unstable = true; }, {"unstable"}},
      {"no convergence", [](DataSetOutcome& o) { o.nonconverged = 1; }, {"no_convergence"}},
      {"several, in the order of the kinds",
       [](DataSetOutcome& o) {
         o.nonconverged = 2;
         diagnostics(o, 2).high_leverage = true;
         diagnostics(o, 5).outlier = true;
         diagnostics(o, 1).outlier = true;
         o.freedom = 1;
         o.covariance = {1, 0.999, 0.999, 1};
       },
       {"correlation", "few_degrees_of_freedom", "outlier", "outlier", "leverage",
        "no_convergence"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataSetOutcome o = quiet();
    c.change(o);
    EXPECT_EQ(kinds(o), c.want);
  }
}

// A transparency term of a subnormal size gives an absorption coefficient beyond the doubles:
// the warning says so in words, not as "-inf".
TEST(Warnings, ValueThatIsNoNumberIsUndefined) {
  DataSetOutcome o = quiet();
  o.transparency = {true, false, -HUGE_VAL, 0, "1/mm"};
  const std::vector<Warning> w = warnings(o);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].message.rfind("refined absorption coefficient undefined 1/mm: ", 0), 0u)
      << w[0].message;
}

TEST(Warnings, CorrelationNamesEachPairOnce) {
  // Three parameters: a with zero shift weakly, zero shift with displacement strongly, a with
  // displacement strongly; unit variances, row by row.
  DataSetOutcome o = quiet();
  o.parameters = {"a", "zero_shift", "displacement"};
  o.zero_shift = {true, false, 0.01, 0.001, "deg"};
  o.covariance = {1, 0.3, 0.96, 0.3, 1, -0.999, 0.96, -0.999, 1};
  const std::vector<Warning> w = warnings(o);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].message.find("a and displacement are correlated, rho = 0.9600"), 0u);
  EXPECT_EQ(w[1].message.find("zero_shift and displacement are correlated, rho = -0.9990"), 0u);
  EXPECT_NE(w[1].message.find("do not quote either alone"), std::string::npos);
}

TEST(Warnings, OutlierLineNamesTheLineItsTAndTheCellWithoutIt) {
  DataSetOutcome o = quiet();
  LineValue& r = o.reflections[4];
  r.h = 2;
  r.k = 1;
  r.l = 0;
  r.two_theta_obs = 13.09;
  r.diagnostics->rstudent = -4.716;
  r.diagnostics->outlier = true;
  // The refit without it: a and c refined; b = a and the angles are not named.
  LineDeletion del;
  del.refined = true;
  del.cell[0] = {4.1781, 0.0003, false, ""};
  del.cell[1] = {4.1781, 0, true, "a"};
  del.cell[2] = {2.6653, 0.0002, false, ""};
  del.shift_in_esd[0] = -3.24;
  del.shift_in_esd[2] = 0.96;
  r.diagnostics->deletion = del;
  o.outlier_bound = 3.807878444724721;  // 12 lines, 9 degrees of freedom without the line
  const std::vector<Warning> w = warnings(o);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].message,
            "line 2 1 0 at two-theta 13.0900 deg: t = -4.72, beyond 3.81 (5 % over the 12 lines): "
            "perhaps "
            "mis-indexed, or a different phase; without it a = 4.1781(3) A (-3.2 esd), c = "
            "2.6653(2) A (+1.0 esd)");
  r.diagnostics->deletion->refined = false;
  EXPECT_NE(warnings(o)[0].message.find("cannot be refined without it"), std::string::npos);
}

// A leverage warns when the cell moves with the line beyond 1.5 esd, or the leverage is near 1.
TEST(Warnings, LeverageLineSaysWhyItMatters) {
  DataSetOutcome o = quiet();
  diagnostics(o, 0).high_leverage = true;
  diagnostics(o, 0).leverage = 0.8125;
  diagnostics(o, 0).leverage_shift = 2.34;
  std::vector<Warning> w = warnings(o);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].message.find("line 1 0 0 at two-theta 20.0000 deg: leverage 0.812; without it the "
                              "cell moves by 2.3 esd"),
            0u)
      << w[0].message;
  diagnostics(o, 0).leverage = 0.9951;
  diagnostics(o, 0).leverage_shift.reset();
  w = warnings(o);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].message.find("line 1 0 0 at two-theta 20.0000 deg: leverage 0.995, close to 1"),
            0u)
      << w[0].message;
}

// The misfit, the scale of the lines' sigma and a scatter that follows the angle.
TEST(Warnings, MisfitSigmaScaleAndScatterTrend) {
  DataSetOutcome o = quiet();
  o.misfit = MisfitFacts{true, 8.64, 0.00628, 6, 0};
  o.sigma_chisq_per_freedom = 10.79;
  o.weighted = true;
  o.scatter_trend = 0.003;
  const std::vector<Warning> w = warnings(o);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].kind, WarningKind::misfit);
  EXPECT_EQ(
      w[0].message.find(
          "rms 8.64 deg two-theta against 0.00628 with the cell alone, every line on one side"),
      0u)
      << w[0].message;
  EXPECT_EQ(w[1].kind, WarningKind::sigma_scale);
  EXPECT_EQ(w[1].message.find("chi-square/nu = 10.8 with the lines' own sigma: they are too small "
                              "by a factor of about 3.3"),
            0u)
      << w[1].message;
  EXPECT_EQ(w[2].kind, WarningKind::scatter_trend);
  EXPECT_STREQ(kindname(w[0].kind), "misfit");
  // Quiet when the refinement keeps to the cell, chi-square/nu is within a factor 4 and p is 1 % or
  // more.
  o.misfit->misfit = false;
  o.sigma_chisq_per_freedom = 0.3;
  o.scatter_trend = 0.01;
  EXPECT_TRUE(warnings(o).empty());
  o.sigma_chisq_per_freedom = 0.2;
  ASSERT_EQ(warnings(o).size(), 1u);
  EXPECT_NE(warnings(o)[0].message.find("too large by a factor of about 2.2"), std::string::npos);
}

using fixtures::tetragonal;

// The error terms are the last parameters of the fit, and only pairs that hold one count: dC and
// zero_shift (0.25) are not beyond the limit, zero_shift and displacement (-0.975) are.
TEST(Warnings, ErrorTermsLastAndTheCorrelationFromTheCovariance) {
  const std::vector<Warning> w = warnings(tetragonal());
  EXPECT_EQ(kinds(tetragonal()),
            (Strings{"correlation", "few_degrees_of_freedom", "outlier", "leverage", "leverage"}));
  EXPECT_EQ(w[0].message.find("zero_shift and displacement are correlated, rho = -0.9750"), 0u);
  // The deletion names the refined cell parameters only: a and c, not b = a or the angles.
  EXPECT_NE(
      w[2].message.find("without it a = 4.0572(13) A (+1.0 esd), c = 2.6195(19) A (-0.3 esd)"),
      std::string::npos)
      << w[2].message;
  EXPECT_EQ(w[2].message.find(" b = "), std::string::npos);
}

// Variances so small that their product underflows, or so large that it overflows: the
// correlation is the same number, never "rho = -inf" and never lost to a product of infinity.
TEST(Warnings, CorrelationOfTinyOrHugeVariances) {
  for (const double scale : {1e-200, 1e200}) {
    SCOPED_TRACE(scale);
    DataSetOutcome o = tetragonal();
    for (double& c : o.covariance) c *= scale;
    const std::vector<Warning> w = warnings(o);
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w[0].kind, WarningKind::correlation);
    EXPECT_EQ(w[0].message.find("zero_shift and displacement are correlated, rho = -0.9750"), 0u)
        << w[0].message;
  }
}

TEST(Warnings, FlatSpecimenWithoutDivergenceIsFlagged) {
  auto flagged = [](const DataSetOutcome& o) {
    for (const Warning& w : warnings(o))
      if (w.kind == WarningKind::no_divergence) return true;
    return false;
  };
  DataSetOutcome o = tetragonal();
  o.flat_specimen = {true, false, 0.25, 0.05, "deg"};  // a divergence refined: no coefficient kept
  EXPECT_FALSE(flagged(o));
  o.flat_specimen = {true, false, 0, 0, "deg"};
  o.flat_coefficient = std::array<double, 2>{1e-6, 2e-6};
  EXPECT_TRUE(flagged(o));
}


// An averaged outcome of a and c free whose top subset refines `top` (a subset number, as
// cellrefine::averageterms reads it) and quotes the esds of subset `both` (-1: none), whose a and
// c are given; the largest ratio of its esd to the average's own is `ratio`, of parameter `named`.
DataSetOutcome pair(int top, int both, double ratio, int named) {
  DataSetOutcome o = quiet();
  o.cell[0] = {5.1346, 0.0012, false, ""};
  o.cell[1] = {5.1346, 0.0012, true, "a"};
  o.cell[2] = {11.0830, 0.0020, false, ""};
  AveragedOutcome a;
  a.top = top;
  a.pair = both;
  a.pair_ratio = ratio;
  a.pair_parameter = named;
  for (int c = 0; c < cellrefine::average_count; ++c) {
    SubsetOutcome s;
    s.terms = cellrefine::averageterms(c);
    s.admissible = true;
    s.weight = c == top ? 0.6 : 0.4 / 15;
    s.cell = o.cell;
    if (c == both) {
      (*s.cell)[0] = {5.1344, 0.0012, false, ""};
      (*s.cell)[2] = {11.0826, 0.0020, false, ""};
    }
    a.subsets.push_back(s);
  }
  o.averaged = a;
  return o;
}

// The average quotes the esds of the subset holding zero shift and displacement both: the warning
// says which of the two the top subset lacks, and names that subset's value of the parameter of
// the largest ratio. Nothing when no such subset's esds were taken, or nothing was averaged.
TEST(Warnings, ZeroShiftOrDisplacementAloneWhereTheLinesHardlyTellThemFromBoth) {
  struct Case {
    const char* what;
    DataSetOutcome o;
    std::string want;  // the message; empty: no such warning
  };
  DataSetOutcome plain = pair(2, 6, 3.0, 0);
  plain.averaged.reset();
  const Case cases[] = {
      {"displacement alone, a 3 times",
       pair(2, 6, 3.0, 0),
       "the average refines the displacement without the zero shift, and these lines hardly tell "
       "one from both: with both refined, a = 5.1344(12) A, an esd 3.0 times the average's; the "
       "esds quoted are that subset's, which allow for both errors (an internal standard that "
       "fixes the zero shift would narrow them)"},
      {"zero shift and transparency, c 2.5 times",
       pair(5, 7, 2.5, 2),
       "the average refines the zero shift without the displacement, and these lines hardly tell "
       "one from both: with both refined, c = 11.083(2) A, an esd 2.5 times the average's; the "
       "esds quoted are that subset's, which allow for both errors (an internal standard that "
       "fixes the zero shift would narrow them)"},
      {"no subset's esds taken", pair(2, -1, 0, 0), ""},
      {"not averaged", plain, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string got;
    for (const Warning& w : warnings(c.o))
      if (w.kind == WarningKind::zero_and_displacement) got = w.message;
    EXPECT_EQ(got, c.want);
  }
  EXPECT_STREQ(kindname(WarningKind::zero_and_displacement), "zero_and_displacement");
}

}  // namespace
}  // namespace results
