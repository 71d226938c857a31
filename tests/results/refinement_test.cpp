// The outcome of one refined data set: names, held parameters, modes and the F-test steps as the
// core decided them, and the average built from subsets made by hand.
#include "results/refinement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "readers/data_set_reader.h"
#include "results/fixtures.h"

namespace {

namespace fs = std::filesystem;

// Data sets go through results::refinedataset and the outcome is checked: which parameters are
// refined, held, known or undetermined, which mode was used and what was refused. The data come
// from files under the source folder, read through refined, or from exactlines, which computes the
// angles of a chosen cell so that the right answer is known beforehand. The small option builders
// state which error terms a run may use. The last test skips the refinement and gives hand-made
// subset fits to results::applyaverage.
fs::path source() { return TORVANEW_SOURCE_DIR; }

using fixtures::cubicoutcome;
using fixtures::exactcubic;

struct Refined {
  results::DataSetOutcome outcome;
};

Refined refined(const fs::path& file, const results::RefineOptions& options) {
  const readers::FileRead f = readers::readdatasetfile(file.string());
  // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void. The
  // condition is therefore tested again on the next line, so that an empty read is never
  // dereferenced.
  EXPECT_TRUE(f.read && !f.read->error) << file;
  if (!f.read || f.read->error) return {};
  return {results::refinedataset(file.string(), f.read->data, options)};
}

// Sets only how the terms are chosen and leaves every other option at its default.
results::RefineOptions withterms(results::Terms terms) {
  results::RefineOptions o;
  o.terms = terms;
  return o;
}

// Refines just the error terms flagged in the selection; an empty selection refines the cell
// alone.
results::RefineOptions listed(cellrefine::ErrorTermSelection terms) {
  return results::RefineOptions{results::Terms::listed, terms, {}, {}, 0.9, false, {}};
}

TEST(Refinement, ParameterNamesAndHeldCellParameters) {
  struct Case {
    const char* data;  // a data set of the system
    std::vector<std::string> parameters;
    // True covers both kinds of parameter that are not refined: angles fixed by the system, and
    // lengths or angles that follow another one, such as b = a.
    std::array<bool, 6> held;  // a b c alpha beta gamma
  };
  const fs::path cases = source() / "tests" / "e2e" / "cases";
  // In each row the number of false entries equals the number of names. Monoclinic has a, b, c and
  // beta free, hence dA, dB, dC and dE; rhombohedral has only a and alpha free, hence dA and dD.
  const Case table[] = {
      {"auto-triclinic",
       {"dA", "dB", "dC", "dD", "dE", "dF"},
       {false, false, false, false, false, false}},
      {"auto-monoclinic", {"dA", "dB", "dC", "dE"}, {false, false, false, true, false, true}},
      {"auto-orthorhombic", {"dA", "dB", "dC"}, {false, false, false, true, true, true}},
      {"auto-hexagonal", {"dA", "dC"}, {false, true, false, true, true, true}},
      {"auto-rhombohedral", {"dA", "dD"}, {false, true, true, false, true, true}},
      {"auto-tetragonal", {"dA", "dC"}, {false, true, false, true, true, true}},
      {"auto-cubic", {"dA"}, {false, true, true, true, true, true}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.data);
    // With no error term selected, the parameter list must hold the cell's names and nothing else.
    const auto r = refined(cases / c.data / "files" / "TORVA.TVA", listed({}));
    ASSERT_FALSE(r.outcome.error) << *r.outcome.error;
    EXPECT_EQ(r.outcome.parameters, c.parameters);
    // The covariance is a full square matrix stored flat: four parameters give 16 entries, not the
    // 10 of a triangle.
    EXPECT_EQ(r.outcome.covariance.size(), c.parameters.size() * c.parameters.size());
    for (std::size_t i = 0; i < 6; ++i)
      EXPECT_EQ(r.outcome.cell[i].held, c.held[i]) << results::cell_names[i];
    // Entry 6 is the volume, which follows from the cell and so is not held in any system, not
    // even when a alone is refined.
    EXPECT_FALSE(r.outcome.cell[6].held);
  }
}

TEST(Refinement, TheAutomaticStepsAsTheCoreMadeThem) {
  // Halite: three terms and two are not significant, displacement alone is kept.
  const auto r =
      refined(source() / "examples" / "TORVA.TVA",
              results::RefineOptions{results::Terms::automatic, {}, {}, {}, 0.9, false, {}});
  ASSERT_FALSE(r.outcome.error) << *r.outcome.error;
  const results::DataSetOutcome& o = r.outcome;
  EXPECT_EQ(o.mode, results::OutcomeMode::automatic);
  // The steps go from three terms down to one, and the list ends with the step that was kept.
  ASSERT_EQ(o.ftest.size(), 3u);
  EXPECT_EQ(o.ftest[0].terms, 3);
  EXPECT_FALSE(o.ftest[0].kept);
  EXPECT_EQ(o.ftest[2].terms, 1);
  EXPECT_EQ(o.ftest[2].selection, (std::array<bool, 3>{false, true, false}));
  EXPECT_TRUE(o.ftest[2].kept);
  // Twelve lines, less one cell parameter and one error term, leave 10 degrees of freedom.
  EXPECT_EQ(o.ftest[2].freedom, 12 - 1 - 1);
  // The kept term must pass the same 0.9 that the options above carry.
  EXPECT_GT(*o.ftest[2].probability, 0.9);
  EXPECT_EQ(o.parameters, (std::vector<std::string>{"dA", "displacement"}));
  EXPECT_TRUE(o.displacement.refined);
  EXPECT_FALSE(o.zero_shift.refined || o.zero_shift.known);
  // Each line of the table, its calculated d from the refined cell: d = a / sqrt(h^2 + k^2 + l^2).
  for (const results::LineValue& line : o.reflections) {
    // The tight tolerance shows that d_calc comes from the refined a at full precision and not
    // from a rounded one. For 2 0 0 the expected value is a / 2.
    EXPECT_NEAR(
        line.d_calc,
        o.cell[0].value / std::sqrt(double(line.h * line.h + line.k * line.k + line.l * line.l)),
        1e-12);
  }
}

TEST(Refinement, KnownCorrectionsAreKnownNotRefined) {
  cellrefine::CorrectionSettings known;
  known.applied = true;
  known.zero_shift = 0.01;
  known.absorption = 5;
  known.thickness = 0.5;
  // Averaging is asked for here together with known corrections; the corrections win, and the mode
  // comes out as known.
  const auto r =
      refined(source() / "examples" / "TORVA.TVA",
              results::RefineOptions{results::Terms::average, {}, known, {}, 0.9, false, {}});
  ASSERT_FALSE(r.outcome.error) << *r.outcome.error;
  const results::DataSetOutcome& o = r.outcome;
  EXPECT_EQ(o.mode, results::OutcomeMode::known);
  EXPECT_TRUE(o.zero_shift.known);
  EXPECT_EQ(o.zero_shift.value, 0.01);
  EXPECT_FALSE(o.displacement.known);  // given as 0: not corrected
  EXPECT_TRUE(o.transparency.known);
  // The absorption given above appears as the value of the transparency term, while the thickness
  // is kept in a field of its own.
  EXPECT_EQ(o.transparency.value, 5.0);
  EXPECT_EQ(o.known_thickness, 0.5);
  EXPECT_FALSE(o.flat_specimen.known);
  // Known terms are applied but not fitted, so only the cell parameter is left to refine.
  EXPECT_EQ(o.parameters, (std::vector<std::string>{"dA"}));
}

// Lines of a cell at exactly their angles (lambda 1.54056), trial cell as given.
cellrefine::DataSet exactlines(std::int32_t code, const cellrefine::UnitCell& trial, double a,
                               double b, double c, const std::vector<std::array<int, 3>>& indices) {
  cellrefine::DataSet d;
  d.wavelength = 1.54056;
  d.goniometer_radius = 240;
  d.system_code = code;
  d.trial_cell = trial;
  for (const auto& [h, k, l] : indices) {
    cellrefine::Reflection r;
    r.h = h;
    r.k = k;
    r.l = l;
    // This is 1/d^2 for axes at right angles, so a cell passed in must have all its angles at 90.
    // The squares of the indices are integers but the divisors are doubles, so nothing is cut off.
    const double q = h * h / (a * a) + k * k / (b * b) + l * l / (c * c);
    // Bragg's law solved for two-theta in degrees, with acos(-1) as pi. For 1 0 0 and a = 5.64,
    // sqrt(q) is 0.1773, the sine is 0.1366 and the angle about 15.70. An argument above 1 would
    // give NaN, so the indices must stay within reach of the wavelength.
    r.two_theta_obs = 2 * std::asin(d.wavelength * std::sqrt(q) / 2) * 180 / std::acos(-1.0);
    d.reflections.push_back(r);
  }
  return d;
}

// What the lines cannot fix is marked in the outcome, without esd, and warned of first; a tied
// parameter is as its master. hk0 lines leave c and the volume free, in each mode (averaged: in
// every subset too); one line twelve times leaves the cell and both terms free.
TEST(Refinement, WhatTheLinesDoNotDetermineIsMarked) {
  // Every l is 0, so c drops out of each line's q and no angle depends on it. The trial a and b
  // are 0.01 off the true values, which gives the refinement something to correct.
  const cellrefine::DataSet hk0 = exactlines(3, {5.65, 6.01, 5.64, 90, 90, 90}, 5.64, 6.0, 5.64,
                                             {{1, 0, 0},
                                              {0, 1, 0},
                                              {1, 1, 0},
                                              {2, 0, 0},
                                              {0, 2, 0},
                                              {2, 1, 0},
                                              {1, 2, 0},
                                              {2, 2, 0},
                                              {3, 1, 0},
                                              {3, 2, 0},
                                              {1, 3, 0},
                                              {4, 0, 0}});
  // Twelve copies of one reflection give only one distinct angle, which cannot separate a from the
  // two error terms, however many lines there are.
  const cellrefine::DataSet copies = exactlines(7, {5.64, 5.64, 5.64, 90, 90, 90}, 5.63, 5.63, 5.63,
                                                std::vector<std::array<int, 3>>(12, {1, 1, 1}));
  struct Case {
    const char* what;
    // A reference, so hk0 and copies must outlive the table; both are locals of the same test.
    const cellrefine::DataSet& data;
    results::RefineOptions options;
    // In the cubic case b and c are marked along with a, since they are tied to it, while the
    // fixed angles are not.
    std::array<bool, 7> cell;   // a b c alpha beta gamma volume
    std::array<bool, 2> terms;  // zero shift, displacement
    const char* warning;
  };
  const Case cases[] = {
      {"hk0, the cell alone",
       hk0,
       listed({}),
       {false, false, true, false, false, false, true},
       {false, false},
       "the lines do not determine c and the volume:"},
      {"hk0, automatic",
       hk0,
       withterms(results::Terms::automatic),
       {false, false, true, false, false, false, true},
       {false, false},
       "the lines do not determine c and the volume:"},
      {"hk0, averaged",
       hk0,
       withterms(results::Terms::average),
       {false, false, true, false, false, false, true},
       {false, false},
       "the lines do not determine c and the volume:"},
      {"twelve copies, zero and displacement",
       copies,
       listed({true, true, false, false}),
       {true, true, true, false, false, false, true},
       {true, true},
       "the lines do not determine a, the volume, the zero shift and the displacement:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const results::DataSetOutcome o = results::refinedataset("u.tva", c.data, c.options);
    ASSERT_FALSE(o.error) << *o.error;
    EXPECT_TRUE(results::undetermined(o));
    for (std::size_t i = 0; i < 7; ++i) {
      SCOPED_TRACE(results::cell_names[i]);
      EXPECT_EQ(o.cell[i].undetermined, c.cell[i]);
      // A marked parameter has an esd of 0 and any other free one an esd above 0. A held one that
      // is not marked is left unchecked.
      if (c.cell[i]) {
        EXPECT_EQ(o.cell[i].esd, 0.0);
      } else if (!o.cell[i].held) {
        EXPECT_GT(o.cell[i].esd, 0.0);
      }
    }
    EXPECT_EQ(o.zero_shift.undetermined, c.terms[0]);
    EXPECT_EQ(o.displacement.undetermined, c.terms[1]);
    ASSERT_FALSE(o.warnings.empty());
    EXPECT_EQ(o.warnings[0].kind, results::WarningKind::undetermined);
    // rfind with position 0 can match only at the start, so this checks how the message begins and
    // leaves the rest of its wording open.
    EXPECT_EQ(o.warnings[0].message.rfind(c.warning, 0), 0u) << o.warnings[0].message;
    // Only the averaged run fills this in. Subsets that formed no cell are passed over; in the
    // others c must be marked and a must not.
    if (o.averaged) {
      for (const results::SubsetOutcome& s : o.averaged->subsets)
        if (s.cell) {
          EXPECT_TRUE((*s.cell)[2].undetermined && !(*s.cell)[0].undetermined);
        }
    }
  }
  // With lines of l too, nothing is marked and no such warning is given.
  cellrefine::DataSet full = hk0;
  // Four lines with l = 1 make c appear in q, which is all that was lacking to determine it and
  // the volume.
  const cellrefine::DataSet l =
      exactlines(3, hk0.trial_cell, 5.64, 6.0, 5.64, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}});
  full.reflections.insert(full.reflections.end(), l.reflections.begin(), l.reflections.end());
  const results::DataSetOutcome o = results::refinedataset("f.tva", full, listed({}));
  ASSERT_FALSE(o.error);
  EXPECT_FALSE(results::undetermined(o));
  for (const results::Warning& w : o.warnings)
    EXPECT_NE(w.kind, results::WarningKind::undetermined);
}

// A wavelength, or a radius the data set gives, of 0 or less describes no instrument, nor a
// radius beyond 10 m; a radius the data set does not give (a table's 0) is not judged.
TEST(Refinement, InstrumentsThatCannotBeAreRefused) {
  const auto f = readers::readdatasetfile((source() / "examples" / "TORVA.TVA").string());
  ASSERT_TRUE(f.read && !f.read->error);
  struct Case {
    double wavelength, radius;
    // Tells a radius the data set states from one it lacks: a radius of 0 is refused when this is
    // true and accepted when it is false.
    bool radius_known;
    const char* refusal;  // empty: refined
  };
  // The limit itself is allowed: 10000 mm is refined and 10000.5 mm is refused.
  const Case cases[] = {
      {1.54056, 240, true, ""},
      {0, 240, true, "data set refused: the wavelength 0 A is not above 0"},
      {-1.54056, 240, true, "data set refused: the wavelength -1.54056 A is not above 0"},
      {1.54056, 0, true, "data set refused: the goniometer radius 0 mm is not above 0"},
      {1.54056, -240, true, "data set refused: the goniometer radius -240 mm is not above 0"},
      {1.54056, 0, false, ""},
      {1.54056, 10000, true, ""},
      {1.54056, 10000.5, true,
       "data set refused: the goniometer radius 10000.5 mm is beyond any instrument (at most 10000 "
       "mm)"},
      {1.54056, 1e308, true,
       "data set refused: the goniometer radius 1e+308 mm is beyond any instrument (at most 10000 "
       "mm)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.wavelength) + " " + std::to_string(c.radius));
    // Each case changes its own copy, so a bad wavelength or radius does not carry over to the
    // next one.
    cellrefine::DataSet d = f.read->data;
    d.wavelength = c.wavelength;
    d.goniometer_radius = c.radius;
    // The displacement is the one error term selected, so the case of the unknown radius must get
    // through with that term in the fit.
    results::RefineOptions options = listed({false, true, false, false});
    options.radius_known = c.radius_known;
    const results::DataSetOutcome o = results::refinedataset("r.tva", d, options);
    // Tests the first character: an empty text means that the data set must be refined without an
    // error.
    if (*c.refusal) {
      ASSERT_TRUE(o.error);
      EXPECT_EQ(*o.error, c.refusal);
    } else {
      EXPECT_FALSE(o.error) << *o.error;
    }
  }
}

TEST(ApplyAverage, ExactFitAndASubsetWithoutCell) {
  const auto a = exactcubic();
  results::DataSetOutcome o = cubicoutcome();
  // The outcome comes in as user_defined with the cubic ties set, and the average is written over
  // it. The mode and the values must change while b and c stay tied to a.
  results::applyaverage(*a, o);
  EXPECT_EQ(o.mode, results::OutcomeMode::averaged);
  EXPECT_TRUE(o.exact_fit);  // every esd 0
  EXPECT_EQ(o.cell[0].value, 5.0);
  // The volume of the fixture's cell, 5 x 5 x 5.
  EXPECT_EQ(o.cell[6].value, 125.0);
  EXPECT_TRUE(o.cell[1].held);
  EXPECT_EQ(o.cell[2].equal_to, "a");
  ASSERT_TRUE(o.averaged);
  const results::AveragedOutcome& s = *o.averaged;
  // Four error terms, each in or out, make 2^4 = 16 subsets.
  ASSERT_EQ(s.subsets.size(), 16u);
  EXPECT_EQ(s.top, 0);
  EXPECT_TRUE(s.determined);
  EXPECT_FALSE(s.subsets[0].aicc);  // chi-square 0: no AICc
  // The fixture gives every fit a cell except number 7, so this one must carry a reason in place
  // of a cell. Its neighbour 6, checked below, must keep its own.
  EXPECT_TRUE(s.subsets[7].reason == "no cell formed");
  EXPECT_FALSE(s.subsets[7].cell);
  ASSERT_TRUE(s.subsets[6].cell);
  EXPECT_TRUE((*s.subsets[6].cell)[1].held);  // a subset's cell keeps the system's ties
  // The last subset has all four terms on, the flat specimen among them.
  EXPECT_EQ(s.subsets[15].terms, (std::array<bool, 4>{true, true, true, true}));
  EXPECT_TRUE(s.subsets[15].admissible);  // its flat-specimen coefficient is negative
}

}  // namespace
