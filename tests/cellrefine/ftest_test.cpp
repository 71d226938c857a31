#include "cellrefine/ftest.h"

#include <fenv.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "fp_traps.h"

namespace cellrefine {
namespace {

struct Case {
  std::int32_t nu1, nu2;
  float f;
  double want;
  double tolerance;
  const char* what;
};

void check(const Case& c) {
  SCOPED_TRACE(testing::Message() << c.what << ": nu1 = " << c.nu1 << ", nu2 = " << c.nu2
                                  << ", F = " << c.f);
  EXPECT_NEAR(fprob(c.nu1, c.nu2, c.f), c.want, c.tolerance);
}

TEST(Fprob, ClosedFormValues) {
  const Case cases[] = {
      {1, 1, 1, 0.5, 2e-7, "(2/pi) atan(sqrt F)"},
      {1, 1, 3, 2.0 / 3, 2e-7, "(2/pi) atan(sqrt 3) = 2/3"},
      {1, 2, 3, 0.7745966692414834, 2e-7, "sqrt(F/(2 + F)) = sqrt 0.6"},
      {2, 2, 1, 0.5, 2e-7, "F/(1 + F)"},
      {2, 2, 3, 0.75, 2e-7, "F/(1 + F)"},
      {2, 2, 1e-8f, 9.99999983923e-9, 1e-14,
       "t rounds to 1 in single precision: F/(1 + F) at 1e-8f"},
      {4, 2, 1e-8f, 0, 1e-15, "t rounds to 1, m = 4: about 4e-16"},
  };
  TrapScope traps;
  for (const Case& c : cases) check(c);
}

// What single precision allows: the series takes about (nu1 + nu2)/2 steps (with the caps of
// fprob), each storing q and s rounded, so the relative error walks like the root of the step
// count; four times it, and never below 8 units of single precision.
double singleprecision(std::int32_t nu1, std::int32_t nu2, double want) {
  const double steps = (std::min(nu1, 300) + std::min(nu2, 5000)) / 2.0;
  const double units = std::max(8.0, 4 * std::sqrt(steps));
  return units * std::numeric_limits<float>::epsilon() * want;
}

TEST(Fprob, AgreesWithTheIncompleteBetaFunction) {
  // separate calculation: P = I_w(nu1/2, nu2/2) at the single-precision F that the call passes,
  // scipy.stats.f.cdf(numpy.float32(F), nu1, nu2) (scipy 1.10, double precision). The F values
  // with 0.95 are the 5 % points of the usual tables.
  struct Beta {
    std::int32_t nu1, nu2;
    float f;
    double want;
    const char* what;
  };
  const Beta cases[] = {
      {2, 3, 2.5f, 0.770360336614, "m even, n odd"},
      {2, 10, 4.10f, 0.949922448895, "m even, n even: table 5 % point"},
      {4, 7, 1.7f, 0.746735056837, "m even, n odd"},
      {4, 20, 2.87f, 0.950214485198, "m even, n even: table 5 % point"},
      {6, 6, 3.0f, 0.896484375, "m even, n even: 459/512"},
      {10, 20, 2.35f, 0.950175908237, "m even, n even: table 5 % point"},
      {8, 5, 0.9f, 0.424922517302, "m even, n odd, m > n"},
      {3, 4, 2.0f, 0.743612802472, "m odd, n even"},
      {3, 10, 3.71f, 0.950057495875, "m odd, n even: table 5 % point"},
      {5, 10, 3.33f, 0.950168721119, "m odd, n even: table 5 % point"},
      {5, 8, 0.6f, 0.297413167816, "m odd, n even"},
      {7, 12, 2.5f, 0.921787438856, "m odd, n even"},
      {3, 30, 2.92f, 0.949879520819, "m odd, n even: table 5 % point"},
      {9, 9, 1.0f, 0.5, "m odd, n odd: symmetric"},
      {1, 5000, 1e-8f, 7.9784466382e-5, "m odd, n even, F tiny"},
      {1, 5000, 2.706f, 0.899965768013, "n at its clamp"},
      {2, 5000, 2.996f, 0.949923642136, "n at its clamp"},
      {1, 300, 2.72f, 0.899855306982, "150 terms"},
      {2, 5000, 1e-8f, 9.99999988918e-9, "t rounds to 1, n at its clamp"},
  };
  TrapScope traps;
  for (const Beta& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.what << ": nu1 = " << c.nu1 << ", nu2 = " << c.nu2 << ", F = " << c.f);
    EXPECT_NEAR(fprob(c.nu1, c.nu2, c.f), c.want, singleprecision(c.nu1, c.nu2, c.want));
  }
  // About 1.7e-45, between the two smallest subnormal floats: the series keeps no digit of it
  // (its q is subnormal, and set to 0), so 0 or a unit or two of the last subnormal place.
  EXPECT_NEAR(fprob(3, 3, 1e-30f), 1.69765273439e-45, 2 * std::numeric_limits<float>::denorm_min());
}

TEST(Fprob, NinetyPercentPointsForOneDegree) {
  // Tables of the F distribution give the 90 % points for nu1 = 1 to two decimals; the exact
  // probabilities at those rounded F, as single precision holds them, are a separate calculation
  // (scipy.stats.f.cdf(numpy.float32(F), 1, nu2)).
  struct Point {
    std::int32_t nu2;
    float f;
    double exact;
  };
  const Point points[] = {
      {1, 39.86f, 0.8999957339},  {2, 8.53f, 0.9000369281},  {3, 5.54f, 0.9000323929},
      {4, 4.54f, 0.8998740556},   {5, 4.06f, 0.8999867013},  {10, 3.29f, 0.9002240432},
      {20, 2.97f, 0.8997517837},  {30, 2.88f, 0.8999609118}, {60, 2.79f, 0.899936535},
      {120, 2.75f, 0.9001338017},
  };
  TrapScope traps;
  for (const Point& p : points) {
    SCOPED_TRACE(testing::Message() << "nu2 = " << p.nu2 << ", F = " << p.f);
    const float got = fprob(1, p.nu2, p.f);
    EXPECT_NEAR(got, 0.9, 0.0005);
    EXPECT_NEAR(got, p.exact, singleprecision(1, p.nu2, p.exact));
  }
  // The refinement keeps a term when the probability exceeds 0.9: these two lie on either side.
  EXPECT_LT(fprob(1, 5, 4.06f), 0.9f);
  EXPECT_GT(fprob(1, 10, 3.29f), 0.9f);
}

TEST(Fprob, DegreesOfFreedomBelowOne) {
  const std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
  struct Dof {
    std::int32_t nu1, nu2;
  };
  const Dof cases[] = {{0, 1}, {1, 0}, {0, 0}, {-1, 5}, {5, -3}, {lowest, 10}, {10, lowest}};
  for (const Dof& d : cases) {
    SCOPED_TRACE(testing::Message() << d.nu1 << ", " << d.nu2);
    EXPECT_EQ(fprob(d.nu1, d.nu2, 2.0f), -1.0f);
  }
}

TEST(Fprob, DegreesOfFreedomAreClamped) {
  const std::int32_t highest = std::numeric_limits<std::int32_t>::max();
  for (float f : {0.3f, 1.0f, 2.7f, 3.9f}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(fprob(1, 6000, f), fprob(1, 5000, f));
    EXPECT_EQ(fprob(2, 5001, f), fprob(2, 5000, f));
    EXPECT_EQ(fprob(301, 20, f), fprob(300, 20, f));
    EXPECT_EQ(fprob(highest, highest, f), fprob(300, 5000, f));
  }
}

TEST(Fprob, NonPositiveAndNonFiniteF) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float big = std::numeric_limits<float>::max();
  const float tiny = std::numeric_limits<float>::denorm_min();
  struct Dof {
    std::int32_t nu1, nu2;
  };
  const Dof dofs[] = {{1, 1}, {1, 2},    {2, 1},      {2, 2},  {3, 5},
                      {4, 7}, {1, 5000}, {300, 5000}, {300, 1}};
  TrapScope traps;
  for (const Dof& d : dofs) {
    SCOPED_TRACE(testing::Message() << d.nu1 << ", " << d.nu2);
    EXPECT_EQ(fprob(d.nu1, d.nu2, 0.0f), 0.0f);
    EXPECT_EQ(fprob(d.nu1, d.nu2, -0.0f), 0.0f);
    EXPECT_EQ(fprob(d.nu1, d.nu2, -1.5f), 0.0f);
    EXPECT_EQ(fprob(d.nu1, d.nu2, -inf), 0.0f);
    EXPECT_EQ(fprob(d.nu1, d.nu2, nan), 0.0f);
    EXPECT_EQ(fprob(d.nu1, d.nu2, inf), 1.0f);
    EXPECT_EQ(fprob(d.nu1, d.nu2, big), 1.0f);
    EXPECT_EQ(fprob(d.nu1, d.nu2, 1e16f), 1.0f);
    const float low = fprob(d.nu1, d.nu2, tiny);
    EXPECT_GE(low, 0.0f);
    EXPECT_LE(low, 1e-20f);
  }
  // Just below the cut to 1 the series itself is within a float step of 1 (upper tail
  // 6.4e-9 by the incomplete beta function).
  EXPECT_GE(fprob(1, 1, 9.9e15f), 1.0f - 6e-8f);
}

TEST(Fprob, StaysInTheUnitIntervalWithoutTraps) {
  const std::int32_t dofs[] = {1, 2, 3, 4, 5, 10, 11, 50, 51, 299, 300, 999, 1000, 4999, 5000};
  const float fs[] = {1e-38f, 1e-20f, 1e-8f,  1e-3f, 0.2f, 0.5f,  1.0f,  1.5f,
                      3.0f,   10.0f,  100.0f, 1e4f,  1e8f, 1e12f, 1e15f, 9.99e15f};
  TrapScope traps;
  for (std::int32_t nu1 : dofs) {
    for (std::int32_t nu2 : dofs) {
      for (float f : fs) {
        const float p = fprob(nu1, nu2, f);
        ASSERT_GE(p, 0.0f) << nu1 << ' ' << nu2 << ' ' << f;
        ASSERT_LE(p, 1.0f) << nu1 << ' ' << nu2 << ' ' << f;
      }
    }
  }
}

}  // namespace
}  // namespace cellrefine
