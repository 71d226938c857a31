#include "cellrefine/refine.h"

#include <fenv.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "cellrefine/cell_check.h"
#include "cellrefine/corrections.h"
#include "cellrefine/ftest.h"
#include "fp_traps.h"

namespace cellrefine {
namespace {

const double PI = std::acos(-1.0);
constexpr double lambda = 1.5405929;
constexpr double radius = 240;
const double L_deg = lambda * lambda / 4 * 360 / PI;  // theta shift L e in degrees of 2theta

double rad(double deg) { return deg * PI / 180; }

using Mat3 = std::array<std::array<double, 3>, 3>;

Mat3 inverse(const Mat3& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      r[i][j] = (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / det;
    }
  return r;
}

// Separate calculation of Q: the inverse of the direct metric tensor.
Mat3 reciprocalmetric(const UnitCell& u) {
  const double ca = std::cos(rad(u.alpha)), cb = std::cos(rad(u.beta)), cg = std::cos(rad(u.gamma));
  const Mat3 g{{{u.a * u.a, u.a * u.b * cg, u.a * u.c * cb},
                {u.a * u.b * cg, u.b * u.b, u.b * u.c * ca},
                {u.a * u.c * cb, u.b * u.c * ca, u.c * u.c}}};
  return inverse(g);
}

double qof(const Mat3& gs, int h, int k, int l) {
  const double v[3] = {double(h), double(k), double(l)};
  double q = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) q += v[i] * gs[i][j] * v[j];
  return q;
}

// The coefficients A..F of a reciprocal metric, and the cell (angles in degrees) and volume back.
std::array<double, 6> coefficients(const Mat3& gs) {
  return {gs[0][0], gs[1][1], gs[2][2], 2 * gs[1][2], 2 * gs[0][2], 2 * gs[0][1]};
}
std::array<double, 7> cellof(const std::array<double, 6>& q) {
  const Mat3 gs{
      {{q[0], q[5] / 2, q[4] / 2}, {q[5] / 2, q[1], q[3] / 2}, {q[4] / 2, q[3] / 2, q[2]}}};
  const Mat3 g = inverse(gs);
  const double a = std::sqrt(g[0][0]), b = std::sqrt(g[1][1]), c = std::sqrt(g[2][2]);
  const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) -
                     g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                     g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
  return {a,
          b,
          c,
          std::acos(g[1][2] / (b * c)) * 180 / PI,
          std::acos(g[0][2] / (a * c)) * 180 / PI,
          std::acos(g[0][1] / (a * b)) * 180 / PI,
          std::sqrt(det)};
}

struct Errors {
  double zero = 0;  // degrees 2theta, to be added to the observed angle
  double ssd = 0;   // mm
  double mu = 0;    // 1/mm, thick specimen
  double slit = 0;  // degrees
};

// theta_true = theta_obs + delta(theta_obs), the shifts computed from the observed angle as a
// known correction adds them.
double observed(double theta_true, const Errors& e) {
  double t = theta_true;
  for (int it = 0; it < 60; ++it) {
    double delta = PI * e.zero / 360 + std::cos(t) * e.ssd / radius +
                   std::pow(e.slit * PI / 180, 2) / 12 / std::tan(t);
    if (e.mu > 0) delta += std::sin(2 * t) / (4 * radius * e.mu);
    t = theta_true - delta;
  }
  return t;
}

struct Truth {
  std::int32_t system;
  UnitCell cell;
  int lines;
};

const Truth truths[] = {
    {1, {7.1, 8.3, 9.2, 101.3, 95.7, 84.2}, 40},   {2, {6.4, 7.9, 9.8, 90, 104.6, 90}, 30},
    {3, {5.1, 6.2, 7.3, 90, 90, 90}, 25},          {4, {4.76, 4.76, 12.99, 90, 90, 120}, 25},
    {5, {5.13, 5.13, 5.13, 55.3, 55.3, 55.3}, 20}, {6, {4.18, 4.18, 2.67, 90, 90, 90}, 18},
    {7, {5.64, 5.64, 5.64, 90, 90, 90}, 18},
};

// A trial cell off the true one in the parameters the system leaves free.
UnitCell perturbed(std::int32_t system, UnitCell c, std::mt19937& gen) {
  auto u = [&gen] { return static_cast<double>(gen()) / 4294967296.0 - 0.5; };
  const double fa = 1 + 0.004 * u(), fb = 1 + 0.004 * u(), fc = 1 + 0.004 * u();
  const double da = 0.4 * u(), db = 0.4 * u(), dg = 0.4 * u();
  switch (system) {
    case 1:
      return {c.a * fa, c.b * fb, c.c * fc, c.alpha + da, c.beta + db, c.gamma + dg};
    case 2:
      return {c.a * fa, c.b * fb, c.c * fc, 90, c.beta + db, 90};
    case 3:
      return {c.a * fa, c.b * fb, c.c * fc, 90, 90, 90};
    case 4:
      return {c.a * fa, c.a * fa, c.c * fc, 90, 90, 120};
    case 5:
      return {c.a * fa, c.a * fa, c.a * fa, c.alpha + da, c.alpha + da, c.alpha + da};
    case 6:
      return {c.a * fa, c.a * fa, c.c * fc, 90, 90, 90};
    default:
      return {c.a * fa, c.a * fa, c.a * fa, 90, 90, 90};
  }
}

struct Candidate {
  int h, k, l;
  double q;
};

// Seeded noise with nothing along any column of the equations at the true angles (the six index
// products over sin 2theta, a constant, cos, sin 2theta, cot): no term can take any of it up, so
// only the errors put in can pass the F-test. Fewer than 11 lines keep the raw noise.
void orthogonalize(const std::vector<Candidate>& lines, std::vector<double>& noise) {
  const std::size_t n = lines.size();
  if (n <= 10) return;
  std::vector<std::vector<long double>> basis;
  for (int j = 0; j < 10; ++j) {
    std::vector<long double> col(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Candidate& c = lines[i];
      const double t = std::asin(lambda * std::sqrt(c.q) / 2);
      const double p[6] = {double(c.h * c.h), double(c.k * c.k), double(c.l * c.l),
                           double(c.k * c.l), double(c.h * c.l), double(c.h * c.k)};
      const double f[4] = {1, std::cos(t), std::sin(2 * t), 1 / std::tan(t)};
      col[i] = j < 6 ? p[j] / std::sin(2 * t) : f[j - 6];
    }
    long double norm0 = 0;
    for (long double v : col) norm0 += v * v;
    for (int pass = 0; pass < 2; ++pass)
      for (const auto& q : basis) {
        long double dot = 0;
        for (std::size_t i = 0; i < n; ++i) dot += q[i] * col[i];
        for (std::size_t i = 0; i < n; ++i) col[i] -= dot * q[i];
      }
    long double norm = 0;
    for (long double v : col) norm += v * v;
    if (norm < 1e-20L * norm0) continue;  // dependent on the columns before it
    for (long double& v : col) v /= std::sqrt(norm);
    basis.push_back(col);
  }
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& q : basis) {
      long double dot = 0;
      for (std::size_t i = 0; i < n; ++i) dot += q[i] * noise[i];
      for (std::size_t i = 0; i < n; ++i) noise[i] -= static_cast<double>(dot * q[i]);
    }
}

// A seeded powder pattern of the true cell: distinct lines between 12 and 150 degrees, a random
// choice of them in order of angle, the systematic errors, and a noise of about the given size
// (degrees 2theta).
std::unique_ptr<DataSet> synthesize(const Truth& t, const Errors& e, unsigned seed,
                                    double noise = 0) {
  std::mt19937 gen(seed);
  const Mat3 gs = reciprocalmetric(t.cell);
  std::vector<Candidate> all;
  for (int h = -6; h <= 6; ++h)
    for (int k = -6; k <= 6; ++k)
      for (int l = -6; l <= 6; ++l) {
        const int first = h != 0 ? h : k != 0 ? k : l;
        if (first <= 0) continue;  // hkl and -h-k-l are one line
        const double q = qof(gs, h, k, l);
        const double s = lambda * std::sqrt(q) / 2;
        if (s < std::sin(rad(6)) || s > std::sin(rad(75))) continue;
        all.push_back({h, k, l, q});
      }
  std::sort(all.begin(), all.end(),
            [](const Candidate& x, const Candidate& y) { return x.q < y.q; });
  std::vector<Candidate> lines;
  for (const Candidate& c : all)
    if (lines.empty() || c.q > lines.back().q * (1 + 1e-7)) lines.push_back(c);
  const std::size_t n = std::min<std::size_t>(lines.size(), static_cast<std::size_t>(t.lines));
  for (std::size_t i = 0; i < n; ++i) std::swap(lines[i], lines[i + gen() % (lines.size() - i)]);
  lines.resize(n);
  std::sort(lines.begin(), lines.end(),
            [](const Candidate& x, const Candidate& y) { return x.q < y.q; });

  auto d = std::make_unique<DataSet>();
  d->wavelength = lambda;
  d->goniometer_radius = radius;
  d->system_code = t.system;
  d->trial_cell = perturbed(t.system, t.cell, gen);
  std::vector<double> wobble(n);
  for (double& w : wobble) w = noise * 2 * (static_cast<double>(gen()) / 4294967296.0 - 0.5);
  orthogonalize(lines, wobble);
  d->reflections.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Candidate& c = lines[i];
    const double two_theta =
        observed(std::asin(lambda * std::sqrt(c.q) / 2), e) * 360 / PI + wobble[i];
    Reflection& r = d->reflections[i];
    r.h = c.h;
    r.k = c.k;
    r.l = c.l;
    r.two_theta_obs = two_theta;
    r.theta = two_theta * PI / 360;
  }
  return d;
}

struct Outcome {
  std::unique_ptr<RefinementResult> result = std::make_unique<RefinementResult>();
  std::unique_ptr<RefineWork> work = std::make_unique<RefineWork>();
  Selection chosen;
  ErrorTermSelection selection;  // asked for, then the one refined
  RefineMemory memory;

  void run(const DataSet& d, const CorrectionSettings& c = {}) {
    refine(d, c, selection, memory, *work, chosen, *result);
    selection = result->selection;
  }
};

Outcome refineset(const DataSet& d, ErrorTermSelection selection,
                  const CorrectionSettings& c = {}) {
  Outcome r;
  r.selection = selection;
  r.run(d, c);
  return r;
}

// The same with the program's floating-point traps on, as in a run.
Outcome refinetrapped(const DataSet& d, ErrorTermSelection selection) {
  TrapScope traps;
  return refineset(d, selection);
}

const ErrorTermSelection user{false, false, false, false, RefinementMode::user_defined};
const ErrorTermSelection automatic{false, false, false, false, RefinementMode::automatic};

TEST(Refine, ErrorFreeDataGiveTheCellBack) {
  for (const Truth& t : truths) {
    SCOPED_TRACE(t.system);
    const auto d = synthesize(t, {}, 100u + static_cast<unsigned>(t.system));
    const Outcome r = refineset(*d, user);
    const RefinementResult& res = *r.result;
    ASSERT_EQ(res.status, RefineStatus::ok);
    EXPECT_FALSE(res.unstable);
    EXPECT_EQ(res.params, cellterms(t.system));
    EXPECT_EQ(res.freedom, d->count() - cellterms(t.system));
    expectcell(res.cell, t.cell, 1e-8, 1e-6);
  }
}

// Lines of the true cell at exactly their angles, for the indices given; the trial cell is the
// true one stretched by 0.2 % in every length.
std::unique_ptr<DataSet> linesof(std::int32_t system, const UnitCell& truth,
                                 const std::vector<std::array<int, 3>>& indices) {
  auto d = std::make_unique<DataSet>();
  d->wavelength = lambda;
  d->goniometer_radius = radius;
  d->system_code = system;
  d->trial_cell = truth;
  d->trial_cell.a *= 1.002;
  d->trial_cell.b *= 1.002;
  d->trial_cell.c *= 1.002;
  const Mat3 gs = reciprocalmetric(truth);
  for (const auto& [h, k, l] : indices) {
    Reflection r;
    r.h = h;
    r.k = k;
    r.l = l;
    r.theta = std::asin(lambda * std::sqrt(qof(gs, h, k, l)) / 2);
    r.two_theta_obs = r.theta * 360 / PI;
    d->reflections.push_back(r);
  }
  return d;
}

// What the lines cannot fix is marked, and only that. hk0 lines leave C, so c and the volume,
// free, and nothing else; hhl lines see A + B alone, so a, b and the volume are free and c is
// fixed (its gradient is orthogonal to the computed null direction (1, -1, 0) / sqrt 2 only to
// rounding: the tolerance at work); one line repeated leaves every direction but one free, so
// the cell and both terms are undetermined. Full sets of every system mark nothing.
TEST(Refine, WhatTheLinesCannotFixIsUndetermined) {
  const UnitCell ortho{5.1, 6.2, 7.3, 90, 90, 90};
  const UnitCell cubic{5.64, 5.64, 5.64, 90, 90, 90};
  std::vector<std::array<int, 3>> copies(12, {1, 1, 1});
  struct Case {
    const char* what;
    std::unique_ptr<DataSet> data;
    ErrorTermSelection terms;
    CellUndetermined cell;
    TermsUndetermined expected_terms;
  };
  Case cases[] = {
      {"hk0 lines only",
       linesof(3, ortho,
               {{1, 0, 0},
                {0, 1, 0},
                {1, 1, 0},
                {2, 0, 0},
                {0, 2, 0},
                {2, 1, 0},
                {1, 2, 0},
                {2, 2, 0},
                {3, 1, 0}}),
       user,
       {false, false, true, false, false, false, true},
       {}},
      {"hhl lines only",
       linesof(3, ortho,
               {{1, 1, 0},
                {1, 1, 1},
                {1, 1, 2},
                {2, 2, 0},
                {2, 2, 1},
                {0, 0, 2},
                {1, 1, 3},
                {2, 2, 2},
                {0, 0, 4}}),
       user,
       {true, true, false, false, false, false, true},
       {}},
      {"one line twelve times, zero shift and displacement",
       linesof(7, cubic, copies),
       {true, true, false, false, RefinementMode::user_defined},
       {true, true, true, false, false, false, true},
       {true, true, false, false}},
      {"orthorhombic, every kind of line, all four terms",
       linesof(3, ortho,
               {{1, 0, 0},
                {0, 1, 0},
                {0, 0, 1},
                {1, 1, 0},
                {1, 0, 1},
                {0, 1, 1},
                {1, 1, 1},
                {2, 0, 0},
                {0, 2, 0},
                {0, 0, 2},
                {2, 1, 1},
                {1, 2, 1},
                {1, 1, 2},
                {2, 2, 0},
                {3, 1, 0},
                {1, 3, 1}}),
       {true, true, true, true, RefinementMode::user_defined},
       {},
       {}},
  };
  auto cellflags = [](const CellUndetermined& u) {
    return std::array<bool, 7>{u.a, u.b, u.c, u.alpha, u.beta, u.gamma, u.volume};
  };
  auto termflags = [](const TermsUndetermined& u) {
    return std::array<bool, 4>{u.zero_shift, u.displacement, u.transparency, u.flat_specimen};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome r = refineset(*c.data, c.terms);
    const RefinementResult& res = *r.result;
    ASSERT_EQ(res.status, RefineStatus::ok);
    EXPECT_EQ(cellflags(res.cell_undetermined), cellflags(c.cell));
    EXPECT_EQ(termflags(res.terms_undetermined), termflags(c.expected_terms));
    const bool any = cellflags(c.cell) != std::array<bool, 7>{} ||
                     termflags(c.expected_terms) != std::array<bool, 4>{};
    EXPECT_EQ(res.undetermined(), any);
  }
  for (const Truth& t : truths) {
    SCOPED_TRACE(t.system);
    const auto d =
        synthesize(t, {0.04, 0.15, 0, 0}, 150u + static_cast<unsigned>(t.system), 0.0005);
    const Outcome r = refineset(*d, {true, true, false, false, RefinementMode::user_defined});
    ASSERT_EQ(r.result->status, RefineStatus::ok);
    EXPECT_FALSE(r.result->undetermined());
  }
}

struct TermCase {
  const char* what;
  Errors errors;
  ErrorTermSelection only;
};
const TermCase term_cases[] = {
    {"zero shift", {0.04, 0, 0, 0}, {true, false, false, false}},
    {"displacement", {0, 0.15, 0, 0}, {false, true, false, false}},
    {"transparency", {0, 0, 3, 0}, {false, false, true, false}},
};

void expectrecovered(const TermCase& c, const ErrorTermValues& v, double rel) {
  if (c.only.zero_shift) {
    EXPECT_NEAR(v.A, c.errors.zero, rel * c.errors.zero);
  }
  if (c.only.displacement) {
    EXPECT_NEAR(v.ssd, c.errors.ssd, rel * c.errors.ssd);
  }
  if (c.only.transparency) {
    EXPECT_NEAR(v.mu, c.errors.mu, rel * c.errors.mu);
  }
  if (c.only.flat_specimen) {
    EXPECT_NEAR(v.divergence, c.errors.slit, rel * c.errors.slit);
  }
}

TEST(Refine, UserDefinedTermRecoversTheError) {
  std::vector<TermCase> cases(std::begin(term_cases), std::end(term_cases));
  cases.push_back({"flat specimen", {0, 0, 0, 1.0}, {false, false, false, true}});
  for (const Truth& t : truths)
    for (const TermCase& c : cases) {
      SCOPED_TRACE(t.system);
      SCOPED_TRACE(c.what);
      const auto d = synthesize(t, c.errors, 200u + static_cast<unsigned>(t.system));
      ErrorTermSelection sel = c.only;
      sel.mode = RefinementMode::user_defined;
      const Outcome r = refineset(*d, sel);
      const RefinementResult& res = *r.result;
      ASSERT_EQ(res.status, RefineStatus::ok);
      EXPECT_EQ(res.params, cellterms(t.system) + 1);
      expectrecovered(c, res.terms, 0.01);
      expectcell(res.cell, t.cell, 1e-4, 1e-3);
      // The final fit carries the observed scatter: chi-square per degree of freedom is 1.
      EXPECT_NEAR(res.fit.chisq / res.freedom, 1, 1e-9);
    }
}

TEST(Refine, AutomaticModeSelectsTheTerm) {
  for (const Truth& t : truths)
    for (const TermCase& c : term_cases) {
      SCOPED_TRACE(t.system);
      SCOPED_TRACE(c.what);
      const auto d = synthesize(t, c.errors, 300u + static_cast<unsigned>(t.system), 0.0005);
      const Outcome r = refineset(*d, automatic);
      const RefinementResult& res = *r.result;
      ASSERT_EQ(res.status, RefineStatus::ok);
      EXPECT_FALSE(res.unstable);
      EXPECT_EQ(r.selection.zero_shift, c.only.zero_shift);
      EXPECT_EQ(r.selection.displacement, c.only.displacement);
      EXPECT_EQ(r.selection.transparency, c.only.transparency);
      EXPECT_FALSE(r.selection.flat_specimen);
      EXPECT_EQ(res.freedom, d->count() - cellterms(t.system) - 1);
      expectrecovered(c, res.terms, 0.05);
    }
}

TEST(Refine, AgreesWithTheNormalEquations) {
  // Separate calculation: the unscaled equations (Q_obs - Q_trial)/sin 2theta = sum of
  // r_j/sin 2theta dA_j + e f(theta), solved by normal equations in long double; the covariance
  // s^2 (X^T X)^-1 with s^2 = RSS/nu; the cell errors by differences of the test's own
  // cell-from-coefficients, propagated with that covariance.
  struct Case {
    const char* what;
    const Truth& truth;
    Errors errors;
    ErrorTermSelection sel;
    int fn;  // 0 constant, 1 cos theta, 2 sin 2theta, -1 none
  };
  const Case cases[] = {
      {"triclinic, zero shift", truths[0], {0.03, 0, 0, 0}, {true, false, false, false}, 0},
      {"triclinic, transparency", truths[0], {0, 0, 4, 0}, {false, false, true, false}, 2},
      {"monoclinic, displacement", truths[1], {0, 0.1, 0, 0}, {false, true, false, false}, 1},
      {"hexagonal, no term", truths[3], {0, 0, 0, 0}, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto d = synthesize(c.truth, c.errors, 400, 0.002);
    ErrorTermSelection sel = c.sel;
    sel.mode = RefinementMode::user_defined;
    const Outcome r = refineset(*d, sel);
    const RefinementResult& res = *r.result;
    ASSERT_EQ(res.status, RefineStatus::ok);

    // The cell columns of each system as combinations of the six index products.
    const std::int32_t sys = c.truth.system;
    const int n = cellterms(sys);
    const int m = n + (c.fn >= 0 ? 1 : 0);
    auto cellrow = [sys](int h, int k, int l, double* row) {
      const double p[6] = {double(h * h), double(k * k), double(l * l),
                           double(k * l), double(h * l), double(h * k)};
      switch (sys) {
        case 1:
          for (int j = 0; j < 6; ++j) row[j] = p[j];
          break;
        case 2:
          row[0] = p[0];
          row[1] = p[1];
          row[2] = p[2];
          row[3] = p[4];
          break;
        case 4:
          row[0] = p[0] + p[1] + p[5];
          row[1] = p[2];
          break;
        default:
          break;
      }
    };
    const std::array<double, 6> trial = coefficients(reciprocalmetric(d->trial_cell));
    std::vector<std::array<long double, 8>> X;
    std::vector<long double> y;
    for (int i = 0; i < d->count(); ++i) {
      const Reflection& rf = d->reflections[static_cast<std::size_t>(i)];
      const double s2 = std::sin(2 * rf.theta);
      const double q_obs = std::pow(2 * std::sin(rf.theta) / lambda, 2);
      const double p[6] = {double(rf.h * rf.h), double(rf.k * rf.k), double(rf.l * rf.l),
                           double(rf.k * rf.l), double(rf.h * rf.l), double(rf.h * rf.k)};
      double q_trial = 0;
      for (int j = 0; j < 6; ++j) q_trial += trial[static_cast<std::size_t>(j)] * p[j];
      double row[7] = {};
      cellrow(rf.h, rf.k, rf.l, row);
      std::array<long double, 8> x{};
      for (int j = 0; j < n; ++j) x[static_cast<std::size_t>(j)] = row[j] / s2;
      if (c.fn == 0) x[static_cast<std::size_t>(n)] = 1;
      if (c.fn == 1) x[static_cast<std::size_t>(n)] = std::cos(rf.theta);
      if (c.fn == 2) x[static_cast<std::size_t>(n)] = s2;
      X.push_back(x);
      y.push_back((q_obs - q_trial) / s2);
    }
    // Normal equations N p = b, solved by Gauss-Jordan; the inverse of N alongside.
    long double N[8][16] = {};
    long double b[8] = {};
    for (std::size_t i = 0; i < X.size(); ++i)
      for (int j = 0; j < m; ++j) {
        b[j] += X[i][static_cast<std::size_t>(j)] * y[i];
        for (int l = 0; l < m; ++l)
          N[j][l] += X[i][static_cast<std::size_t>(j)] * X[i][static_cast<std::size_t>(l)];
      }
    for (int j = 0; j < m; ++j) N[j][m + j] = 1;
    for (int col = 0; col < m; ++col) {
      int piv = col;
      for (int i = col + 1; i < m; ++i)
        if (std::fabs(N[i][col]) > std::fabs(N[piv][col])) piv = i;
      std::swap(N[col], N[piv]);
      std::swap(b[col], b[piv]);
      const long double dv = N[col][col];
      for (int l = 0; l < 2 * m; ++l) N[col][l] /= dv;
      b[col] /= dv;
      for (int i = 0; i < m; ++i) {
        if (i == col) continue;
        const long double f = N[i][col];
        for (int l = 0; l < 2 * m; ++l) N[i][l] -= f * N[col][l];
        b[i] -= f * b[col];
      }
    }
    long double rss = 0;
    for (std::size_t i = 0; i < X.size(); ++i) {
      long double fitv = 0;
      for (int j = 0; j < m; ++j) fitv += X[i][static_cast<std::size_t>(j)] * b[j];
      rss += (y[i] - fitv) * (y[i] - fitv);
    }
    const long double s2hat = rss / static_cast<long double>(d->count() - m);
    auto cov = [&](int j, int l) { return static_cast<double>(s2hat * N[j][m + l]); };

    ASSERT_EQ(res.params, m);
    for (int j = 0; j < n; ++j) {
      SCOPED_TRACE(j);
      const auto u = static_cast<std::size_t>(j);
      EXPECT_NEAR(res.shifts[u], static_cast<double>(b[j]), 1e-9 * std::fabs(trial[0]));
      EXPECT_NEAR(res.p_sd[u] * res.fit_scale, std::sqrt(cov(j, j)), 1e-6 * std::sqrt(cov(j, j)));
    }
    if (c.fn >= 0) {
      const double e = static_cast<double>(b[n]);
      const double sd = std::sqrt(cov(n, n));
      const double value[3] = {res.terms.A, res.terms.B, res.terms.C};
      const double sdv[3] = {res.terms.sd_A, res.terms.sd_B, res.terms.sd_C};
      EXPECT_NEAR(value[c.fn], -e * L_deg, 1e-7 * std::fabs(e * L_deg));
      EXPECT_NEAR(sdv[c.fn], sd * L_deg, 1e-6 * sd * L_deg);
    }

    // Cell errors: the refined coefficients in the six of A..F that each cell term moves.
    std::array<double, 6> refined = trial;
    auto moves = [sys](int j) -> std::vector<int> {
      if (sys == 1) return {j};
      if (sys == 2) return {std::array<int, 4>{0, 1, 2, 4}[static_cast<std::size_t>(j)]};
      return j == 0 ? std::vector<int>{0, 1, 5} : std::vector<int>{2};  // hexagonal
    };
    if (sys == 4) refined[5] = refined[0];  // the trial F is not used: F = A
    for (int j = 0; j < n; ++j)
      for (int u : moves(j)) refined[static_cast<std::size_t>(u)] += static_cast<double>(b[j]);
    const std::array<double, 7> want_cell = cellof(refined);
    EXPECT_NEAR(res.cell.a, want_cell[0], 1e-9);
    EXPECT_NEAR(res.cell.c, want_cell[2], 1e-9);
    EXPECT_NEAR(res.cell.beta, want_cell[4], 1e-7);
    EXPECT_NEAR(res.volume, want_cell[6], 1e-7);
    std::array<std::array<double, 7>, 6> jac{};
    for (int j = 0; j < n; ++j) {
      const double h = 1e-6 * refined[0];
      std::array<double, 6> up = refined, down = refined;
      for (int u : moves(j)) {
        up[static_cast<std::size_t>(u)] += h;
        down[static_cast<std::size_t>(u)] -= h;
      }
      const auto fu = cellof(up), fd = cellof(down);
      for (std::size_t k = 0; k < 7; ++k)
        jac[static_cast<std::size_t>(j)][k] = (fu[k] - fd[k]) / (2 * h);
    }
    const double got[7] = {res.cell_errors.a,     res.cell_errors.b,    res.cell_errors.c,
                           res.cell_errors.alpha, res.cell_errors.beta, res.cell_errors.gamma,
                           res.cell_errors.volume};
    for (std::size_t k = 0; k < 7; ++k) {
      SCOPED_TRACE(k);
      double v = 0;
      for (int j = 0; j < n; ++j)
        for (int l = 0; l < n; ++l)
          v +=
              jac[static_cast<std::size_t>(j)][k] * cov(j, l) * jac[static_cast<std::size_t>(l)][k];
      const double want = std::sqrt(v);
      if (want < 1e-12)
        EXPECT_EQ(got[k], 0.0);
      else
        EXPECT_NEAR(got[k], want, 1e-5 * want);
    }
  }
}

TEST(Refine, UserDefinedAllFourTermsUseTheirOwnChiSquare) {
  const Truth& t = truths[2];  // orthorhombic
  const Errors errors{0.03, 0.1, 5, 0.8};
  const auto d = synthesize({t.system, t.cell, 40}, errors, 500);
  const Outcome r = refineset(*d, {true, true, true, true, RefinementMode::user_defined});
  const RefinementResult& res = *r.result;
  ASSERT_EQ(res.status, RefineStatus::ok);
  EXPECT_TRUE(r.selection.flat_specimen);
  EXPECT_EQ(res.params, 7);
  EXPECT_EQ(res.freedom, 40 - 7);
  // The goodness of fit came from this selection's first fit, so the final chi-square is nu.
  EXPECT_NEAR(res.fit.chisq / res.freedom, 1, 1e-9);
  EXPECT_NEAR(res.terms.A, errors.zero, 0.01 * errors.zero);
  EXPECT_NEAR(res.terms.ssd, errors.ssd, 0.01 * errors.ssd);
  EXPECT_NEAR(res.terms.mu, errors.mu, 0.01 * errors.mu);
  EXPECT_NEAR(res.terms.divergence, errors.slit, 0.01 * errors.slit);
}

TEST(Refine, KnownCorrectionsAreReportedWithTheCellAlone) {
  // The pattern is made from the true cell with the errors that the typed corrections undo (a
  // thick specimen: mu t = 5), each angle found by iterating theta_true = theta_obs +
  // delta(theta_obs) to convergence in observed(): corrected as a run corrects them, the lines
  // give the true cell back.
  const CorrectionSettings typed{true, 0.02, 0.05, 10, 0.5, 0.25};
  const auto d = synthesize(
      truths[6], {typed.zero_shift, typed.displacement, typed.absorption, typed.divergence_slit},
      600);
  observedthetas(*d, typed);
  const Outcome r = refineset(*d, user, typed);
  ASSERT_EQ(r.result->status, RefineStatus::ok);
  EXPECT_EQ(r.result->params, 1);
  expectcell(r.result->cell, truths[6].cell, 1e-8, 1e-6);
  EXPECT_EQ(r.result->terms.A, 0.02);
  EXPECT_EQ(r.result->terms.ssd, 0.05);
  EXPECT_EQ(r.result->terms.mu, 10);
}

TEST(SelectTerms, FTestFromThreeTermsDown) {
  RefineMemory memory;
  memory.best_selection = {
      {{false, false, false}, {false, true, false}, {true, false, true}, {true, true, true}}};
  struct Case {
    const char* what;
    std::array<double, 5> best;
    int freedom;  // N - n
    bool stable;
    int chosen;  // which best selection the flags become
    int steps;   // k = 3, 2, 1 as far as the selection goes
  };
  const Case cases[] = {
      // nu_3 = 0 gives -1; k = 2: F = 49 with nu = 1, P = (2/pi) atan 7 = 0.9097
      {"N - n = 3 moves on to two terms", {100, 50, 1, 0.5, 0}, 3, true, 2, 2},
      {"delta 0 at k = 3 refines nothing", {100, 1, 0.5, 0.5, 0}, 20, false, 0, 1},
      // k = 3: F = 0.1 * 17/1.1 = 1.5 is not significant; then delta < 0 at k = 2
      {"delta < 0 at k = 2", {100, 1, 1.2, 1.1, 0}, 20, false, 0, 2},
      {"third term significant", {100, 10, 5, 1, 0}, 20, true, 3, 1},
      // F = 0.94, 0.95 and 1.9 with 17, 18, 19 degrees of freedom: all below the 90 % points
      {"none significant", {1.1, 1.0, 0.95, 0.9, 0}, 20, true, 0, 3},
      // the 90 % point of F(1, 10) is 3.285: F = 3.29 is significant
      {"F just past the 0.9 level", {1.329, 1, 0.9999, 0.9998, 0}, 11, true, 1, 3},
      // the 90 % point of F(1, 5) is 4.0604: F = 4.06 is not
      {"F just short of the 0.9 level", {1.812, 1, 0.9999, 0.9998, 0}, 6, true, 0, 3},
      {"chi-square 0: infinite F is significant", {10, 5, 1, 0, 0}, 20, true, 3, 1},
      {"F beyond single precision", {10, 5, 1, 1e-300, 0}, 20, true, 3, 1},
      // k = 2: F = 4 with nu = 1, P = (2/pi) atan 2 = 0.705; k = 1: F = 2 with nu = 2, P = 0.707
      {"chi-square 0 but no degrees of freedom", {10, 5, 1, 0, 0}, 3, true, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorTermSelection sel{true, true, true, false, RefinementMode::automatic};
    bool stable = false;
    std::array<FTestStep, 3> steps;
    int count = 0;
    {
      TrapScope traps;
      stable = selectterms(c.best, memory, c.freedom, sel, steps, count);
    }
    EXPECT_EQ(stable, c.stable);
    ASSERT_EQ(count, c.steps);
    for (int i = 0; i < count; ++i) {
      const FTestStep& step = steps[static_cast<std::size_t>(i)];
      SCOPED_TRACE(step.k);
      EXPECT_EQ(step.k, 3 - i);
      EXPECT_EQ(step.nu, c.freedom - step.k);
      EXPECT_EQ(step.chisq_with, c.best[static_cast<std::size_t>(step.k)]);
      EXPECT_EQ(step.chisq_without, c.best[static_cast<std::size_t>(step.k - 1)]);
      EXPECT_EQ(step.with, memory.best_selection[static_cast<std::size_t>(step.k)]);
      // Only the last step may stop the selection: by keeping its terms or by no improvement.
      const bool last = i == count - 1;
      EXPECT_EQ(step.kept, last && c.stable && c.chosen == step.k);
      EXPECT_EQ(step.improved, !last || c.stable);
      if (step.nu < 1 && step.improved) {
        EXPECT_EQ(step.probability, -1.0f);
      }
    }
    const auto& want = memory.best_selection[static_cast<std::size_t>(c.chosen)];
    EXPECT_EQ(sel.zero_shift, want[0]);
    EXPECT_EQ(sel.displacement, want[1]);
    EXPECT_EQ(sel.transparency, want[2]);
  }
}

TEST(SelectTerms, ProbabilityOfExactlyPointNineIsNotSignificant) {
  // Near the 90 % point of F(1, 10) single-precision steps of F move P by less than its own
  // resolution, so some F gives P = 0.9f exactly; with nu = 10 and chi-square 1 it is Delta = F/10.
  float f = 3.28f;
  while (fprob(1, 10, f) < 0.9f) f = std::nextafter(f, 4.0f);
  ASSERT_EQ(fprob(1, 10, f), 0.9f) << "no F with P = 0.9f exactly";
  RefineMemory memory;
  memory.best_selection[1] = {true, false, false};
  const double delta = static_cast<double>(f) / 10;
  ASSERT_EQ(static_cast<float>(delta * 10 / 1.0), f);
  // Two and three terms improve nothing worth a test: F about 1e-3.
  const std::array<double, 5> best{1 + delta, 1, 0.9999, 0.9998, 0};
  ErrorTermSelection sel;
  std::array<FTestStep, 3> steps;
  int count = 0;
  EXPECT_TRUE(selectterms(best, memory, 11, sel, steps, count));
  EXPECT_FALSE(sel.zero_shift);  // best selection [0]: nothing
  // One step of F further is significant.
  const float g = std::nextafter(f, 4.0f);
  const std::array<double, 5> above{1 + static_cast<double>(g) / 10, 1, 0.9999, 0.9998, 0};
  ASSERT_GT(fprob(1, 10, g), 0.9f) << "the next F after " << f << " still gives P = 0.9f";
  EXPECT_TRUE(selectterms(above, memory, 11, sel, steps, count));
  EXPECT_TRUE(sel.zero_shift);
}

// The level is the one the probability must exceed: P(F(1, 10) <= 3.29) is about 0.9, so a term
// the default drops at F = 3 (P = 0.886) stays at a level of 0.85 and goes at 0.95 even at F = 4
// (P = 0.927).
TEST(SelectTerms, LevelIsAParameter) {
  RefineMemory memory;
  memory.best_selection[1] = {false, true, false};
  struct Case {
    double f;
    float level;
    bool kept;
  };
  const Case cases[] = {{3.0, default_level, false},
                        {3.0, 0.85f, true},
                        {4.0, default_level, true},
                        {4.0, 0.95f, false},
                        {4.0, 0.92f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "F = " << c.f << ", level " << c.level);
    const std::array<double, 5> best{1 + c.f / 10, 1, 0.9999, 0.9998, 0};
    ErrorTermSelection sel;
    std::array<FTestStep, 3> steps;
    int count = 0;
    EXPECT_TRUE(selectterms(best, memory, 11, sel, steps, count, c.level));
    EXPECT_EQ(sel.displacement, c.kept);
    EXPECT_EQ(steps[count - 1].kept, c.kept);
  }
}

// Three lines that the trial cell fits exactly: a = 2 gives A = 1/4, and lambda = 4 sin(theta)
// gives Q_obs = 1/4 bit for bit, so every fit has p = 0 and chi-square 0.
std::unique_ptr<DataSet> exactfit() {
  auto d = std::make_unique<DataSet>();
  const double theta = 0.3;
  d->system_code = 7;
  d->wavelength = 4 * std::sin(theta);
  d->goniometer_radius = radius;
  d->trial_cell = {2, 2, 2, 90, 90, 90};
  const std::int32_t hkl[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const auto& m : hkl) {
    Reflection& r = d->reflections.emplace_back();
    r = {m[0], m[1], m[2], theta * 360 / PI, 0, theta};
  }
  return d;
}

TEST(Refine, EqualChiSquareKeepsTheFirstCombination) {
  const auto d = exactfit();
  Outcome r;
  r.selection = automatic;
  // What an earlier data set left.
  r.memory.best_selection = {
      {{true, true, true}, {true, false, false}, {true, true, false}, {false, false, false}}};
  {
    TrapScope traps;
    r.run(*d);
  }
  // Every chi-square is 0: the first combination of each count in the order of the trials.
  using F = std::array<bool, 3>;
  EXPECT_EQ(r.memory.best_selection[0], (F{false, false, false}));
  EXPECT_EQ(r.memory.best_selection[1], (F{false, false, true}));
  EXPECT_EQ(r.memory.best_selection[2], (F{false, true, true}));
  EXPECT_EQ(r.memory.best_selection[3], (F{true, true, true}));
  // Delta = 0 at three terms: unstable, nothing refined.
  const RefinementResult& res = *r.result;
  EXPECT_TRUE(res.unstable);
  EXPECT_FALSE(r.selection.zero_shift || r.selection.displacement || r.selection.transparency);
  ASSERT_EQ(res.status, RefineStatus::ok);
  EXPECT_EQ(res.cell.a, 2.0);
  // A goodness of fit of 0 leaves the standard deviations alone: every standard error is 0.
  EXPECT_EQ(res.fit_scale, 0.0);
  EXPECT_EQ(res.cell_errors.a, 0.0);
  EXPECT_EQ(res.cell_errors.volume, 0.0);
  EXPECT_EQ(res.fit.chisq, 0.0);
}

TEST(Refine, BestSelectionsSurviveADataSetThatWritesNone) {
  Outcome r;
  r.selection = automatic;
  const auto first = synthesize(truths[6], {0.04, 0, 0, 0}, 700, 0.0005);
  r.run(*first);
  ASSERT_TRUE(r.selection.zero_shift);
  const RefineMemory after_first = r.memory;

  // 300 lines alternating 1 0 0 and 7 0 0 at scattered angles: no combination comes below 5e8.
  auto junk = std::make_unique<DataSet>(*first);
  junk->reflections.resize(max_reflections);
  for (int i = 0; i < junk->count(); ++i) {
    Reflection& rf = junk->reflections[static_cast<std::size_t>(i)];
    rf = {i % 2 ? 7 : 1, 0, 0, 20 + 130 * std::fmod(i * 0.618034, 1.0), 0, 0};
    rf.theta = rf.two_theta_obs * PI / 360;
  }
  r.selection = automatic;
  r.run(*junk);
  EXPECT_EQ(r.memory.best_selection, after_first.best_selection);
  EXPECT_TRUE(r.result->unstable);
  EXPECT_FALSE(r.selection.zero_shift);
}

TEST(Refine, AutomaticWithThreeSpareLines) {
  // N - n = 3: three terms leave no degree of freedom and are never chosen.
  const Truth cubic{7, {5.64, 5.64, 5.64, 90, 90, 90}, 4};
  const auto d = synthesize(cubic, {0.05, 0, 0, 0}, 800, 0.0005);
  ASSERT_EQ(d->count(), 4);
  const Outcome r = refinetrapped(*d, automatic);
  ASSERT_EQ(r.result->status, RefineStatus::ok);
  EXPECT_LT(errorterms(r.selection), 3);
  EXPECT_EQ(r.result->freedom, 3 - errorterms(r.selection));
}

TEST(Refine, CoefficientsOfNoCellAreReportedNotTrapped) {
  // Rhombohedral lines with Q = A (h2 + k2 + l2) + D (kl + hl + hk) for A = 0.02, D = 0.06:
  // the fit returns D/(2A) = 1.5, a cosine of no angle.
  const double A = 0.02, D = 0.06;
  const std::int32_t hkl[][3] = {{1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {1, 1, 1}, {2, 1, 0}};
  auto d = std::make_unique<DataSet>();
  d->system_code = 5;
  d->wavelength = lambda;
  d->goniometer_radius = radius;
  d->trial_cell = {7, 7, 7, 80, 80, 80};
  for (const auto& m : hkl) {
    const double q = A * (m[0] * m[0] + m[1] * m[1] + m[2] * m[2]) +
                     D * (m[1] * m[2] + m[0] * m[2] + m[0] * m[1]);
    const double theta = std::asin(lambda * std::sqrt(q) / 2);
    Reflection& r = d->reflections.emplace_back();
    r = {m[0], m[1], m[2], theta * 360 / PI, 0, theta};
  }
  for (const ErrorTermSelection& mode : {user, automatic}) {
    const Outcome r = refinetrapped(*d, mode);
    EXPECT_EQ(r.result->status, RefineStatus::no_cell);
  }
}

TEST(Refine, NoReflectionToSpareIsRefusedWithoutATrap) {
  const Truth one_line{7, {5.64, 5.64, 5.64, 90, 90, 90}, 1};
  const auto d = synthesize(one_line, {}, 950);
  ASSERT_EQ(d->count(), 1);
  const Outcome r = refinetrapped(*d, user);
  EXPECT_EQ(r.result->status, RefineStatus::refused);
  EXPECT_EQ(r.chosen.refusal.kind, RefusalKind::too_few);
  EXPECT_EQ(r.chosen.refusal.params, 1);
}

TEST(Refine, CodeOutsideOneToSevenIsRefusedWithoutATrap) {
  for (std::int32_t code : {0, 8, 9}) {
    SCOPED_TRACE(code);
    auto d = synthesize(truths[6], {}, 900);
    d->system_code = code;
    const Outcome r = refinetrapped(*d, automatic);
    EXPECT_EQ(r.result->status, RefineStatus::refused);
    EXPECT_EQ(r.chosen.refusal.kind, RefusalKind::system_code);
  }
}

// The two calls give what refine gives, and the selection stage shows how it chose: each trial's
// chi-square, the best of each term count, and the F-test steps that ended on the chosen terms.
// Far beyond the dialog's 300: a synchrotron list of 10,000 lines of a triclinic cell with a
// little noise, refined through the library with the cell and the zero shift. The shifts and their
// esds are those of a separate least squares (normal equations in long double, every line in
// them), and the cell lies within the noise of the one the lines were made from.
TEST(Refine, TenThousandLinesRefineAsEveryLineAsks) {
  const UnitCell truth{7.1, 8.3, 9.2, 101.3, 95.7, 84.2};
  const double wavelength = 0.4;
  const Mat3 gs = reciprocalmetric(truth);
  auto d = std::make_unique<DataSet>();
  d->wavelength = wavelength;
  d->goniometer_radius = radius;
  d->system_code = 1;
  d->trial_cell = {7.11, 8.29, 9.21, 101.2, 95.8, 84.1};
  const int lines = 10000;
  std::mt19937 gen(20);
  for (int h = 0; h <= 15 && d->count() < lines; ++h)
    for (int k = -15; k <= 15 && d->count() < lines; ++k)
      for (int l = -15; l <= 15 && d->count() < lines; ++l) {
        // One of each pair hkl, -h-k-l.
        if (h == 0 && (k < 0 || (k == 0 && l <= 0))) continue;
        const double s = wavelength * std::sqrt(qof(gs, h, k, l)) / 2;
        if (s > std::sin(rad(75))) continue;  // two-theta up to 150 degrees
        const double noise = 0.002 * (static_cast<double>(gen()) / 4294967296.0 - 0.5);
        const double two_theta = std::asin(s) * 360 / PI + noise;
        d->reflections.push_back({h, k, l, two_theta, 0, two_theta * PI / 360});
      }
  ASSERT_EQ(d->count(), lines);

  ErrorTermSelection selection = user;
  selection.zero_shift = true;
  const Outcome r = refinetrapped(*d, selection);
  const RefinementResult& res = *r.result;
  ASSERT_EQ(res.status, RefineStatus::ok);
  ASSERT_EQ(res.params, 7);
  EXPECT_EQ(res.freedom, lines - 7);
  EXPECT_EQ(res.table.size(), static_cast<std::size_t>(lines));

  // Rows: the six index products over sin 2theta, then the constant of the zero shift.
  const std::array<double, 6> trial = coefficients(reciprocalmetric(d->trial_cell));
  constexpr int m = 7;
  long double N[m][2 * m] = {};
  long double b[m] = {};
  std::vector<std::array<long double, m + 1>> rows;  // x, then y
  for (const Reflection& rf : d->reflections) {
    const double s2 = std::sin(2 * rf.theta);
    const double q_obs = std::pow(2 * std::sin(rf.theta) / wavelength, 2);
    const double p[6] = {double(rf.h * rf.h), double(rf.k * rf.k), double(rf.l * rf.l),
                         double(rf.k * rf.l), double(rf.h * rf.l), double(rf.h * rf.k)};
    double q_trial = 0;
    for (int j = 0; j < 6; ++j) q_trial += trial[static_cast<std::size_t>(j)] * p[j];
    std::array<long double, m + 1> x{};
    for (int j = 0; j < 6; ++j) x[static_cast<std::size_t>(j)] = p[j] / s2;
    x[6] = 1;
    x[m] = (q_obs - q_trial) / s2;
    rows.push_back(x);
    for (int j = 0; j < m; ++j) {
      b[j] += x[static_cast<std::size_t>(j)] * x[m];
      for (int l = 0; l < m; ++l)
        N[j][l] += x[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(l)];
    }
  }
  for (int j = 0; j < m; ++j) N[j][m + j] = 1;
  for (int col = 0; col < m; ++col) {  // Gauss-Jordan with partial pivoting
    int piv = col;
    for (int i = col + 1; i < m; ++i)
      if (std::fabs(N[i][col]) > std::fabs(N[piv][col])) piv = i;
    std::swap(N[col], N[piv]);
    std::swap(b[col], b[piv]);
    const long double dv = N[col][col];
    for (int l = 0; l < 2 * m; ++l) N[col][l] /= dv;
    b[col] /= dv;
    for (int i = 0; i < m; ++i) {
      if (i == col) continue;
      const long double f = N[i][col];
      for (int l = 0; l < 2 * m; ++l) N[i][l] -= f * N[col][l];
      b[i] -= f * b[col];
    }
  }
  long double rss = 0;
  for (const auto& x : rows) {
    long double fitted = 0;
    for (int j = 0; j < m; ++j) fitted += x[static_cast<std::size_t>(j)] * b[j];
    rss += (x[m] - fitted) * (x[m] - fitted);
  }
  const long double s2hat = rss / (lines - m);
  std::array<double, 6> refined = trial;
  for (int j = 0; j < 6; ++j) {
    SCOPED_TRACE(j);
    const auto u = static_cast<std::size_t>(j);
    const double sd = static_cast<double>(std::sqrt(s2hat * N[j][m + j]));
    EXPECT_NEAR(res.shifts[u], static_cast<double>(b[j]), 1e-9 * std::fabs(trial[0]));
    EXPECT_NEAR(res.p_sd[u] * res.fit_scale, sd, 1e-6 * sd);
    refined[u] += static_cast<double>(b[j]);
  }
  const std::array<double, 7> want = cellof(refined);
  expectcell(res.cell, {want[0], want[1], want[2], want[3], want[4], want[5]}, 1e-9, 1e-7);
  EXPECT_NEAR(res.volume, want[6], 1e-7);
  // 10,000 lines with 0.0006 degrees of scatter pin the cell to a few parts in 10^7.
  expectcell(res.cell, truth, 2e-5, 2e-4);
  EXPECT_LT(res.cell_errors.a, 1e-5);
}

TEST(Chooseterms, TheSelectionStageBeforeTheFinalFit) {
  const auto d = synthesize(truths[2], {0, 0.1, 0, 0}, 1200, 0.0005);  // a displacement of 0.1 mm
  const Outcome whole = refineset(*d, automatic);
  ASSERT_EQ(whole.result->status, RefineStatus::ok);

  RefineMemory memory;
  auto work = std::make_unique<RefineWork>();
  const Selection chosen = chooseterms(*d, automatic, memory, *work);
  ASSERT_EQ(chosen.status, RefineStatus::ok);
  EXPECT_EQ(chosen.cell_terms, 3);
  ASSERT_EQ(chosen.trial_count, 8);
  for (int k = 0; k <= 3; ++k) {
    double best = no_fit_yet;
    for (int t = 0; t < 8; ++t) {
      const TrialFit& trial = chosen.trials[static_cast<std::size_t>(t)];
      // zero shift, displacement, transparency from the bits of t, transparency fastest
      EXPECT_EQ(trial.terms.zero_shift, (t & 4) != 0);
      EXPECT_EQ(trial.terms.transparency, (t & 1) != 0);
      EXPECT_FALSE(trial.terms.flat_specimen);
      if (errorterms(trial.terms) == k) best = std::min(best, trial.chisq);
    }
    EXPECT_EQ(chosen.best_chisq[static_cast<std::size_t>(k)], best) << k;
  }
  ASSERT_GE(chosen.step_count, 1);
  const FTestStep& last = chosen.steps[static_cast<std::size_t>(chosen.step_count - 1)];
  EXPECT_TRUE(last.kept);
  EXPECT_EQ(last.k, 1);
  EXPECT_FALSE(chosen.unstable);
  EXPECT_TRUE(chosen.selection.displacement);
  EXPECT_EQ(errorterms(chosen.selection), 1);

  auto result = std::make_unique<RefinementResult>();
  finalfit(*d, {}, chosen, *work, *result);
  ASSERT_EQ(result->status, RefineStatus::ok);
  EXPECT_EQ(result->cell.a, whole.result->cell.a);
  EXPECT_EQ(result->fit.chisq, whole.result->fit.chisq);
  EXPECT_EQ(result->cell_errors.c, whole.result->cell_errors.c);
  EXPECT_NEAR(result->terms.ssd, 0.1, 0.01);

  // The final fit's equations stay in the work for diagnostics: the weighted design X rebuilds
  // the covariance, C = (X^T X)^-1.
  const lsq::ConstMatrixView design = work->obs.designview();
  ASSERT_EQ(design.rows, d->count());
  ASSERT_EQ(design.cols, 4);
  std::vector<double> x(static_cast<std::size_t>(design.rows * design.cols));
  lsq::weightrows(design, work->obs.sigma.data(),
                  lsq::MatrixView{x.data(), design.rows, 4, design.rows});
  for (int j = 0; j < 4; ++j)
    for (int l = 0; l < 4; ++l) {
      double xtx_c = 0;  // (X^T X C)(j, l)
      for (int k = 0; k < 4; ++k) {
        double xtx = 0;
        for (int i = 0; i < design.rows; ++i)
          xtx += x[static_cast<std::size_t>(i + design.rows * j)] *
                 x[static_cast<std::size_t>(i + design.rows * k)];
        xtx_c += xtx * result->fit.covariance(k, l);
      }
      EXPECT_NEAR(xtx_c, j == l ? 1.0 : 0.0, 1e-9) << j << "," << l;
    }
}

// A caller without traps gets a status or values, never infinities: a wavelength or a radius that
// is no finite number is a status (a line's angle is refused by the checks); an absurd wavelength,
// whose square traps in the program, gives a cell and a table of lines beyond its reach (NaN).
TEST(Refine, NonFiniteValuesComeBackAsAStatus) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double DataSet::*field : {&DataSet::wavelength, &DataSet::goniometer_radius}) {
    for (double bad : {nan, inf}) {
      auto d = synthesize(truths[6], {}, 1300);
      (*d).*field = bad;
      const Outcome o = refineset(*d, automatic);
      EXPECT_EQ(o.result->status, RefineStatus::non_finite);
    }
  }
  auto d = synthesize(truths[6], {}, 1300);
  d->reflections[3].theta = nan;
  EXPECT_EQ(refineset(*d, automatic).chosen.refusal.kind, RefusalKind::two_theta_range);

  auto absurd = std::make_unique<DataSet>();
  absurd->system_code = 7;
  absurd->wavelength = 1.5405929e160;
  absurd->goniometer_radius = 240;
  absurd->trial_cell = {9.312904, 9.312904, 9.312904, 90, 90, 90};
  const double lines[][4] = {{1, 1, 2, 27.201},
                             {2, 1, 1, 27.198},
                             {2, 1, 2, 33.477},
                             {1, 3, 1, 37.140},
                             {1, 3, 2, 42.100}};
  for (const auto& l : lines) {
    Reflection& r = absurd->reflections.emplace_back();
    r = {static_cast<int>(l[0]), static_cast<int>(l[1]), static_cast<int>(l[2]), l[3], 0, 0};
  }
  observedthetas(*absurd, {});
  const Outcome o = refineset(*absurd, automatic);
  EXPECT_TRUE(o.chosen.unstable);
  ASSERT_EQ(o.result->status, RefineStatus::ok);
  EXPECT_TRUE(std::isfinite(o.result->cell.a));
  for (int i = 0; i < absurd->count(); ++i) {
    const ReflectionResult& x = o.result->table[static_cast<std::size_t>(i)];
    EXPECT_TRUE(std::isnan(x.two_theta_cal)) << i;
    EXPECT_FALSE(std::isinf(x.d_obs) || std::isinf(x.d_cal)) << i;
  }
}

}  // namespace
}  // namespace cellrefine
