// The outcome of one refined data set: names, held parameters, modes and the F-test steps as the
// core decided them, and the average built from subsets made by hand.
#include "results/refinement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "readers/data_set_reader.h"

namespace {

namespace fs = std::filesystem;

fs::path source() { return TORVANEW_SOURCE_DIR; }

// Four exact cubic lines would not do (too few to average); twelve lines of a = 5 A, every
// subset's fit exact, the three-term one without a cell; those with the flat specimen refine a
// divergence.
std::unique_ptr<cellrefine::AveragedRefinement> exactcubic() {
  auto a = std::make_unique<cellrefine::AveragedRefinement>();
  for (int c = 0; c < cellrefine::average_count; ++c) {
    cellrefine::SubsetFit& f = a->fits[static_cast<std::size_t>(c)];
    f.terms = cellrefine::averageterms(c);
    f.params = 1 + f.terms[0] + f.terms[1] + f.terms[2] + f.terms[3];
    f.freedom = 12 - f.params;
    f.cell_formed = c != 7;
    f.mu = 20;
    f.flat = -1e-5;
    f.cell = {5, 5, 5, 90, 90, 90};
    f.volume = 125;
  }
  a->average = cellrefine::averagecells(cellrefine::CrystalSystem::cubic, 12, a->fits);
  return a;
}

results::DataSetOutcome cubicoutcome() {
  results::DataSetOutcome o;
  o.mode = results::OutcomeMode::user_defined;  // as the top subset's refinement leaves it
  for (std::size_t i = 1; i < 6; ++i) o.cell[i].held = true;
  o.cell[1] = o.cell[2] = results::CellValue{0, 0, true, std::string(1, 'a')};
  return o;
}


struct Refined {
  results::DataSetOutcome outcome;
};

Refined refined(const fs::path& file, const results::RefineOptions& options) {
  const readers::FileRead f = readers::readdatasetfile(file.string());
  EXPECT_TRUE(f.read && !f.read->error) << file;
  if (!f.read || f.read->error) return {};
  return {results::refinedataset(file.string(), f.read->data, options)};
}

results::RefineOptions listed(cellrefine::ErrorTermSelection terms) { return results::RefineOptions{results::Terms::listed, terms, {}, {}, 0.9, false, {}}; }

TEST(Refinement, ParameterNamesAndHeldCellParameters) {
  struct Case {
    const char* data;  // a data set of the system
    std::vector<std::string> parameters;
    std::array<bool, 6> held;  // a b c alpha beta gamma
  };
  const fs::path cases = source() / "tests" / "e2e" / "cases";
  const Case table[] = {
      {"auto-triclinic", {"dA", "dB", "dC", "dD", "dE", "dF"}, {false, false, false, false, false, false}},
      {"auto-monoclinic", {"dA", "dB", "dC", "dE"}, {false, false, false, true, false, true}},
      {"auto-orthorhombic", {"dA", "dB", "dC"}, {false, false, false, true, true, true}},
      {"auto-hexagonal", {"dA", "dC"}, {false, true, false, true, true, true}},
      {"auto-rhombohedral", {"dA", "dD"}, {false, true, true, false, true, true}},
      {"auto-tetragonal", {"dA", "dC"}, {false, true, false, true, true, true}},
      {"auto-cubic", {"dA"}, {false, true, true, true, true, true}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.data);
    const auto r = refined(cases / c.data / "files" / "TORVA.TVA", listed({}));
    ASSERT_FALSE(r.outcome.error) << *r.outcome.error;
    EXPECT_EQ(r.outcome.parameters, c.parameters);
    EXPECT_EQ(r.outcome.covariance.size(), c.parameters.size() * c.parameters.size());
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(r.outcome.cell[i].held, c.held[i]) << results::cell_names[i];
    EXPECT_FALSE(r.outcome.cell[6].held);
  }
}

TEST(Refinement, TheAutomaticStepsAsTheCoreMadeThem) {
  // Halite: three terms and two are not significant, displacement alone is kept.
  const auto r = refined(source() / "examples" / "TORVA.TVA", results::RefineOptions{results::Terms::automatic, {}, {}, {}, 0.9, false, {}});
  ASSERT_FALSE(r.outcome.error) << *r.outcome.error;
  const results::DataSetOutcome& o = r.outcome;
  EXPECT_EQ(o.mode, results::OutcomeMode::automatic);
  ASSERT_EQ(o.ftest.size(), 3u);
  EXPECT_EQ(o.ftest[0].terms, 3);
  EXPECT_FALSE(o.ftest[0].kept);
  EXPECT_EQ(o.ftest[2].terms, 1);
  EXPECT_EQ(o.ftest[2].selection, (std::array<bool, 3>{false, true, false}));
  EXPECT_TRUE(o.ftest[2].kept);
  EXPECT_EQ(o.ftest[2].freedom, 12 - 1 - 1);
  EXPECT_GT(*o.ftest[2].probability, 0.9);
  EXPECT_EQ(o.parameters, (std::vector<std::string>{"dA", "displacement"}));
  EXPECT_TRUE(o.displacement.refined);
  EXPECT_FALSE(o.zero_shift.refined || o.zero_shift.known);
  // Each line of the table, its calculated d from the refined cell: d = a / sqrt(h^2 + k^2 + l^2).
  for (const results::LineValue& line : o.reflections) {
    EXPECT_NEAR(line.d_calc, o.cell[0].value / std::sqrt(double(line.h * line.h + line.k * line.k + line.l * line.l)), 1e-12);
  }
}

TEST(Refinement, KnownCorrectionsAreKnownNotRefined) {
  cellrefine::CorrectionSettings known;
  known.applied = true;
  known.zero_shift = 0.01;
  known.absorption = 5;
  known.thickness = 0.5;
  const auto r = refined(source() / "examples" / "TORVA.TVA", results::RefineOptions{results::Terms::average, {}, known, {}, 0.9, false, {}});
  ASSERT_FALSE(r.outcome.error) << *r.outcome.error;
  const results::DataSetOutcome& o = r.outcome;
  EXPECT_EQ(o.mode, results::OutcomeMode::known);
  EXPECT_TRUE(o.zero_shift.known);
  EXPECT_EQ(o.zero_shift.value, 0.01);
  EXPECT_FALSE(o.displacement.known);  // given as 0: not corrected
  EXPECT_TRUE(o.transparency.known);
  EXPECT_EQ(o.transparency.value, 5.0);
  EXPECT_EQ(o.known_thickness, 0.5);
  EXPECT_FALSE(o.flat_specimen.known);
  EXPECT_EQ(o.parameters, (std::vector<std::string>{"dA"}));
}

TEST(ApplyAverage, ExactFitAndASubsetWithoutCell) {
  const auto a = exactcubic();
  results::DataSetOutcome o = cubicoutcome();
  results::applyaverage(*a, o);
  EXPECT_EQ(o.mode, results::OutcomeMode::averaged);
  EXPECT_TRUE(o.exact_fit);  // every esd 0
  EXPECT_EQ(o.cell[0].value, 5.0);
  EXPECT_EQ(o.cell[6].value, 125.0);
  EXPECT_TRUE(o.cell[1].held);
  EXPECT_EQ(o.cell[2].equal_to, "a");
  ASSERT_TRUE(o.averaged);
  const results::AveragedOutcome& s = *o.averaged;
  ASSERT_EQ(s.subsets.size(), 16u);
  EXPECT_EQ(s.top, 0);
  EXPECT_TRUE(s.determined);
  EXPECT_FALSE(s.subsets[0].aicc);  // chi-square 0: no AICc
  EXPECT_TRUE(s.subsets[7].reason == "no cell formed");
  EXPECT_FALSE(s.subsets[7].cell);
  ASSERT_TRUE(s.subsets[6].cell);
  EXPECT_TRUE((*s.subsets[6].cell)[1].held);  // a subset's cell keeps the system's ties
  EXPECT_EQ(s.subsets[15].terms, (std::array<bool, 4>{true, true, true, true}));
  EXPECT_TRUE(s.subsets[15].admissible);  // its flat-specimen coefficient is negative
}

}  // namespace
