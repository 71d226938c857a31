// The outcome of one refined file: names, held parameters, modes and the F-test steps as the
// core decided them.
#include "cli/refinement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Data files are found from the source tree, so the tests do not depend on the directory they are
// run from.
fs::path source() { return TORVANEW_SOURCE_DIR; }

// Options go through the command line's own parser, with the file as the last argument, so a test
// names them just as a user would type them. A parse error is recorded as a failure but does not
// stop the helper.
cli::FileRefinement refined(const fs::path& file, const std::vector<std::string>& options) {
  std::vector<std::string> args = options;
  args.push_back(file.string());
  const cli::Parsed p = cli::parsearguments(args);
  EXPECT_FALSE(p.error);
  return cli::refinefile(file.string(), p.options, false);
}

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
    // Without error terms the parameter list holds the cell's own terms and nothing else.
    const auto r = refined(cases / c.data / "files" / "TORVA.TVA", {"--terms", "none"});
    ASSERT_FALSE(r.outcome.error) << *r.outcome.error;
    EXPECT_EQ(r.outcome.parameters, c.parameters);
    // A full square matrix, not a triangle: two parameters for tetragonal give 4 entries, six for
    // triclinic 36.
    EXPECT_EQ(r.outcome.covariance.size(), c.parameters.size() * c.parameters.size());
    // Held covers both a fixed angle and a parameter tied to another: the hexagonal b follows a,
    // while the rhombohedral alpha is free and beta and gamma follow it.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(r.outcome.cell[i].held, c.held[i]) << cli::cell_names[i];
    EXPECT_FALSE(r.outcome.cell[6].held);
  }
}

TEST(Refinement, TheAutomaticStepsAsTheCoreMadeThem) {
  // Halite: three terms and two are not significant, displacement alone is kept.
  const auto r = refined(source() / "examples" / "TORVA.TVA", {"--terms", "auto"});
  ASSERT_FALSE(r.outcome.error) << *r.outcome.error;
  const cli::DataSetOutcome& o = r.outcome;
  EXPECT_EQ(o.mode, cli::OutcomeMode::automatic);
  // Steps run from three terms down to one, so index 2 is the single-term step.
  ASSERT_EQ(o.ftest.size(), 3u);
  EXPECT_EQ(o.ftest[0].terms, 3);
  EXPECT_FALSE(o.ftest[0].kept);
  EXPECT_EQ(o.ftest[2].terms, 1);
  // The order is zero shift, displacement, transparency.
  EXPECT_EQ(o.ftest[2].selection, (std::array<bool, 3>{false, true, false}));
  EXPECT_TRUE(o.ftest[2].kept);
  // Twelve lines less one cubic cell parameter and one error term leave 10.
  EXPECT_EQ(o.ftest[2].freedom, 12 - 1 - 1);
  // 0.9 is the level the F-test is run at, so a kept step has to lie above it.
  EXPECT_GT(*o.ftest[2].probability, 0.9);
  // The cell's terms come first and the error term after them.
  EXPECT_EQ(o.parameters, (std::vector<std::string>{"dA", "displacement"}));
  EXPECT_TRUE(o.displacement.refined);
  EXPECT_FALSE(o.zero_shift.refined || o.zero_shift.known);
  // Each line of the table, its calculated d from the refined cell: d = a / sqrt(h^2 + k^2 + l^2).
  for (const cli::LineValue& line : o.reflections) {
    // This form of d holds for a cubic cell only. For 1 1 1 it is a / sqrt(3).
    EXPECT_NEAR(line.d_calc, o.cell[0].value / std::sqrt(double(line.h * line.h + line.k * line.k + line.l * line.l)), 1e-12);
  }
}

TEST(Refinement, KnownCorrectionsAreKnownNotRefined) {
  // Displacement is left out of the list on purpose, to see what an unnamed correction becomes.
  const auto r = refined(source() / "examples" / "TORVA.TVA", {"--known", "zero=0.01,mu=5,thickness=0.5"});
  ASSERT_FALSE(r.outcome.error) << *r.outcome.error;
  const cli::DataSetOutcome& o = r.outcome;
  EXPECT_EQ(o.mode, cli::OutcomeMode::known);
  EXPECT_TRUE(o.zero_shift.known);
  EXPECT_EQ(o.zero_shift.value, 0.01);
  EXPECT_FALSE(o.displacement.known);  // given as 0: not corrected
  EXPECT_TRUE(o.transparency.known);
  // The transparency term carries mu itself; the thickness is kept apart from it.
  EXPECT_EQ(o.transparency.value, 5.0);
  EXPECT_EQ(o.known_thickness, 0.5);
  EXPECT_FALSE(o.flat_specimen.known);
  // Known corrections are applied but not fitted, so they add no parameter.
  EXPECT_EQ(o.parameters, (std::vector<std::string>{"dA"}));
}

}  // namespace
