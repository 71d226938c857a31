/*
 * Checks which warnings a refinement's facts give rise to, and how they are worded. A set of facts
 * that yields no warning is the common start; each test changes a few of them and passes the
 * result to warnings(). The table compares the complete list of kinds, so an extra warning fails
 * as surely as a lacking one. The later tests fix the wording, rounding and names in the messages.
 */
#include "cli/warnings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace cli {
namespace {

// An ordinary comparison with NaN is false, so a NaN fact passes no limit and the table expects no
// warning from it.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Twelve cubic lines with a and displacement refined, correlated at 0.7: nothing to say.
ResultFacts quiet() {
  ResultFacts f;
  // The counts agree with each other: 12 lines less 2 parameters leave 10 degrees of freedom, well
  // above the limit of 5.
  f.lines = 12;
  f.params = 2;
  f.freedom = 10;
  f.parameters = {"a", "displacement"};
  // One flag for each parameter name, in the same order; the correlation matrix below has a row
  // and a column for each as well.
  f.error_term = {false, true};
  f.correlation = {1, 0.7, 0.7, 1};
  // Refined, known, value. The 0.12 mm stays below the limit of 1 mm.
  f.displacement = {true, false, 0.12};
  for (int i = 0; i < 12; ++i) {
    LineFacts r;
    r.h = i + 1;
    r.two_theta = 20 + 10 * i;
    r.rstudent = 0.5;
    // Every line has the mean leverage M/N = 2/12, half of the limit 2M/N.
    r.leverage = 2.0 / 12;
    f.reflections.push_back(r);
  }
  return f;
}

// Keeps the order and the repeats of the warnings, so two outliers show up as two entries.
std::vector<std::string> kinds(const ResultFacts& f) {
  std::vector<std::string> k;
  for (const WarningLine& w : warnings(f)) k.push_back(kindname(w.kind));
  return k;
}

using Strings = std::vector<std::string>;

TEST(Warnings, EachRuleFlagsItsResultAndOnlyBeyondItsLimit) {
  struct Case {
    const char* what;
    std::function<void(ResultFacts&)> change;
    Strings want;
  };
  // Rows come in pairs around a limit: the value at the limit is silent, the one just past it
  // warns, and 0.95, 1 deg and 1 mm themselves do not count as beyond. The flat coefficient
  // differs, since there 0 already warns. For single lines the outlier and leverage flags decide,
  // not the numbers: the outlier row leaves t at 0.5 and still warns.
  const Case cases[] = {
      {"nothing beyond a limit", [](ResultFacts&) {}, {}},
      {"|rho| 0.95 is not beyond", [](ResultFacts& f) { f.correlation = {1, -0.95, -0.95, 1}; }, {}},
      {"|rho| 0.951 with an error term",
       [](ResultFacts& f) { f.correlation = {1, -0.951, -0.951, 1}; }, {"correlation"}},
      {"two cell terms correlated do not count",
       [](ResultFacts& f) {
         f.parameters = {"a", "c"};
         f.error_term = {false, false};
         f.correlation = {1, 0.99, 0.99, 1};
       },
       {}},
      {"an undefined correlation is no warning",
       [](ResultFacts& f) { f.correlation = {1, nan, nan, nan}; }, {}},
      {"5 degrees of freedom are enough", [](ResultFacts& f) { f.freedom = 5; }, {}},
      {"4 are few", [](ResultFacts& f) { f.freedom = 4; }, {"few_degrees_of_freedom"}},
      {"negative mu refined", [](ResultFacts& f) { f.absorption = {true, false, -75.2}; },
       {"negative_absorption"}},
      {"negative mu not refined", [](ResultFacts& f) { f.absorption = {false, false, -75.2}; }, {}},
      {"mu of no transparency (NaN)", [](ResultFacts& f) { f.absorption = {true, false, nan}; }, {}},
      {"zero shift of exactly 1 deg", [](ResultFacts& f) { f.zero_shift = {true, false, -1.0}; }, {}},
      {"refined zero shift beyond", [](ResultFacts& f) { f.zero_shift = {true, false, -7.7}; },
       {"large_zero_shift"}},
      {"known zero shift beyond", [](ResultFacts& f) { f.zero_shift = {false, true, 1.5}; },
       {"large_zero_shift"}},
      {"zero shift neither refined nor known",
       [](ResultFacts& f) { f.zero_shift = {false, false, 3}; }, {}},
      {"displacement beyond", [](ResultFacts& f) { f.displacement = {true, false, 16.0}; },
       {"large_displacement"}},
      {"displacement of -1 mm", [](ResultFacts& f) { f.displacement = {true, false, -1.0}; }, {}},
      {"flat coefficient 0", [](ResultFacts& f) { f.flat_specimen = {true, false, 0.0}; },
       {"no_divergence"}},
      {"flat coefficient positive", [](ResultFacts& f) { f.flat_specimen = {true, false, 2e-6}; },
       {"no_divergence"}},
      {"flat coefficient negative", [](ResultFacts& f) { f.flat_specimen = {true, false, -2e-6}; },
       {}},
      {"|t| 3 is not beyond", [](ResultFacts& f) { f.reflections[3].rstudent = -3.0; }, {}},
      {"outlier", [](ResultFacts& f) { f.reflections[3].outlier = true; }, {"outlier"}},
      {"leverage", [](ResultFacts& f) { f.reflections[11].high_leverage = true; }, {"leverage"}},
      {"unstable", [](ResultFacts& f) { f.unstable = true; }, {"unstable"}},
      {"no convergence", [](ResultFacts& f) { f.converged = false; }, {"no_convergence"}},
      {"several, in the order of the kinds",
       [](ResultFacts& f) {
         // The facts are set in an order unlike the expected one, and the leverage line comes
         // before one of the outliers, so the list can match only if it is sorted by kind.
         f.converged = false;
         f.reflections[2].high_leverage = true;
         f.reflections[5].outlier = true;
         f.reflections[1].outlier = true;
         f.freedom = 1;
         f.correlation = {1, 0.999, 0.999, 1};
       },
       {"correlation", "few_degrees_of_freedom", "outlier", "outlier", "leverage", "no_convergence"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each row, so no change carries over into the next.
    ResultFacts f = quiet();
    c.change(f);
    EXPECT_EQ(kinds(f), c.want);
  }
}

// A transparency term of a subnormal size gives an absorption coefficient beyond the doubles:
// the warning says so in words, not as "-inf".
TEST(Warnings, ValueThatIsNoNumberIsUndefined) {
  ResultFacts f = quiet();
  // Unlike NaN, minus infinity does compare as negative, so the warning is raised and its text has
  // to cope with the value.
  f.absorption = {true, false, -HUGE_VAL};
  const std::vector<WarningLine> w = warnings(f);
  ASSERT_EQ(w.size(), 1u);
  // A search from the end limited to position 0 matches only at the start of the message.
  EXPECT_EQ(w[0].message.rfind("refined absorption coefficient undefined 1/mm: ", 0), 0u) << w[0].message;
}

TEST(Warnings, CorrelationNamesEachPairOnce) {
  // Three parameters: a with zero shift weakly, zero shift with displacement strongly, a with
  // displacement strongly; (j, k) at j + 3k.
  ResultFacts f = quiet();
  f.parameters = {"a", "zero_shift", "displacement"};
  f.error_term = {false, true, true};
  // Each pair stands twice in the symmetric matrix, 0.96 at places 2 and 6, -0.999 at 5 and 7, so
  // reading both halves would give four warnings instead of two. The pair at 0.3 gives none.
  f.correlation = {1, 0.3, 0.96, 0.3, 1, -0.999, 0.96, -0.999, 1};
  const std::vector<WarningLine> w = warnings(f);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].message.find("a and displacement are correlated, rho = 0.9600"), 0u);
  EXPECT_EQ(w[1].message.find("zero_shift and displacement are correlated, rho = -0.9990"), 0u);
  // The advice belongs to the message, so its wording is held here too.
  EXPECT_NE(w[1].message.find("do not quote either alone"), std::string::npos);
}

TEST(Warnings, OutlierLineNamesTheLineItsTAndTheCellWithoutIt) {
  ResultFacts f = quiet();
  LineFacts& r = f.reflections[4];
  r.h = 2;
  r.k = 1;
  r.l = 0;
  r.two_theta = 13.09;
  // Two decimals are shown for t, so this reads -4.72; the sign is kept although the limit is on
  // its size.
  r.rstudent = -4.716;
  r.outlier = true;
  r.deletion_refined = true;
  // Name, quoted value and shift in esds. The value goes into the message as it stands; the shift
  // gets one decimal and a sign even when positive, -3.24 as -3.2 and 0.96 as +1.0.
  r.deletion = {{"a", "4.1781(3) A", -3.24}, {"c", "2.6653(2) A", 0.96}};
  const std::vector<WarningLine> w = warnings(f);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].message,
            "line 2 1 0 at two-theta 13.0900 deg: t = -4.72, beyond 3: perhaps mis-indexed, or a "
            "different phase; without it a = 4.1781(3) A (-3.2 esd), c = 2.6653(2) A (+1.0 esd)");
  // The deletion's values are still in place, so it is this flag that decides between the cell and
  // the statement that there is none.
  r.deletion_refined = false;
  EXPECT_NE(warnings(f)[0].message.find("cannot be refined without it"), std::string::npos);
}

TEST(Warnings, LeverageLineGivesItsLeverageAndTheLimit) {
  ResultFacts f = quiet();
  f.reflections[0].high_leverage = true;
  // 0.8125 is exact in binary and lies halfway between two numbers of three decimals; the expected
  // text takes the even one, 0.812.
  f.reflections[0].leverage = 0.8125;
  const std::vector<WarningLine> w = warnings(f);
  ASSERT_EQ(w.size(), 1u);
  // 2M/N = 4/12
  EXPECT_EQ(w[0].message.find("line 1 0 0 at two-theta 20.0000 deg: leverage 0.812, above 2M/N = 0.333"),
            0u);
}

}  // namespace
}  // namespace cli
