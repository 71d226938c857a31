#include "cellrefine/averaging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "cellrefine/diagnostics.h"
#include "fp_traps.h"

namespace cellrefine {
namespace {

// A subset of a cubic cell with a = value +- esd and its volume a^3 +- 3 a^2 esd.
SubsetFit cubicfit(int c, int count, double chisq, double a, double esd, double mu = 0) {
  SubsetFit f;
  f.terms = averageterms(c);
  f.chisq = chisq;
  f.params = 1 + f.terms[0] + f.terms[1] + f.terms[2] + f.terms[3];
  f.freedom = count - f.params;
  f.cell_formed = true;
  f.mu = mu;
  f.cell = {a, a, a, 90, 90, 90};
  f.errors = {esd, esd, esd, 0, 0, 0, 3 * a * a * esd};
  f.volume = a * a * a;
  return f;
}

// The first eight in the automatic mode's order of fits, then each of them with the flat specimen.
TEST(Averaging, SubsetOrderIsTheAutomaticModesThenWithTheFlatSpecimen) {
  const std::array<bool, 3> want[subset_count] = {
      {false, false, false}, {false, false, true}, {false, true, false}, {false, true, true},
      {true, false, false},  {true, false, true},  {true, true, false},  {true, true, true}};
  for (int c = 0; c < average_count; ++c) {
    SCOPED_TRACE(c);
    const std::array<bool, 4> t = averageterms(c);
    EXPECT_EQ(subsetterms(c % 8), want[c % 8]);
    EXPECT_EQ((std::array<bool, 3>{t[0], t[1], t[2]}), want[c % 8]);
    EXPECT_EQ(t[3], c >= 8);
    const ErrorTermSelection s = averageselection(c);
    EXPECT_EQ(s.mode, RefinementMode::user_defined);
    EXPECT_EQ((std::array<bool, 4>{s.zero_shift, s.displacement, s.transparency, s.flat_specimen}),
              t);
  }
}

TEST(Averaging, AdmissionAndItsReason) {
  struct Case {
    int freedom;
    bool formed;
    bool transparency;
    double mu;
    Admission want;
    const char* what;
    bool flat = false;
    double e = 0;
  };
  const Case cases[] = {
      {3, true, false, 0, Admission::admitted, "three to spare is enough"},
      {2, true, false, 0, Admission::few_degrees_of_freedom, "two to spare is not"},
      {2, false, true, -5, Admission::few_degrees_of_freedom, "freedom is judged first"},
      {8, false, true, -5, Admission::no_cell, "then the cell"},
      {8, true, true, -75, Admission::negative_absorption, "negative mu"},
      {8, true, true, 0, Admission::negative_absorption, "mu of 0 is no absorption either"},
      {8, true, true, std::nan(""), Admission::negative_absorption, "no mu formed"},
      {8, true, true, 12.5, Admission::admitted, "positive mu"},
      {8, true, false, -75, Admission::admitted, "mu not read without transparency"},
      {8, true, false, 0, Admission::admitted, "flat specimen, a real divergence", true, -2e-5},
      {8, true, false, 0, Admission::no_divergence, "flat specimen raising the angles", true, 3e-6},
      {8, true, false, 0, Admission::no_divergence, "a coefficient of 0 is none either", true, 0.0},
      {8, true, false, 0, Admission::no_divergence, "no coefficient formed", true, std::nan("")},
      {8, true, true, -1, Admission::negative_absorption, "mu judged before the flat term", true,
       1},
      {8, true, false, 0, Admission::admitted, "e not read without the flat term", false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SubsetFit f;
    f.freedom = c.freedom;
    f.cell_formed = c.formed;
    f.terms = {false, false, c.transparency, c.flat};
    f.mu = c.mu;
    f.flat = c.e;
    EXPECT_EQ(admission(f), c.want);
  }
}

TEST(Averaging, AiccByHand) {
  struct Case {
    double chisq;
    int count, params;
    double want;
  };
  const Case cases[] = {
      {10, 10, 2, 10.0},                           // ln 1 = 0; K = 3: 6 + 24/6
      {12 * std::exp(1.0), 12, 3, 20 + 40.0 / 7},  // 12 ln e + 8 + 40/7
      {1.25, 5, 2, 5 * std::log(0.25) + 30},       // N - K - 1 = 1: 6 + 24/1
      // The least subnormal: chi-square/N underflows to 0, whose log is -inf; 12 (ln 4.94e-324
      // - ln 12) + 6 + 24/8 with Python's math.log.
      {4.9406564584124654e-324, 12, 2, -8954.09974285403},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(aicc(c.chisq, c.count, c.params), c.want, 1e-12 * std::max(1.0, std::fabs(c.want)));
  EXPECT_TRUE(std::isnan(aicc(5, 4, 2)));   // N - K - 1 = 0: no correction can be formed
  EXPECT_TRUE(std::isnan(aicc(0, 12, 2)));  // an exact fit has no finite AICc
}

TEST(Averaging, EsdAddsEachSubsetsDistanceFromTheAverage) {
  const double x[] = {1.0, 2.0, 7.0};
  const double s[] = {0.1, 0.2, 9.0};
  const double w[] = {0.75, 0.25, 0.0};  // the third is inadmissible and never read
  const Estimate e = averaged(x, s, w, 3);
  EXPECT_DOUBLE_EQ(e.value, 1.25);
  // 0.75 sqrt(0.01 + 0.0625) + 0.25 sqrt(0.04 + 0.5625)
  EXPECT_NEAR(e.esd, 0.75 * std::sqrt(0.0725) + 0.25 * std::sqrt(0.6025), 1e-15);

  // All subsets agreeing: the esd is the weighted mean of theirs.
  const double same[] = {3.0, 3.0, 3.0};
  const double w3[] = {0.5, 0.3, 0.2};
  const Estimate agree = averaged(same, s, w3, 3);
  EXPECT_DOUBLE_EQ(agree.value, 3.0);
  EXPECT_NEAR(agree.esd, 0.05 + 0.06 + 1.8, 1e-15);
}

// N = 12 cubic lines; transparency alone refines a negative mu. Expected values from numpy
// (/usr/bin/python3: aicc, w = exp(-(aicc - min)/2) normalised, each sigma raised by the largest
// max(0, d^2 - max(0, sigma_m^2 - sigma^2)), d its distance from an admitted subset m of one term
// more or of zero shift and displacement both, sums as in the method).
TEST(Averaging, CubicEightSubsets) {
  const int N = 12;
  std::array<SubsetFit, average_count> fits = {
      cubicfit(0, N, 40.0, 5.6410, 0.0004),   cubicfit(1, N, 30.0, 5.6300, 0.0003, -75),
      cubicfit(2, N, 12.0, 5.64130, 0.00008), cubicfit(3, N, 11.5, 5.64150, 0.00009, 20),
      cubicfit(4, N, 13.0, 5.64110, 0.00007), cubicfit(5, N, 11.8, 5.64140, 0.00010, 30),
      cubicfit(6, N, 11.9, 5.64120, 0.00011), cubicfit(7, N, 11.0, 5.64160, 0.00012, 25)};
  const AveragedResult r = averagecells(CrystalSystem::cubic, N, fits);
  ASSERT_TRUE(r.ok);
  const double aicc_want[] = {19.781006985244566, 19.99548878248986, 9.0,
                              13.203570341260164, 9.960512492082437, 13.51260029448914,
                              13.613866718239516, 18.955863476124442};
  const double w_want[] = {0.00233039139879853, 0.0,
                           0.5110869480194955,  0.06247425536855561,
                           0.3161710872327962,  0.05352985743692853,
                           0.05088694306279667, 0.00352051748062897};
  double total = 0;
  for (int c = 0; c < subset_count; ++c) {
    SCOPED_TRACE(c);
    EXPECT_NEAR(r.subsets[c].aicc, aicc_want[c], 1e-12);  // formed for the inadmissible one too
    EXPECT_NEAR(r.subsets[c].weight, w_want[c], 1e-14);
    total += r.subsets[c].weight;
  }
  EXPECT_EQ(r.subsets[1].admission, Admission::negative_absorption);
  EXPECT_NEAR(total, 1.0, 1e-15);

  EXPECT_NEAR(r.cell.a, 5.641249881962889, 1e-13);
  // Each sigma takes the largest distance from an admitted subset of one term more (or of zero
  // shift and displacement) beyond sigma_more^2 - sigma^2. Without that 1.3536e-4; sum w sigma
  // alone 8.09e-5.
  EXPECT_NEAR(r.errors.a, 0.0002717227380179489, 1e-16);
  EXPECT_EQ(r.cell.b, r.cell.a);
  EXPECT_EQ(r.cell.c, r.cell.a);
  EXPECT_EQ(r.errors.c, r.errors.a);
  EXPECT_EQ(r.cell.alpha, 90.0);
  EXPECT_EQ(r.cell.gamma, 90.0);
  EXPECT_EQ(r.errors.beta, 0.0);
  EXPECT_NEAR(r.volume, 179.52544541071782, 1e-10);  // averaged on its own, not a^3
  EXPECT_NEAR(r.errors.volume, 0.02594209615831456, 1e-14);

  EXPECT_NEAR(r.importance[0], 0.42410840521315035, 1e-14);
  EXPECT_NEAR(r.importance[1], 0.6279686639314768, 1e-14);
  EXPECT_NEAR(r.importance[2], 0.11952463028611311, 1e-14);
  EXPECT_EQ(r.top, 2);
  EXPECT_TRUE(r.determined);
}

// The cell alone (chisq 30, a = 5.000(1)) and zero shift with displacement (chisq 26, esd 0.002),
// N = 20: w = 0.8248, 0.1752 (numpy). Subset 6 at 5.004 is 0.004 away, beyond the 0.002^2 - 0.001^2
// its extra freedom explains: the cell alone's sigma becomes sqrt(1e-6 + 1.3e-5). At 5.001 the
// distance is within it and nothing changes.
TEST(Averaging, DistanceFromALargerSubsetWidensTheSmallerOnesEsd) {
  struct Case {
    double a6, value, esd;
  };
  const Case cases[] = {{5.004, 5.0007007011836, 0.0038157158023988677},
                        {5.001, 5.0001751752959, 0.0012163602242901616}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.a6);
    std::array<SubsetFit, average_count> fits{};
    for (int c = 0; c < average_count; ++c) {
      fits[c] = cubicfit(c, 20, 26.0, k.a6, 0.002);
      fits[c].cell_formed = c == 6;
    }
    fits[0] = cubicfit(0, 20, 30.0, 5.0, 0.001);
    const AveragedResult r = averagecells(CrystalSystem::cubic, 20, fits);
    EXPECT_NEAR(r.subsets[0].weight, 0.8248247, 1e-7);
    EXPECT_NEAR(r.cell.a, k.value, 1e-12);
    EXPECT_NEAR(r.errors.a, k.esd, 1e-15);
  }
}

// The average is homogeneous in the cell: edges and esds of any size within the doubles,
// 2^550 (the squares beyond the largest double) or 2^-550 (beyond the least) times those of the
// case above, give that case's average times the same factor, finite and positive.
TEST(Averaging, EdgesOfAnySizeScaleTheirAverage) {
  const double scales[] = {std::ldexp(1.0, 550), std::ldexp(1.0, -550), 1.0};
  for (const double s : scales) {
    SCOPED_TRACE(s);
    std::array<SubsetFit, average_count> fits{};
    for (int c = 0; c < average_count; ++c) {
      fits[c] = cubicfit(c, 20, 26.0, 5.004 * s, 0.002 * s);
      fits[c].cell_formed = c == 6;
    }
    fits[0] = cubicfit(0, 20, 30.0, 5.0 * s, 0.001 * s);
    for (SubsetFit& f : fits) {  // a volume of its own size, so that it stays a double
      f.volume = 125.0;
      f.errors.volume = 0.075;
    }
    const AveragedResult r = averagecells(CrystalSystem::cubic, 20, fits);
    EXPECT_NEAR(r.cell.a / s, 5.0007007011836, 1e-12);
    EXPECT_NEAR(r.errors.a / s, 0.0038157158023988677, 1e-15);
    EXPECT_TRUE(std::isfinite(r.errors.volume));
  }
}

TEST(Averaging, FewLinesLeaveOnlyTheSmallSubsets) {
  // Six tetragonal lines: two terms leave 2 degrees of freedom, three leave 1.
  const int N = 6;
  std::array<SubsetFit, average_count> fits{};
  for (int c = 0; c < subset_count; ++c) {
    SubsetFit& f = fits[c];
    f.terms = averageterms(c);
    f.params = 2 + f.terms[0] + f.terms[1] + f.terms[2];
    f.freedom = N - f.params;
    f.cell_formed = true;
    f.chisq = c == 0 ? 6.0 : 3.0;
    f.mu = -1;
    f.cell = {4.1 + 0.001 * c, 4.1 + 0.001 * c, 2.66, 90, 90, 90};
    f.errors = {0.001, 0.001, 0.0005, 0, 0, 0, 0.02};
    f.volume = 44.7;
  }
  const AveragedResult r = averagecells(CrystalSystem::tetragonal, N, fits);
  const Admission want[] = {Admission::admitted,
                            Admission::negative_absorption,
                            Admission::admitted,
                            Admission::few_degrees_of_freedom,
                            Admission::admitted,
                            Admission::few_degrees_of_freedom,
                            Admission::few_degrees_of_freedom,
                            Admission::few_degrees_of_freedom};
  for (int c = 0; c < subset_count; ++c) {
    EXPECT_EQ(r.subsets[c].admission, want[c]) << c;
    if (want[c] != Admission::admitted) {
      EXPECT_EQ(r.subsets[c].weight, 0.0) << c;
    }
  }
  // AICc 18 against 43.84 (numpy): the cell alone takes nearly all.
  EXPECT_NEAR(r.subsets[2].weight / r.subsets[0].weight, std::exp(-0.5 * 25.84111691664033), 1e-12);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.cell.b, r.cell.a);
  EXPECT_NEAR(r.cell.c, 2.66, 1e-15);
  EXPECT_NEAR(r.errors.c, 0.0005, 1e-15);

  // Fewer than three to spare for the cell alone: nothing to average.
  for (SubsetFit& f : fits) f.freedom -= 2;
  EXPECT_FALSE(averagecells(CrystalSystem::tetragonal, N - 2, fits).ok);
}

TEST(Averaging, TieGoesToTheFirstAndIsOnlyIndicated) {
  // N = 10; zero shift and displacement fit equally, the cell alone far worse (numpy: w0
  // = 4.3e-10).
  const int N = 10;
  std::array<SubsetFit, average_count> fits{};
  for (int c = 0; c < subset_count; ++c)
    fits[c] = cubicfit(c, N, 10.0, 5.0, 0.001);  // no flat term
  fits[0].chisq = 1000;
  for (int c : {1, 3, 5, 7}) fits[c].mu = -3;
  fits[6].cell_formed = false;
  const AveragedResult r = averagecells(CrystalSystem::cubic, N, fits);
  EXPECT_NEAR(r.subsets[2].weight, 0.499999999786906, 1e-13);
  EXPECT_EQ(r.subsets[2].weight, r.subsets[4].weight);
  EXPECT_EQ(r.subsets[6].admission, Admission::no_cell);
  EXPECT_EQ(r.top, 2);
  EXPECT_FALSE(r.determined);

  // Exactly half: determined.
  fits[0].cell_formed = false;
  const AveragedResult half = averagecells(CrystalSystem::cubic, N, fits);
  EXPECT_EQ(half.subsets[2].weight, 0.5);
  EXPECT_EQ(half.top, 2);
  EXPECT_TRUE(half.determined);
}

TEST(Averaging, ExactFitGoesToTheSimplestExactSubset) {
  const int N = 24;
  std::array<SubsetFit, average_count> fits{};
  for (int c = 0; c < subset_count; ++c) fits[c] = cubicfit(c, N, 0.0, 4.156826 + 1e-6 * c, 0.0, 5);
  AveragedResult r = averagecells(CrystalSystem::cubic, N, fits);
  EXPECT_EQ(r.subsets[0].weight, 1.0);
  EXPECT_EQ(r.cell.a, 4.156826);
  EXPECT_EQ(r.errors.a, 0.0);

  // The cell alone leaves a residual; zero shift (first of one term) and zero + displacement fit.
  fits[0].chisq = 5;
  fits[1].chisq = fits[2].chisq = fits[3].chisq = fits[5].chisq = fits[7].chisq = 1;
  fits[6].chisq = 0;
  fits[4].chisq = 0;
  r = averagecells(CrystalSystem::cubic, N, fits);
  EXPECT_EQ(r.subsets[4].weight, 1.0);
  EXPECT_EQ(r.top, 4);
  EXPECT_EQ(r.cell.a, fits[4].cell.a);
  EXPECT_EQ(r.importance[0], 1.0);
  EXPECT_EQ(r.importance[1], 0.0);
}

// Two admissible subsets, the cell alone (chisq 30) and zero shift (26), N = 20, for a system
// whose parameters are partly held. numpy: w = 0.6586, 0.3414 for n = 4; 0.5380, 0.4620 for n = 2;
// the cell alone's sigma takes its whole distance from zero shift, whose sigma is the smaller.
TEST(Averaging, ParametersHeldByTheSystemStayHeld) {
  struct Case {
    CrystalSystem system;
    int n;
    UnitCell cell0, cell4;
    double a, sd_a, angle, sd_angle;
  };
  const Case cases[] = {
      {CrystalSystem::monoclinic,
       4,
       {7.0, 8, 9, 90, 100.0, 90},
       {7.01, 8, 9, 90, 100.2, 90},  // beta free
       7.003414355058948,
       0.009356835455644773,
       100.06828710117897,
       0.18490146990228634},
      {CrystalSystem::hexagonal,
       2,
       {7.0, 7.0, 9, 90, 90, 120},
       {7.01, 7.01, 9, 90, 90, 120},  // all angles held
       7.004619922381405,
       0.008551498122391015,
       120,
       0},
      {CrystalSystem::rhombohedral,
       2,
       {7.0, 7.0, 7.0, 100.0, 100.0, 100.0},
       {7.01, 7.01, 7.01, 100.2, 100.2, 100.2},
       7.004619922381405,
       0.008551498122391015,
       100.09239844762811,
       0.1689423834651902},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.system));
    std::array<SubsetFit, average_count> fits{};
    for (int c = 0; c < subset_count; ++c) {
      SubsetFit& f = fits[c];
      f.terms = averageterms(c);
      f.params = k.n + f.terms[0] + f.terms[1] + f.terms[2];
      f.freedom = 20 - f.params;
      f.cell_formed = c == 0 || c == 4;
      f.chisq = c == 0 ? 30.0 : 26.0;
      f.cell = c == 4 ? k.cell4 : k.cell0;
      const bool mono = k.system == CrystalSystem::monoclinic;
      const bool rhombo = k.system == CrystalSystem::rhombohedral;
      const double sd_angle = c == 4 ? 0.01 : 0.02;
      const double sd_a = c == 4 ? 0.001 : 0.002;
      f.errors = {sd_a,
                  mono ? 0.003 : sd_a,
                  0.004,
                  rhombo ? sd_angle : 0,
                  mono || rhombo ? sd_angle : 0,
                  rhombo ? sd_angle : 0,
                  0.5};
    }
    const AveragedResult r = averagecells(k.system, 20, fits);
    EXPECT_NEAR(r.cell.a, k.a, 1e-13);
    EXPECT_NEAR(r.errors.a, k.sd_a, 1e-15);
    if (k.system == CrystalSystem::monoclinic) {
      EXPECT_NEAR(r.cell.b, 8.0, 1e-14);
      EXPECT_NEAR(r.errors.b, 0.003, 1e-15);
      EXPECT_EQ(r.cell.alpha, 90.0);
      EXPECT_EQ(r.cell.gamma, 90.0);
      EXPECT_EQ(r.errors.alpha, 0.0);
      EXPECT_NEAR(r.cell.beta, k.angle, 1e-12);
      EXPECT_NEAR(r.errors.beta, k.sd_angle, 1e-14);
    } else if (k.system == CrystalSystem::hexagonal) {
      EXPECT_EQ(r.cell.b, r.cell.a);
      EXPECT_EQ(r.errors.b, r.errors.a);
      EXPECT_EQ(r.cell.gamma, 120.0);  // exactly: no sum of weights times 120
      EXPECT_EQ(r.cell.alpha, 90.0);
      EXPECT_EQ(r.errors.gamma, 0.0);
    } else {
      EXPECT_EQ(r.cell.b, r.cell.a);
      EXPECT_EQ(r.cell.c, r.cell.a);
      EXPECT_NEAR(r.cell.alpha, k.angle, 1e-12);
      EXPECT_NEAR(r.errors.alpha, k.sd_angle, 1e-14);
      EXPECT_EQ(r.cell.beta, r.cell.alpha);
      EXPECT_EQ(r.cell.gamma, r.cell.alpha);
      EXPECT_EQ(r.errors.gamma, r.errors.alpha);
    }
  }
}

// A cubic cell of a = 5.4309 A, Cu K-alpha 1: the first `count` lines (to 158 degrees) with 0.03
// degrees of zero error and a fixed wobble of a few thousandths. divergence: a flat specimen's
// equatorial divergence in degrees, every line lowered by alpha^2 cot(theta) / 6 radians of
// two-theta.
std::unique_ptr<DataSet> silicon(int count, double divergence = 0) {
  const int hkl[][3] = {{1, 1, 1}, {2, 0, 0}, {2, 2, 0}, {3, 1, 1}, {2, 2, 2},
                        {4, 0, 0}, {3, 3, 1}, {4, 2, 2}, {5, 1, 1}, {4, 4, 0},
                        {5, 3, 1}, {6, 2, 0}, {5, 3, 3}, {4, 4, 4}};
  const double wobble[] = {0.002, -0.003,  0.001,  0.0025,  -0.002, 0.0,    -0.001,
                           0.003, -0.0025, 0.0015, -0.0005, 0.002,  -0.003, 0.001};
  auto d = std::make_unique<DataSet>();
  d->wavelength = 1.5405929;
  d->goniometer_radius = 240;
  d->system_code = 7;
  d->trial_cell = {5.43, 5.43, 5.43, 90, 90, 90};
  d->reflections.resize(static_cast<std::size_t>(count));
  const double pi = std::acos(-1.0);
  for (int i = 0; i < count; ++i) {
    Reflection& r = d->reflections[static_cast<std::size_t>(i)];
    r.h = hkl[i][0];
    r.k = hkl[i][1];
    r.l = hkl[i][2];
    const double q = r.h * r.h + r.k * r.k + r.l * r.l;
    const double theta = std::asin(d->wavelength * std::sqrt(q) / (2 * 5.4309));
    const double alpha = divergence * pi / 180;
    r.two_theta_obs =
        360 / pi * theta + 0.03 + wobble[i] - 180 / pi * alpha * alpha / (6 * std::tan(theta));
    r.theta = r.two_theta_obs * pi / 360;
  }
  return d;
}

// The equations are set up once for the sixteen subsets: the first eight fit as the automatic
// mode's trials, to the last digit, and the other eight as one user-defined refinement each.
TEST(AveragedRefinement, SubsetsAreTheAutomaticModesTrialFits) {
  const auto d = silicon(14);
  auto work = std::make_unique<RefineWork>();
  auto out = std::make_unique<AveragedRefinement>();
  RefineMemory memory;
  ErrorTermSelection automatic;
  Selection trials;
  std::array<Selection, average_count> alone{};
  int last_params = 0;
  {
    TrapScope traps;
    averagerefine(*d, {}, *work, *out);
    last_params = work->obs.params;
    trials = chooseterms(*d, automatic, memory, *work);
    for (int c = 0; c < average_count; ++c)
      alone[c] = chooseterms(*d, averageselection(c), memory, *work);
  }
  const AveragedResult& r = out->average;
  ASSERT_TRUE(r.ok);
  ASSERT_NE(r.top, average_count - 1);              // else the check below shows nothing
  EXPECT_EQ(last_params, out->fits[r.top].params);  // the top subset's equations left in work
  double total = 0, low = 1e9, high = 0, plain = 0, loose = 0;
  for (int c = 0; c < average_count; ++c) {
    SCOPED_TRACE(c);
    const SubsetFit& f = out->fits[c];
    // The same columns fitted, from the shared factor: the same chi-square to rounding.
    if (c < subset_count) {
      EXPECT_NEAR(f.chisq, trials.trials[c].chisq, 1e-12 * f.chisq);
    }
    EXPECT_NEAR(f.chisq, alone[c].trials[0].chisq, 1e-12 * f.chisq);
    EXPECT_EQ(out->results[c].selection.mode, RefinementMode::user_defined);
    EXPECT_EQ(out->results[c].selection.flat_specimen, c >= 8);
    const int terms = (c & 1) + (c >> 1 & 1) + (c >> 2 & 1) + (c >> 3 & 1);
    EXPECT_EQ(f.freedom, 14 - 1 - terms);
    const double w = r.subsets[c].weight;
    total += w;
    if (w > 0) {
      low = std::min(low, f.cell.a);
      high = std::max(high, f.cell.a);
    }
    plain += w * f.errors.a;
    loose += w * (f.errors.a + std::abs(f.cell.a - r.cell.a));
    EXPECT_LE(w, r.subsets[r.top].weight);
  }
  EXPECT_NEAR(total, 1.0, 1e-15);
  EXPECT_GE(r.cell.a, low);
  EXPECT_LE(r.cell.a, high);
  // sqrt(s^2 + d^2) lies between s and s + |d|; with zero shift or displacement alone at the top
  // the esd is at least that of the subset holding both, and it is that one's when larger.
  EXPECT_GE(r.errors.a, plain);
  const std::array<bool, 4> held = averageterms(r.top);
  if (held[0] != held[1] && r.subsets[r.top | 6].admission == Admission::admitted) {
    const double both = out->fits[r.top | 6].errors.a;
    EXPECT_GE(r.errors.a, both);
    EXPECT_LE(r.errors.a, std::max(loose, both));
    if (both > loose) {
      EXPECT_EQ(r.pair, r.top | 6);
    }
  } else {
    EXPECT_LE(r.errors.a, loose);
    EXPECT_EQ(r.pair, -1);
  }
}

// Lines of a triclinic cell (a, b, c = 7.1, 8.3, 9.2 A, 101.3, 95.7, 84.2 deg) to 150 degrees with
// Cu K-alpha 1, every step-th reflection in order of angle, with a zero shift of 0.03 degrees, a
// displacement-like cos(theta) error and a wobble of a thousandth.
std::unique_ptr<DataSet> triclinic(int count) {
  const double pi = std::acos(-1.0), lambda = 1.5405929;
  const double a = 7.1, b = 8.3, c = 9.2;
  const double ca = std::cos(101.3 * pi / 180), cb = std::cos(95.7 * pi / 180),
               cg = std::cos(84.2 * pi / 180);
  const double g[3][3] = {{a * a, a * b * cg, a * c * cb},
                          {a * b * cg, b * b, b * c * ca},
                          {a * c * cb, b * c * ca, c * c}};
  // The reciprocal metric: the inverse of g by its cofactors.
  double gs[3][3];
  const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) -
                     g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                     g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      gs[i][j] = (g[i1][j1] * g[i2][j2] - g[i1][j2] * g[i2][j1]) / det;
    }
  std::vector<std::array<double, 4>> all;  // q, h, k, l
  for (int h = -6; h <= 6; ++h)
    for (int k = -6; k <= 6; ++k)
      for (int l = -6; l <= 6; ++l) {
        const int first = h != 0 ? h : k != 0 ? k : l;
        if (first <= 0) continue;
        const double v[3] = {double(h), double(k), double(l)};
        double q = 0;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) q += v[i] * gs[i][j] * v[j];
        const double s = lambda * std::sqrt(q) / 2;
        if (s > std::sin(6 * pi / 180) && s < std::sin(75 * pi / 180))
          all.push_back({q, v[0], v[1], v[2]});
      }
  std::sort(all.begin(), all.end());
  auto d = std::make_unique<DataSet>();
  d->system_code = 1;
  d->wavelength = lambda;
  d->goniometer_radius = 240;
  d->trial_cell = {7.11, 8.29, 9.21, 101.2, 95.8, 84.1};
  d->reflections.resize(static_cast<std::size_t>(count));
  const std::size_t step = all.size() / static_cast<std::size_t>(count);
  for (int i = 0; i < count; ++i) {
    const std::array<double, 4>& x = all[static_cast<std::size_t>(i) * step];
    Reflection& r = d->reflections[static_cast<std::size_t>(i)];
    r.h = static_cast<int>(x[1]);
    r.k = static_cast<int>(x[2]);
    r.l = static_cast<int>(x[3]);
    const double theta = std::asin(lambda * std::sqrt(x[0]) / 2);
    r.two_theta_obs = 360 / pi * theta + 0.03 + 0.02 * std::cos(theta) + 0.001 * std::sin(7.0 * i);
    r.theta = r.two_theta_obs * pi / 360;
  }
  return d;
}

// Each subset fitted from the shared factor is the refinement of its own terms, made on its own:
// the chi-square of its fit to 1e-12 (the automatic mode's trial for the first eight), the cell,
// its errors and the error terms to rounding, and the top subset's table and equations as a
// refinement of its terms leaves them. From 14 lines (one cell term), 40 and 300 (six), and from 5
// lines, too few for the factor of every column, where each subset is fitted alone.
TEST(AveragedRefinement, EachSubsetIsTheRefinementOfItsTerms) {
  struct Case {
    const char* what;
    std::unique_ptr<DataSet> data;
  };
  Case cases[] = {{"silicon, 14 lines", silicon(14, 1.0)},
                  {"silicon, 5 lines", silicon(5)},
                  {"triclinic, 40 lines", triclinic(40)},
                  {"triclinic, 300 lines", triclinic(300)}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const DataSet& d = *k.data;
    auto work = std::make_unique<RefineWork>();
    auto out = std::make_unique<AveragedRefinement>();
    RefineMemory memory;
    ErrorTermSelection automatic;
    Selection trials;
    auto left = std::make_unique<RefineWork>();
    {
      TrapScope traps;
      averagerefine(d, {}, *work, *out);
      *left = *work;
      trials = chooseterms(d, automatic, memory, *work);
    }
    ASSERT_TRUE(out->average.ok);
    const int top = out->average.top;
    for (int c = 0; c < average_count; ++c) {
      SCOPED_TRACE(c);
      const SubsetFit& f = out->fits[c];
      const RefinementResult& got = out->results[c];
      auto own = std::make_unique<RefinementResult>();
      Selection chosen;
      {
        TrapScope traps;
        refine(d, {}, averageselection(c), memory, *work, chosen, *own);
      }
      if (own->status == RefineStatus::refused) {
        EXPECT_EQ(got.status, RefineStatus::refused);
        continue;
      }
      ASSERT_EQ(got.status, own->status);
      EXPECT_NEAR(f.chisq, chosen.trials[0].chisq, 1e-12 * chosen.trials[0].chisq);
      if (c < subset_count) {
        EXPECT_NEAR(f.chisq, trials.trials[c].chisq, 1e-12 * f.chisq);
      }
      if (own->status != RefineStatus::ok) continue;
      const double cell[6] = {got.cell.a,     got.cell.b,    got.cell.c,
                              got.cell.alpha, got.cell.beta, got.cell.gamma};
      const double want[6] = {own->cell.a,     own->cell.b,    own->cell.c,
                              own->cell.alpha, own->cell.beta, own->cell.gamma};
      for (int j = 0; j < 6; ++j) EXPECT_NEAR(cell[j], want[j], 1e-10 * want[j]) << j;
      EXPECT_NEAR(got.cell_errors.a, own->cell_errors.a, 1e-7 * own->cell_errors.a);
      EXPECT_NEAR(got.cell_errors.volume, own->cell_errors.volume, 1e-7 * own->cell_errors.volume);
      EXPECT_NEAR(got.volume, own->volume, 1e-10 * own->volume);
      EXPECT_NEAR(got.terms.sd_zero, own->terms.sd_zero, 1e-7 * own->terms.sd_zero);
      EXPECT_NEAR(got.fit.chisq, own->fit.chisq, 1e-9 * own->fit.chisq);
      EXPECT_EQ(got.freedom, own->freedom);
      // The tables: the top subset's, and the cell alone's for the misfit; no other.
      const bool table = c == top || (c == 0 && top != 0);
      ASSERT_EQ(got.table.size(), table ? d.reflections.size() : 0u);
      for (std::size_t i = 0; i < got.table.size(); ++i)
        EXPECT_NEAR(got.table[i].two_theta_cal, own->table[i].two_theta_cal,
                    1e-10 * own->table[i].two_theta_cal);
      if (c != top) continue;
      // The equations left for the diagnostics are this refinement's.
      ASSERT_EQ(left->obs.params, work->obs.params);
      for (int i = 0; i < d.count(); ++i) {
        EXPECT_NEAR(left->obs.sigma[static_cast<std::size_t>(i)],
                    work->obs.sigma[static_cast<std::size_t>(i)],
                    1e-12 * work->obs.sigma[static_cast<std::size_t>(i)]);
        for (int j = 0; j < work->obs.params; ++j)
          EXPECT_EQ(left->obs.design.at(i, j), work->obs.design.at(i, j));
      }
    }
  }
}

// Beside the top subset, the residuals of the admitted subset of most terms (of those the one of
// highest weight) are tested: its studentized deleted residuals and bound are those of the
// user-defined refinement of its terms; none are kept when it is the top subset.
TEST(AveragedRefinement, TheLargestAdmittedSubsetsResidualsBesideTheTops) {
  struct Case {
    const char* what;
    std::unique_ptr<DataSet> data;
  };
  Case cases[] = {{"silicon, 14 lines, a divergence", silicon(14, 1.0)},
                  {"silicon, 8 lines", silicon(8)},
                  {"triclinic, 40 lines", triclinic(40)}};
  int apart = 0;  // the cases whose largest subset is not the top
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const DataSet& d = *k.data;
    auto work = std::make_unique<RefineWork>();
    auto out = std::make_unique<AveragedRefinement>();
    {
      TrapScope traps;
      averagerefine(d, {}, *work, *out);
    }
    ASSERT_TRUE(out->average.ok);
    int want = -1;
    for (int c = 0; c < average_count; ++c) {
      if (out->average.subsets[c].admission != Admission::admitted) continue;
      if (want < 0 || out->fits[c].params > out->fits[want].params ||
          (out->fits[c].params == out->fits[want].params &&
           out->average.subsets[c].weight > out->average.subsets[want].weight))
        want = c;
    }
    ASSERT_EQ(out->largest.subset, want);
    if (want == out->average.top) {
      EXPECT_TRUE(out->largest.rstudent.empty());
      continue;
    }
    ++apart;
    auto own = std::make_unique<RefinementResult>();
    auto own_work = std::make_unique<RefineWork>();
    RefineMemory memory;
    Selection chosen;
    FitDiagnostics diagnostics;
    {
      TrapScope traps;
      refine(d, {}, averageselection(want), memory, *own_work, chosen, *own);
      diagnose(*own_work, *own, diagnostics);
    }
    ASSERT_EQ(out->largest.rstudent.size(), static_cast<std::size_t>(d.count()));
    EXPECT_EQ(out->largest.bound, diagnostics.outlier_bound);
    for (int i = 0; i < d.count(); ++i) {
      const auto u = static_cast<std::size_t>(i);
      EXPECT_NEAR(out->largest.rstudent[u], diagnostics.rstudent[u],
                  1e-8 * std::fabs(diagnostics.rstudent[u]))
          << i;
    }
  }
  EXPECT_GT(apart, 0);
}

TEST(AveragedRefinement, FewLinesLeaveTheCellAlone) {
  auto work = std::make_unique<RefineWork>();
  auto out = std::make_unique<AveragedRefinement>();
  // Four lines: the cell alone has 3 degrees of freedom, any term 2 or fewer.
  auto d = silicon(4);
  {
    TrapScope traps;
    averagerefine(*d, {}, *work, *out);
  }
  ASSERT_TRUE(out->average.ok);
  EXPECT_EQ(out->average.subsets[0].weight, 1.0);
  for (int c = 1; c < average_count; ++c)
    EXPECT_EQ(out->average.subsets[c].admission, Admission::few_degrees_of_freedom) << c;
  EXPECT_EQ(out->results[7].status, RefineStatus::refused);  // 4 lines for 4 parameters
  EXPECT_EQ(out->average.cell.a, out->results[0].cell.a);
  EXPECT_EQ(out->average.errors.a, out->results[0].cell_errors.a);
  EXPECT_EQ(out->average.volume, out->results[0].volume);

  // Three lines: the cell is refined, but nothing can be averaged.
  d = silicon(3);
  {
    TrapScope traps;
    averagerefine(*d, {}, *work, *out);
  }
  EXPECT_EQ(out->results[0].status, RefineStatus::ok);
  EXPECT_FALSE(out->average.ok);
}

// With a divergence of 2 degrees the subsets holding the flat specimen fit, with a coefficient of
// the divergence's sign, and take the weight; the average comes close to the true 5.4309 A. The
// same lines without it leave the flat specimen no weight to speak of.
TEST(AveragedRefinement, FlatSpecimenErrorIsAveragedIn) {
  auto work = std::make_unique<RefineWork>();
  auto out = std::make_unique<AveragedRefinement>();
  const auto flat = silicon(14, 2.0);
  {
    TrapScope traps;
    averagerefine(*flat, {}, *work, *out);
  }
  ASSERT_TRUE(out->average.ok);
  EXPECT_GT(out->average.importance[3], 0.9);
  EXPECT_GE(out->average.top, 8);
  EXPECT_LT(out->fits[8].flat, 0.0);
  EXPECT_EQ(out->average.subsets[8].admission, Admission::admitted);
  // The lines' own wobble of up to 0.003 degrees leaves the average within 2e-5 A; the cell
  // alone is 4e-4 A off.
  EXPECT_NEAR(out->average.cell.a, 5.4309, 2e-5);
  EXPECT_GT(std::fabs(out->results[0].cell.a - 5.4309), 2e-4);

  const auto plain = silicon(14);
  {
    TrapScope traps;
    averagerefine(*plain, {}, *work, *out);
  }
  ASSERT_TRUE(out->average.ok);
  EXPECT_LT(out->average.importance[3], 0.5);
}

// Lines weighted by one common sigma fit as unweighted ones, to rounding.
TEST(AveragedRefinement, EqualSigmasGiveTheUnweightedResult) {
  auto work = std::make_unique<RefineWork>();
  auto plain = std::make_unique<AveragedRefinement>();
  auto weighted = std::make_unique<AveragedRefinement>();
  auto d = silicon(14);
  TrapScope traps;
  averagerefine(*d, {}, *work, *plain);
  for (double sigma : {0.005, 0.0007, 0.02}) {
    SCOPED_TRACE(sigma);
    for (Reflection& r : d->reflections) r.auxiliary = sigma;
    averagerefine(*d, {}, *work, *weighted, Weighting{true, 0.0001});
    EXPECT_NEAR(weighted->average.cell.a, plain->average.cell.a, 1e-12 * 5.4309);
    EXPECT_NEAR(weighted->average.errors.a, plain->average.errors.a,
                1e-9 * plain->average.errors.a);
    for (int c = 0; c < average_count; ++c)
      EXPECT_NEAR(weighted->average.subsets[c].weight, plain->average.subsets[c].weight, 1e-9) << c;
  }
  // A floor above every sigma weights them alike again.
  for (std::size_t i = 0; i < d->reflections.size(); ++i)
    d->reflections[i].auxiliary = 0.0001 * (i + 1);
  averagerefine(*d, {}, *work, *weighted, Weighting{true, 0.005});
  EXPECT_NEAR(weighted->average.cell.a, plain->average.cell.a, 1e-12 * 5.4309);
}

// Heavier lines pull harder: the same lines with sigma growing tenfold across them weight the low
// angles, and the average moves.
TEST(AveragedRefinement, UnequalSigmasWeightTheLines) {
  auto work = std::make_unique<RefineWork>();
  auto plain = std::make_unique<AveragedRefinement>();
  auto weighted = std::make_unique<AveragedRefinement>();
  auto d = silicon(14);
  TrapScope traps;
  averagerefine(*d, {}, *work, *plain);
  for (std::size_t i = 0; i < d->reflections.size(); ++i)
    d->reflections[i].auxiliary = 0.002 * (1 + i);
  averagerefine(*d, {}, *work, *weighted, Weighting{true, 0.001});
  EXPECT_GT(std::fabs(weighted->average.cell.a - plain->average.cell.a), 1e-6);
}

// One line of fourteen moved by 0.1 degrees is dropped, and the rest refine as the data set
// without it would; the clean lines lose none.
TEST(RejectOutliers, DropsTheMovedLineOnly) {
  auto work = std::make_unique<RefineWork>();
  auto out = std::make_unique<AveragedRefinement>();
  auto alone = std::make_unique<AveragedRefinement>();
  auto kept = std::make_unique<DataSet>();
  std::vector<RejectedLine> rejected;
  auto d = silicon(14);
  TrapScope traps;
  rejectoutliers(*d, {}, *work, *out, *kept, rejected);
  EXPECT_TRUE(rejected.empty());
  EXPECT_EQ(kept->count(), 14);

  const double pi = std::acos(-1.0);
  Reflection& moved = d->reflections[5];
  moved.two_theta_obs += 0.1;
  moved.theta = moved.two_theta_obs * pi / 360;
  rejectoutliers(*d, {}, *work, *out, *kept, rejected);
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].index, 5);
  EXPECT_EQ(rejected[0].line.h, 4);
  EXPECT_EQ(rejected[0].line.two_theta_obs, moved.two_theta_obs);
  EXPECT_GT(std::fabs(rejected[0].rstudent), rejected[0].bound);
  EXPECT_GT(rejected[0].bound, 3.0);
  ASSERT_EQ(kept->count(), 13);

  auto without = std::make_unique<DataSet>(*d);
  without->reflections.erase(without->reflections.begin() + 5);
  averagerefine(*without, {}, *work, *alone);
  EXPECT_EQ(out->average.cell.a, alone->average.cell.a);
  EXPECT_EQ(out->average.errors.a, alone->average.errors.a);
}

// A hexagonal data set (radius 240 mm) of the lines given, each h, k, l and two-theta.
struct IndexedAngle {
  int h, k, l;
  double two_theta;
};
std::unique_ptr<DataSet> hexagonalset(double wavelength, const UnitCell& trial,
                                      std::initializer_list<IndexedAngle> lines) {
  auto d = std::make_unique<DataSet>();
  d->wavelength = wavelength;
  d->goniometer_radius = 240;
  d->system_code = 4;
  d->trial_cell = trial;
  const double pi = std::acos(-1.0);
  for (const IndexedAngle& x : lines) {
    Reflection r;
    r.h = x.h;
    r.k = x.k;
    r.l = x.l;
    r.two_theta_obs = x.two_theta;
    r.theta = x.two_theta * pi / 360;
    d->reflections.push_back(r);
  }
  return d;
}

// Past the lines that are all left out in turn: 40 cubic lines (silicon at 0.5 A, a wobble of at
// most 0.002 degrees and a zero shift of 0.03), one of them moved by 0.1 degrees. It stands out
// among the candidates and goes; nothing goes before it is moved.
TEST(RejectOutliers, FindsTheMovedLineAmongManyLines) {
  auto d = std::make_unique<DataSet>();
  d->wavelength = 0.5;
  d->goniometer_radius = 240;
  d->system_code = 7;
  d->trial_cell = {5.43, 5.43, 5.43, 90, 90, 90};
  const double pi = std::acos(-1.0);
  std::vector<int> taken;
  for (int h = 1; h < 20 && d->count() < 40; ++h)
    for (int k = 0; k <= h && d->count() < 40; ++k)
      for (int l = 0; l <= k && d->count() < 40; ++l) {
        const int q = h * h + k * k + l * l;
        if (std::find(taken.begin(), taken.end(), q) != taken.end()) continue;
        taken.push_back(q);
        Reflection r;
        r.h = h;
        r.k = k;
        r.l = l;
        const double theta = std::asin(d->wavelength * std::sqrt(double(q)) / (2 * 5.4309));
        r.two_theta_obs = 360 / pi * theta + 0.03 + 0.002 * std::sin(7.0 * d->count());
        r.theta = r.two_theta_obs * pi / 360;
        d->reflections.push_back(r);
      }
  ASSERT_EQ(d->count(), 40);
  ASSERT_GT(d->count(), max_candidates);
  auto work = std::make_unique<RefineWork>();
  auto out = std::make_unique<AveragedRefinement>();
  auto kept = std::make_unique<DataSet>();
  std::vector<RejectedLine> rejected;
  rejectoutliers(*d, {}, *work, *out, *kept, rejected);
  EXPECT_TRUE(rejected.empty());

  Reflection& moved = d->reflections[23];
  moved.two_theta_obs += 0.1;
  moved.theta = moved.two_theta_obs * pi / 360;
  rejectoutliers(*d, {}, *work, *out, *kept, rejected);
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].index, 23);
  EXPECT_EQ(kept->count(), 39);
}

// A simulated hexagonal set of nine lines with 0.27 mm of displacement whose last line, 3 2 13,
// was written at the angle of another reflection. Displacement and zero shift take up its error:
// in the top subset of all nine no line comes near the bound, and the cell is far from the one
// simulated (a = 6.114745, c = 16.791300 A). Left out, the line lets the rest fit with
// displacement alone, against which it stands far out: it goes, and the cell comes back to the
// simulated one. Its t in the fit of all nine lines with displacement alone, and the bound of 18
// tests (two subsets) on 5 degrees of freedom, by numpy and scipy: -14.865039, 5.471451.
TEST(RejectOutliers, FindsALineTheErrorTermsTakeUp) {
  auto d = hexagonalset(1.5405929, {6.111326, 6.103176, 16.796295, 90, 90, 120},
                        {{2, 1, 1, 45.48917},
                         {1, 0, 9, 51.79941},
                         {3, 0, 5, 58.96225},
                         {2, 2, 0, 60.40839},
                         {2, 2, 3, 62.86693},
                         {3, 0, 9, 73.75710},
                         {3, 1, 7, 75.80690},
                         {3, 2, 1, 78.85458},
                         {3, 2, 13, 120.77198}});
  auto work = std::make_unique<RefineWork>();
  auto out = std::make_unique<AveragedRefinement>();
  auto kept = std::make_unique<DataSet>();
  std::vector<RejectedLine> rejected;
  TrapScope traps;

  averagerefine(*d, {}, *work, *out);
  ASSERT_TRUE(out->average.ok);
  FitDiagnostics top;
  diagnose(*work, out->results[static_cast<std::size_t>(out->average.top)], top);
  EXPECT_LT(std::fabs(top.rstudent[8]), top.outlier_bound);
  EXPECT_GT(std::fabs(out->average.cell.a - 6.114745), 10 * out->average.errors.a);

  rejectoutliers(*d, {}, *work, *out, *kept, rejected);
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].index, 8);
  EXPECT_EQ(rejected[0].line.l, 13);
  EXPECT_NEAR(rejected[0].rstudent, -14.865039, 1e-5);
  EXPECT_NEAR(rejected[0].bound, 5.471451, 1e-5);
  ASSERT_EQ(kept->count(), 8);
  ASSERT_TRUE(out->average.ok);
  EXPECT_NEAR(out->average.cell.a, 6.114745, 3 * out->average.errors.a);
  EXPECT_NEAR(out->average.cell.c, 16.791300, 3 * out->average.errors.c);
}

// A simulated hexagonal set of ten clean lines, Mo K-alpha 1, no error term. Without 10 3 0
// displacement and the flat specimen fit the rest best, and against their fit of all ten it
// stands beyond the bound (numpy and scipy: t = -6.8608 on 5 degrees of freedom, bound 4.773 for
// 10 lines); the cell alone, the top subset, holds neither term, and by it no line comes near its
// bound (largest |t| 1.890 against 4.029). The line stays.
TEST(RejectOutliers, KeepsALineOnlyATermTheTopLacksWouldDrop) {
  auto d = hexagonalset(0.7093171, {5.965339, 5.953000, 7.555698, 90, 90, 120},
                        {{3, 0, 6, 40.85795},
                         {4, 3, 1, 49.74777},
                         {7, 1, 5, 69.42685},
                         {10, 3, 0, 108.22236},
                         {6, 6, 10, 117.44128},
                         {12, 1, 1, 119.15591},
                         {11, 1, 10, 134.18113},
                         {11, 4, 3, 138.51005},
                         {9, 0, 15, 139.18900},
                         {12, 1, 9, 147.11756}});
  auto work = std::make_unique<RefineWork>();
  auto out = std::make_unique<AveragedRefinement>();
  auto kept = std::make_unique<DataSet>();
  auto result = std::make_unique<RefinementResult>();
  std::vector<RejectedLine> rejected;
  TrapScope traps;

  RefineMemory memory;
  Selection chosen;
  refine(*d, {}, averageselection(2 | 8), memory, *work, chosen, *result);
  ASSERT_EQ(result->status, RefineStatus::ok);
  FitDiagnostics both;
  diagnose(*work, *result, both);
  EXPECT_NEAR(both.rstudent[3], -6.8608, 1e-3);
  EXPECT_NEAR(both.outlier_bound, 4.7733, 1e-3);

  rejectoutliers(*d, {}, *work, *out, *kept, rejected);
  EXPECT_TRUE(rejected.empty());
  EXPECT_EQ(kept->count(), 10);
  EXPECT_EQ(out->average.top, 0);
}

}  // namespace
}  // namespace cellrefine
