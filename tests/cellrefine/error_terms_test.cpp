#include "cellrefine/error_terms.h"

#include <fenv.h>
#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cmath>
#include <vector>

#include "fp_traps.h"

namespace cellrefine {
namespace {

const double PI = std::acos(-1.0);
const double lambda = 1.5405929;
const double radius = 240;
const double L = lambda * lambda / 4;  // theta shift = L e f(theta)

// The unscaled coefficients e that the physical errors give, from theta_obs - theta_true = L e f:
// a zero shift z (degrees 2theta, to be added), a displacement s (mm), transparency mu (1/mm),
// a divergence slit alpha (degrees).
double ezero(double z) { return -(PI * z / 360) / L; }
double edisplacement(double s) { return -s / (radius * L); }
double etransparency(double mu) { return -1 / (4 * radius * mu * L); }
double eflat(double alpha) { return -std::pow(alpha * PI / 180, 2) / 12 / L; }

// The error-term values and the d-spacing table of one final fit.
void both(const ErrorTermSelection& sel, const lsq::FitResult& fit, const Observations& obs,
          const CorrectionSettings& corrections, const DataSet& data, const UnitCell& refined,
          ErrorTermValues& values, std::vector<ReflectionResult>& table) {
  values = termvalues(sel, fit, obs, corrections, data);
  spacingtable(sel, fit, obs, data, refined, table);
}

// A cubic cell (n = 1) with the given error coefficients placed as a fit would leave them.
struct Fixture {
  DataSet data;
  Observations obs;
  lsq::FitResult fit;
  UnitCell refined{5, 5, 5, PI / 2, PI / 2, PI / 2};
  double cs = 2.5, s = 0.04;

  Fixture() {
    data.system_code = 7;
    data.wavelength = lambda;
    data.goniometer_radius = radius;
    obs.cell_terms = 1;
    obs.column_scale = cs;
    obs.row_scale = s;
  }
  // Each term: its e and its standard deviation, in column order from n + 1.
  void terms(const std::vector<std::array<double, 2>>& e) {
    for (std::size_t j = 0; j < e.size(); ++j) {
      fit.p[1 + j] = e[j][0] * s / cs;
      const double sd = e[j][1] * s / cs;
      fit.covariance()(static_cast<int>(1 + j), static_cast<int>(1 + j)) = sd * sd;
    }
  }
  void line(std::int32_t h, std::int32_t k, std::int32_t l, double theta) {
    data.reflections.push_back({h, k, l, theta * 360 / PI, 0, theta});
    obs.q_obs.push_back(std::pow(2 * std::sin(theta) / lambda, 2));
    obs.count = data.count();
  }
};

TEST(TermValues, RefinedTermsGiveThePhysicalCorrections) {
  // The values that put the errors right: A = z, B cos = the displacement's shift of 2theta,
  // C sin 2theta = the thick-specimen transparency shift, the slit itself.
  const double z = 0.04, ssd = 0.12, mu = 4, slit = 1.2;
  const double B_known = ssd * 360 / (PI * radius);     // (360/pi)(s/R) cos theta
  const double C_known = 180 / (2 * PI * radius * mu);  // (360/pi) sin 2theta/(4 R mu)
  struct Case {
    const char* what;
    ErrorTermSelection sel;
    std::vector<std::array<double, 2>> e;
  };
  const double sd = 0.05;  // relative standard deviation of each e
  const Case cases[] = {
      {"zero shift", {true, false, false, false}, {{ezero(z), sd * ezero(z)}}},
      {"displacement",
       {false, true, false, false},
       {{edisplacement(ssd), sd * edisplacement(ssd)}}},
      {"transparency", {false, false, true, false}, {{etransparency(mu), sd * etransparency(mu)}}},
      {"flat specimen", {false, false, false, true}, {{eflat(slit), sd * eflat(slit)}}},
      {"all four, in column order",
       {true, true, true, true},
       {{ezero(z), sd * ezero(z)},
        {edisplacement(ssd), sd * edisplacement(ssd)},
        {etransparency(mu), sd * etransparency(mu)},
        {eflat(slit), sd * eflat(slit)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.terms(c.e);
    ErrorTermValues v;
    std::vector<ReflectionResult> table;
    both(c.sel, f.fit, f.obs, CorrectionSettings{}, f.data, f.refined, v, table);
    const double tol = 1e-12;
    if (c.sel.zero_shift) {
      EXPECT_NEAR(v.A, z, tol);
      EXPECT_NEAR(v.sd_A, sd * z, tol);
      EXPECT_EQ(v.zero, v.A);
      EXPECT_EQ(v.sd_zero, v.sd_A);
    } else {
      EXPECT_EQ(v.A, 0.0);
    }
    if (c.sel.displacement) {
      EXPECT_NEAR(v.B, B_known, tol);
      EXPECT_NEAR(v.sd_B, sd * B_known, tol);
      EXPECT_NEAR(v.ssd, ssd, tol);
      EXPECT_NEAR(v.sd_ssd, sd * ssd, tol);
    } else {
      EXPECT_EQ(v.B, 0.0);
      EXPECT_EQ(v.ssd, 0.0);
    }
    if (c.sel.transparency) {
      EXPECT_NEAR(v.C, C_known, tol);
      EXPECT_NEAR(v.sd_C, sd * C_known, tol);
      EXPECT_NEAR(v.mu, mu, 1e-10);
      EXPECT_NEAR(v.sd_mu, sd * mu, 1e-10);  // mu proportional to 1/e
    } else {
      EXPECT_EQ(v.C, 0.0);
      EXPECT_EQ(v.mu, 0.0);
    }
    if (c.sel.flat_specimen) {
      EXPECT_NEAR(v.divergence, slit, 1e-12);
      EXPECT_DOUBLE_EQ(v.flat, eflat(slit));
      EXPECT_DOUBLE_EQ(v.sd_flat, std::fabs(sd * eflat(slit)));
    } else {
      EXPECT_EQ(v.divergence, 0.0);
      EXPECT_EQ(v.flat, 0.0);
    }
  }
}

TEST(TermValues, KnownCorrectionsGiveTheSameCoefficientsAsRefinedOnes) {
  struct Case {
    const char* what;
    CorrectionSettings typed;
    double A, B, C, ssd, mu;
  };
  const Case cases[] = {
      {"all typed",
       {true, 0.04, 0.12, 4, 1, 0.5},
       0.04,
       0.12 * 360 / (PI * radius),
       180 / (2 * PI * radius * 4),
       0.12,
       4},
      {"no absorption: no C", {true, 0, 0.05, 0, 1, 0}, 0, 0.05 * 360 / (PI * radius), 0, 0.05, 0},
      {"negative absorption kept, no C", {true, -0.01, 0, -2, 1, 0}, -0.01, 0, 0, 0, -2},
      {"typed but not applied", {false, 0.04, 0.12, 4, 1, 0.5}, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    ErrorTermValues v;
    std::vector<ReflectionResult> table;
    both(ErrorTermSelection{}, f.fit, f.obs, c.typed, f.data, f.refined, v, table);
    EXPECT_DOUBLE_EQ(v.A, c.A);
    EXPECT_DOUBLE_EQ(v.zero, c.A);
    EXPECT_DOUBLE_EQ(v.B, c.B);
    EXPECT_DOUBLE_EQ(v.C, c.C);
    EXPECT_DOUBLE_EQ(v.ssd, c.ssd);
    EXPECT_DOUBLE_EQ(v.mu, c.mu);
    EXPECT_EQ(v.sd_A, 0.0);
    EXPECT_EQ(v.sd_zero, 0.0);
    EXPECT_EQ(v.sd_B, 0.0);
    EXPECT_EQ(v.sd_C, 0.0);
    EXPECT_EQ(v.sd_ssd, 0.0);
    EXPECT_EQ(v.sd_mu, 0.0);
    EXPECT_EQ(v.divergence, 0.0);  // a typed slit is no refined divergence
  }
}

TEST(TermValues, TransparencyOfZeroHasNoMu) {
  Fixture f;
  f.terms({{0.0, 1e-3}});
  ErrorTermValues v;
  std::vector<ReflectionResult> table;
  {
    TrapScope traps;
    both({false, false, true, false}, f.fit, f.obs, CorrectionSettings{}, f.data, f.refined, v,
         table);
  }
  EXPECT_TRUE(std::isnan(v.mu));
  EXPECT_EQ(v.C, 0.0);
}

TEST(TermValues, FlatCoefficientOfZeroOrMoreHasNoDivergence) {
  for (double e : {0.0, 1e-3}) {
    SCOPED_TRACE(e);
    Fixture f;
    f.terms({{e, 1e-4}});
    ErrorTermValues v;
    std::vector<ReflectionResult> table;
    both({false, false, false, true}, f.fit, f.obs, CorrectionSettings{}, f.data, f.refined, v,
         table);
    EXPECT_EQ(v.divergence, 0.0);
    EXPECT_DOUBLE_EQ(v.flat, e);
    EXPECT_DOUBLE_EQ(v.sd_flat, 1e-4);
  }
}

// theta_obs with theta_true = theta_obs + delta(theta_obs), the shifts computed from the
// observed angle as a known correction would add them.
double observed(double theta_true, double z, double ssd, double mu, double slit) {
  double t = theta_true;
  for (int it = 0; it < 50; ++it) {
    double delta =
        PI * z / 360 + std::cos(t) * ssd / radius + std::pow(slit * PI / 180, 2) / 12 / std::tan(t);
    if (mu > 0) delta += std::sin(2 * t) / (4 * radius * mu);
    t = theta_true - delta;
  }
  return t;
}

TEST(DSpacingTable, CorrectedAnglesMatchTheCellOnceTheErrorIsRemoved) {
  // Lines of a = 5 observed with one error; with that error's coefficient the corrected two-theta
  // is the true one to second order, and the differences vanish.
  const double a = 5;
  const std::int32_t hkl[][3] = {{1, 1, 0}, {2, 0, 0}, {2, 2, 0}, {3, 1, 1},
                                 {4, 0, 0}, {4, 2, 0}, {5, 1, 1}};
  struct Case {
    const char* what;
    ErrorTermSelection sel;
    double z, ssd, mu, slit, e;
  };
  const Case cases[] = {
      {"none", {}, 0, 0, 0, 0, 0},
      {"zero shift", {true, false, false, false}, 0.04, 0, 0, 0, ezero(0.04)},
      {"displacement", {false, true, false, false}, 0, 0.12, 0, 0, edisplacement(0.12)},
      {"transparency", {false, false, true, false}, 0, 0, 4, 0, etransparency(4)},
      {"flat specimen", {false, false, false, true}, 0, 0, 0, 1.0, eflat(1.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    std::vector<double> true_2theta;
    for (const auto& m : hkl) {
      const double n2 = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
      const double theta = std::asin(lambda * std::sqrt(n2) / (2 * a));
      true_2theta.push_back(theta * 360 / PI);
      f.line(m[0], m[1], m[2], observed(theta, c.z, c.ssd, c.mu, c.slit));
    }
    if (c.e != 0) f.terms({{c.e, 0}});
    ErrorTermValues v;
    std::vector<ReflectionResult> table;
    both(c.sel, f.fit, f.obs, CorrectionSettings{}, f.data, f.refined, v, table);
    for (std::size_t i = 0; i < true_2theta.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& m = hkl[i];
      const double n2 = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
      const ReflectionResult& r = table[i];
      EXPECT_NEAR(r.two_theta_cal, true_2theta[i], 1e-10);
      EXPECT_NEAR(r.d_cal, a / std::sqrt(n2), 1e-12);
      // Shifts of a few hundredths of a degree leave a second-order rest d^2 cot(2 theta) of
      // some 1e-5 degree; a wrong sign would leave twice the shift.
      EXPECT_NEAR(r.two_theta_cor, true_2theta[i], c.e == 0 ? 1e-10 : 1e-4);
      EXPECT_NEAR(r.d_obs, a / std::sqrt(n2), c.e == 0 ? 1e-12 : 1e-5);
      EXPECT_DOUBLE_EQ(r.delta_two_theta, r.two_theta_cal - r.two_theta_cor);
      EXPECT_DOUBLE_EQ(r.delta_d, r.d_cal - r.d_obs);
    }
  }
}

TEST(DSpacingTable, ValuesWithNoAngleOrSpacingAreNaNWithoutATrap) {
  Fixture f;
  f.line(0, 0, 0, 0.3);  // Q_cal = 0
  f.line(9, 0, 0, 0.3);  // lambda 9/(2 a) > 1: no calculated angle
  f.line(1, 0, 0, 0.3);
  f.obs.q_obs[2] = std::pow(2.1 / lambda, 2);  // corrected arcsine argument 1.05
  f.line(1, 1, 0, 0.3);
  f.obs.q_obs[3] = 1e-9;  // a zero shift larger than the whole Q
  struct Case {
    const char* what;
    ErrorTermSelection sel;
    double e;
  };
  const Case cases[] = {{"no term", {}, 0}, {"zero shift", {true, false, false, false}, 1e-4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture g = f;
    if (c.e != 0) g.terms({{c.e, 0}});
    ErrorTermValues v;
    std::vector<ReflectionResult> t;
    {
      TrapScope traps;
      both(c.sel, g.fit, g.obs, CorrectionSettings{}, g.data, g.refined, v, t);
    }
    EXPECT_TRUE(std::isnan(t[0].d_cal));
    EXPECT_TRUE(std::isnan(t[0].two_theta_cal));
    EXPECT_TRUE(std::isnan(t[0].delta_two_theta));
    EXPECT_TRUE(std::isnan(t[0].delta_d));
    // Without a term the corrected values need no calculated angle.
    EXPECT_EQ(std::isnan(t[0].two_theta_cor), c.e != 0);
    EXPECT_EQ(std::isnan(t[0].d_obs), c.e != 0);

    EXPECT_NEAR(t[1].d_cal, 5.0 / 9, 1e-12);
    EXPECT_TRUE(std::isnan(t[1].two_theta_cal));
    EXPECT_EQ(std::isnan(t[1].two_theta_cor), c.e != 0);

    EXPECT_FALSE(std::isnan(t[2].two_theta_cal));
    EXPECT_TRUE(std::isnan(t[2].two_theta_cor));
    EXPECT_FALSE(std::isnan(t[2].d_obs));

    EXPECT_EQ(std::isnan(t[3].d_obs), c.e != 0);
    EXPECT_EQ(std::isnan(t[3].two_theta_cor), c.e != 0);
  }
}

}  // namespace
}  // namespace cellrefine
