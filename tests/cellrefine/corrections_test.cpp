#include "cellrefine/corrections.h"

#include <fenv.h>
#include <gtest/gtest.h>

#include <cmath>

#include "cellrefine/metric.h"
#include "fp_traps.h"

namespace cellrefine {
namespace {

double theta_of(double two_theta_deg) { return two_theta_deg * pi() / 360; }

// Shift of the corrected angle, in degrees of two-theta.
double shift(double two_theta_deg, const CorrectionSettings& c, double radius) {
  const double theta = theta_of(two_theta_deg);
  return (thetacorr(theta, c, radius) - theta) * 360 / pi();
}

CorrectionSettings settings(double z, double s, double mu, double t, double slit) {
  return {true, z, s, mu, t, slit};
}

// Half the two-theta in radians; the known corrections only when they are applied.
TEST(Observedtheta, HalfTheAngleCorrectedWhenApplied) {
  CorrectionSettings c = settings(0.05, 0, 0, 0, 0);
  EXPECT_EQ(observedtheta(90, c, 200), thetacorr(pi() / 4, c, 200));
  // a zero shift of 0.05 degrees of two-theta adds 0.025 degrees to theta
  EXPECT_NEAR(observedtheta(90, c, 200), (45 + 0.025) * pi() / 180, 1e-15);
  c.applied = false;
  EXPECT_EQ(observedtheta(90, c, 200), 90 * pi() / 360);

  DataSet d;
  d.goniometer_radius = 200;
  d.reflections.resize(2);
  d.reflections[0].two_theta_obs = 30;
  d.reflections[1].two_theta_obs = 60;
  c.applied = true;
  observedthetas(d, c);
  EXPECT_EQ(d.reflections[0].theta, observedtheta(30, c, 200));
  EXPECT_EQ(d.reflections[1].theta, observedtheta(60, c, 200));
}

TEST(Thetacorr, AllZeroSettingsChangeNothing) {
  TrapScope traps;
  for (double two_theta : {2.5, 20.0, 47.3, 90.0, 120.0, 165.0}) {
    SCOPED_TRACE(two_theta);
    const double theta = theta_of(two_theta);
    EXPECT_EQ(thetacorr(theta, settings(0, 0, 0, 0, 0), 200), theta);
    EXPECT_EQ(thetacorr(theta, settings(0, 0, 0, 3, 0), 200), theta);  // thickness, no mu
  }
}

TEST(Thetacorr, EachCorrectionAlone) {
  // separate calculation: each formula in mpmath (30 digits), R = 200 mm unless noted.
  struct Case {
    const char* what;
    CorrectionSettings c;
    double two_theta;
    double want;  // degrees of two-theta
  };
  const Case cases[] = {
      {"zero shift at a low angle", settings(0.1, 0, 0, 0, 0), 20, 0.1},
      {"zero shift at a high angle", settings(0.1, 0, 0, 0, 0), 140, 0.1},
      {"negative zero shift", settings(-0.05, 0, 0, 0, 0), 60, -0.05},
      {"displacement: (360/pi)(s/R) cos 30", settings(0, 0.1, 0, 0, 0), 60, 0.0496196005879613},
      {"displacement changes sign with s", settings(0, -0.1, 0, 0, 0), 60, -0.0496196005879613},
      {"flat specimen, 1 deg slit: (30/pi)(pi/180)^2 cot 15", settings(0, 0, 0, 0, 1), 30,
       0.0108560957406317},
      {"thick specimen, mu t = 10", settings(0, 0, 10, 1, 0), 90, 0.0143239448782706},
      {"thin specimen, mu t = 0.5", settings(0, 0, 1, 0.5, 0), 90, 0.0781720284056333},
      {"thin specimen, mu t = 0.1", settings(0, 0, 1, 0.1, 0), 30, 0.024142861616537},
      {"mu = 0: no transparency whatever the thickness", settings(0, 0, 0, 5, 0), 90, 0},
      {"negative mu: no transparency", settings(0, 0, -1, 5, 0), 90, 0},
      {"mu > 0 with no thickness: no transparency", settings(0, 0, 2, 0, 0), 90, 0},
  };
  TrapScope traps;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(shift(c.two_theta, c.c, 200), c.want, 1e-12);
  }
}

TEST(Thetacorr, ThickLimitIsTheSinglePrecision23) {
  const double limit = static_cast<double>(2.3f);  // 2.2999999523162842
  // separate calculation (mpmath), mu = 1, R = 200, 2 theta = 90: thick sin(2 theta)/(4 R mu)
  // gives 0.143239448782706 deg; the thin factor 1 - x/(e^x - 1), x = 2 mu t/sin(theta), takes
  // about 1 % off just below the limit.
  const double thick = 0.143239448782706;
  struct Case {
    const char* what;
    double thickness;
    double want;
  };
  const Case cases[] = {
      {"exactly at the single-precision 2.3: thick", limit, thick},
      {"the double 2.3 lies above it: thick", 2.3, thick},
      {"one step below: thin", std::nextafter(limit, 0.0), 0.141843936178299},
      {"2.2999999 lies below it: thin", 2.2999999, 0.141843936003234},
      {"far above: thick", 50, thick},
  };
  TrapScope traps;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(shift(90, settings(0, 0, 1, c.thickness, 0), 200), c.want, 1e-12);
  }
}

TEST(Thetacorr, ThinSpecimenApproachesTheThickValue) {
  // separate calculation (mpmath), mu = 1, R = 200: shift in degrees of two-theta for growing
  // thickness; the thick value is 0.0716197243913529 at 30 deg and 0.143239448782706 at 90.
  struct Case {
    double two_theta, thickness, want;
  };
  const Case cases[] = {
      {30, 0.1, 0.024142861616537},  {30, 0.5, 0.0656868614411576},  {30, 1, 0.0713757817364116},
      {30, 2, 0.071619509530948},    {30, 2.29, 0.0716196982257656}, {90, 0.1, 0.0193034582741507},
      {90, 0.5, 0.0781720284056333}, {90, 1, 0.117788936659511},     {90, 2, 0.140398804164718},
      {90, 2.29, 0.141810081878247},
  };
  TrapScope traps;
  double previous = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.two_theta << " deg, t = " << c.thickness);
    const CorrectionSettings s = settings(0, 0, 1, c.thickness, 0);
    const double thin = shift(c.two_theta, s, 200);
    const double thick = shift(c.two_theta, settings(0, 0, 1, 10, 0), 200);
    EXPECT_NEAR(thin, c.want, 1e-12);
    EXPECT_LT(thin, thick);
    if (c.thickness > 0.1) {
      EXPECT_GT(thin, previous);
    }
    previous = thin;
  }
}

TEST(Thetacorr, ShiftsAreTakenAtTheObservedAngle) {
  // separate calculation (mpmath), R = 185, 2 theta = 47.3: the four shifts, each at the
  // observed angle, are 0.03, -0.0283695564681, 0.0219798402187669 and 0.00166059043950329.
  const double radius = 185, two_theta = 47.3;
  const CorrectionSettings all = settings(0.03, -0.05, 5, 0.2, 0.5);
  EXPECT_NEAR(shift(two_theta, all, radius), 0.0252708741901702, 1e-12);

  // Applied one after another, each at the angle the previous one left, the sum would differ
  // by the displacement's and the flat specimen's change with theta (about 1e-6 deg here).
  const double parts = shift(two_theta, settings(0.03, 0, 0, 0, 0), radius) +
                       shift(two_theta, settings(0, -0.05, 0, 0, 0), radius) +
                       shift(two_theta, settings(0, 0, 5, 0.2, 0), radius) +
                       shift(two_theta, settings(0, 0, 0, 0, 0.5), radius);
  EXPECT_NEAR(shift(two_theta, all, radius), parts, 1e-13);
}

TEST(Thetacorr, NoTrapOnLimitingInput) {
  TrapScope traps;
  const double theta = theta_of(90);
  // no thickness: 1 - x/(e^x - 1) would be 0/0
  EXPECT_EQ(thetacorr(theta, settings(0, 0, 3, 0, 0), 200), theta);
  // so thin that e^x rounds to 1
  EXPECT_EQ(thetacorr(theta, settings(0, 0, 3, 1e-300, 0), 200), theta);
  // 2 theta = 0.01 deg on a thin specimen: x = 2 mu t/sin(theta) is about 46000 and e^x would
  // overflow; the factor is 1, so the thick value (separate calculation: 2.49999998730761e-5
  // deg) holds.
  EXPECT_NEAR(shift(0.01, settings(0, 0, 1, 2, 0), 200), 2.49999998730761e-5, 1e-16);
}

}  // namespace
}  // namespace cellrefine
