// The averaged mode's record and its console lines, from subsets made by hand: what the run
// of the program rarely shows (an exact fit, a subset without a cell).
#include "cli/averaged_output.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Four exact cubic lines would not do (too few to average); twelve lines of a = 5 A, every
// subset's fit exact, the three-term one without a cell.
std::unique_ptr<cellrefine::AveragedRefinement> exactcubic() {
  auto a = std::make_unique<cellrefine::AveragedRefinement>();
  for (int c = 0; c < cellrefine::subset_count; ++c) {
    cellrefine::SubsetFit& f = a->fits[static_cast<std::size_t>(c)];
    f.terms = cellrefine::averageterms(c);
    f.params = 1 + f.terms[0] + f.terms[1] + f.terms[2];
    f.freedom = 12 - f.params;
    f.cell_formed = c != 7;
    f.mu = 20;
    f.cell = {5, 5, 5, 90, 90, 90};
    f.volume = 125;
  }
  a->average = cellrefine::averagecells(cellrefine::CrystalSystem::cubic, 12, a->fits);
  return a;
}

cli::DataSetOutcome cubicoutcome() {
  cli::DataSetOutcome o;
  o.mode = cli::OutcomeMode::user_defined;  // as the top subset's refinement leaves it
  for (std::size_t i = 1; i < 6; ++i) o.cell[i].held = true;
  o.cell[1] = o.cell[2] = cli::CellValue{0, 0, true, std::string(1, 'a')};
  return o;
}

TEST(AveragedOutput, ExactFitAndASubsetWithoutCell) {
  const auto a = exactcubic();
  cli::DataSetOutcome o = cubicoutcome();
  cli::applyaverage(*a, o);
  EXPECT_EQ(o.mode, cli::OutcomeMode::averaged);
  EXPECT_TRUE(o.exact_fit);  // every esd 0
  EXPECT_EQ(o.cell[0].value, 5.0);
  EXPECT_EQ(o.cell[6].value, 125.0);
  EXPECT_TRUE(o.cell[1].held);
  EXPECT_EQ(o.cell[2].equal_to, "a");
  ASSERT_TRUE(o.averaged);
  const cli::AveragedOutcome& s = *o.averaged;
  ASSERT_EQ(s.subsets.size(), 8u);
  EXPECT_EQ(s.top, 0);
  EXPECT_TRUE(s.determined);
  EXPECT_FALSE(s.subsets[0].aicc);  // chi-square 0: no AICc
  EXPECT_TRUE(s.subsets[7].reason == "no cell formed");
  EXPECT_FALSE(s.subsets[7].cell);
  ASSERT_TRUE(s.subsets[6].cell);
  EXPECT_TRUE((*s.subsets[6].cell)[1].held);  // a subset's cell keeps the system's ties

  const std::string block = cli::blockaveraged(o);
  EXPECT_NE(block.find("    none                                               0 undefined   1.000\n"), std::string::npos)
      << block;
  EXPECT_NE(block.find("    zero shift                                         0 undefined   0.000\n"), std::string::npos)
      << block;
  EXPECT_NE(block.find("    zero shift, displacement, transparency             0  not admitted: no cell formed\n"),
            std::string::npos)
      << block;
  EXPECT_NE(block.find("  importance    zero shift 0.000, displacement 0.000, transparency 0.000\n"), std::string::npos)
      << block;
  // The cell alone holds no term: neither determined nor indicated.
  EXPECT_NE(block.find("  top weight    1.000 (none); its error terms and lines are shown\n"), std::string::npos)
      << block;
}

TEST(AveragedOutput, OtherModesHaveNoAveragedParts) {
  const cli::DataSetOutcome o = cubicoutcome();
  EXPECT_EQ(cli::blockaveraged(o), "");
  cli::JsonWriter w;
  w.beginobject();
  cli::jsonaveraged(w, o);
  w.endobject();
  EXPECT_EQ(w.text(), "{}\n");
}

}  // namespace
