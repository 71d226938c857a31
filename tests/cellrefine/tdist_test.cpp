/*
 * Checks the upper tail of Student's t, its inverse and the Bonferroni bound built on them,
 * against tabulated reference values. Every test runs inside a TrapScope, so the NaN results for
 * bad arguments must come back without a trap too.
 */
#include "cellrefine/tdist.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fp_traps.h"

namespace cellrefine {
namespace {

// The t with upper tail 0.05 / (2 N) on nu degrees of freedom, to 17 digits: mpmath at 40 digits,
// findroot of betainc(nu/2, 1/2, 0, nu/(nu + t^2), regularized=True)/2 - q started from
// scipy 1.10's stats.t.isf, which is itself off by up to 2e-9 here.
struct Bound {
  // For nu = 10 and 5 lines the tail is 0.05 / 10 = 0.005 and the bound 3.169. With nu = 1 it can
  // be checked by hand: 1 / tan(0.005 pi) = 63.657.
  int nu, lines;
  double want;
};
constexpr Bound bounds[] = {
    {1, 5, 63.656741162871577},    {1, 40, 509.29516339542733},    {1, 300, 3819.7185469390248},
    {2, 5, 9.9248432009182928},    {2, 40, 28.25774783480514},     {2, 300, 77.449984129566733},
    {3, 5, 5.8409093097333571},    {3, 40, 11.983763746699278},    {3, 300, 23.601563788808277},
    {5, 5, 4.032142983555228},     {5, 40, 6.541441597754112},     {5, 300, 10.053012839620113},
    {10, 5, 3.1692726726169512},   {10, 40, 4.4423030419435017},   {10, 300, 5.8272670227627},
    {30, 5, 2.7499956535672253},   {30, 40, 3.5626344159269359},   {30, 300, 4.2995349882687355},
    {100, 5, 2.6258905214380179},  {100, 40, 3.3217560315844022},  {100, 300, 3.9126074682558807},
    {1000, 5, 2.5807546980659511}, {1000, 40, 3.2364520333725113}, {1000, 300, 3.77915393945197},
};

TEST(TDistribution, BonferroniBoundsAgreeWithAHighPrecisionCalculation) {
  TrapScope traps;
  for (const Bound& b : bounds) {
    SCOPED_TRACE(testing::Message() << "nu = " << b.nu << ", N = " << b.lines);
    EXPECT_NEAR(bonferronibound(b.lines, b.nu), b.want, 1e-12 * b.want);
  }
}

// scipy 1.10: stats.t.ppf(p, nu), good to 1e-9 here.
TEST(TDistribution, QuantilesAndTailsAcrossTheRange) {
  TrapScope traps;
  struct Case {
    int nu;
    double p, want;
  };
  const Case cases[] = {
      {1, 0.975, 12.706204736432095},   {3, 0.6, 0.27667066230490933},
      {10, 0.9, 1.3721836411102863},    {30, 0.995, 2.7499956535670305},
      {2, 0.999999, 707.1057205157683}, {4, 0.025, -2.7764451051977996},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "nu = " << c.nu << ", p = " << c.p);
    // The table holds lower-tail probabilities while the function takes the upper tail, hence 1 -
    // p. At p = 0.025 the upper tail is 0.975 and t is negative.
    const double t = tupperquantile(1.0 - c.p, c.nu);
    EXPECT_NEAR(t, c.want, 1e-9 * std::fabs(c.want));
    // Feeding the quantile back checks that the two functions are inverses, more tightly than the
    // table allows.
    EXPECT_NEAR(tupper(t, c.nu), 1.0 - c.p, 1e-12);
  }
  EXPECT_EQ(tupperquantile(0.5, 7), 0.0);
  EXPECT_NEAR(tupper(0.0, 7), 0.5, 1e-15);
}

TEST(TDistribution, OutsideItsDomainIsNaN) {
  TrapScope traps;
  // Tails of 0 and 1 would need an infinite t, so both ends are excluded; nu and the line count
  // must be at least 1.
  EXPECT_TRUE(std::isnan(tupperquantile(0.0, 5)));
  EXPECT_TRUE(std::isnan(tupperquantile(1.0, 5)));
  EXPECT_TRUE(std::isnan(tupperquantile(0.01, 0)));
  EXPECT_TRUE(std::isnan(bonferronibound(10, 0)));
  EXPECT_TRUE(std::isnan(bonferronibound(0, 5)));
}

}  // namespace
}  // namespace cellrefine
