#include "cellrefine/data_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace cellrefine {
namespace {

TEST(Cellterms, CountPerCrystalSystem) {
  struct Case {
    std::int32_t system;
    int want;
    const char* what;
  };
  const Case cases[] = {
      {1, 6, "triclinic: A B C D E F"},
      {2, 4, "monoclinic: A B C E"},
      {3, 3, "orthorhombic: A B C"},
      {4, 2, "hexagonal: A C"},
      {5, 2, "rhombohedral: A D"},
      {6, 2, "tetragonal: A C"},
      {7, 1, "cubic: A"},
      {8, 0, "code 8: no cell terms"},
      {9, 0, "beyond 8"},
      {0, 0, "zero"},
      {-3, 0, "negative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cellterms(c.system), c.want);
  }
}

TEST(Crystalsystem, TheSevenCodesAndNothingElse) {
  for (std::int32_t code = -2; code <= 9; ++code) {
    SCOPED_TRACE(code);
    const std::optional<CrystalSystem> system = crystalsystem(code);
    ASSERT_EQ(system.has_value(), code >= 1 && code <= 7);
    if (system) {
      EXPECT_EQ(static_cast<std::int32_t>(*system), code);
    }
  }
  EXPECT_STREQ(facts(CrystalSystem::triclinic).name, "Triclinic");
  EXPECT_STREQ(facts(CrystalSystem::rhombohedral).name, "Rhombohedral");
  EXPECT_STREQ(facts(CrystalSystem::cubic).name, "Cubic");
}

// Each cell term moves its coefficients of A..F (bits 0..5): every coefficient that the system
// uses is moved by exactly one term, those it fixes at 0 by none.
TEST(Facts, EveryUsedCoefficientIsMovedByOneCellTerm) {
  constexpr unsigned A = 1, B = 2, C = 4, D = 8, E = 16, F = 32;
  struct Case {
    CrystalSystem system;
    unsigned used;
  };
  const Case cases[] = {
      {CrystalSystem::triclinic, A | B | C | D | E | F},
      {CrystalSystem::monoclinic, A | B | C | E},
      {CrystalSystem::orthorhombic, A | B | C},
      {CrystalSystem::hexagonal, A | B | C | F},  // F = A on hexagonal axes
      {CrystalSystem::rhombohedral, A | B | C | D | E | F},
      {CrystalSystem::tetragonal, A | B | C},
      {CrystalSystem::cubic, A | B | C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(facts(c.system).name);
    const SystemFacts& f = facts(c.system);
    unsigned all = 0;
    for (int j = 0; j < 6; ++j) {
      const unsigned m = f.moved[static_cast<std::size_t>(j)];
      EXPECT_EQ(j < f.cell_terms, m != 0) << j;
      EXPECT_EQ(all & m, 0u) << j;
      all |= m;
    }
    EXPECT_EQ(all, c.used);
  }
}

// The conventional cell of each system, written as a crystallographer writes it: a parameter's own
// name when it is refined, the name of the one it equals, or its fixed angle. holdcell on a cell
// of six distinct values must give the same picture, and a system refines as many parameters as
// it has cell terms.
TEST(Facts, CellParametersHeldAndTiedAsTheSystemsDefineThem) {
  struct Case {
    CrystalSystem system;
    std::array<const char*, 6> cell;
  };
  const Case cases[] = {
      {CrystalSystem::triclinic, {"a", "b", "c", "alpha", "beta", "gamma"}},
      {CrystalSystem::monoclinic, {"a", "b", "c", "90", "beta", "90"}},
      {CrystalSystem::orthorhombic, {"a", "b", "c", "90", "90", "90"}},
      {CrystalSystem::hexagonal, {"a", "a", "c", "90", "90", "120"}},
      {CrystalSystem::rhombohedral, {"a", "a", "a", "alpha", "alpha", "alpha"}},
      {CrystalSystem::tetragonal, {"a", "a", "c", "90", "90", "90"}},
      {CrystalSystem::cubic, {"a", "a", "a", "90", "90", "90"}},
  };
  const UnitCell distinct{1.5, 2.5, 3.5, 71.5, 82.5, 93.5};
  for (const Case& c : cases) {
    const SystemFacts& f = facts(c.system);
    SCOPED_TRACE(f.name);
    UnitCell held = distinct;
    holdcell(f, held);
    int free = 0;
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(cell_parameter_names[static_cast<std::size_t>(i)]);
      const std::string want = c.cell[static_cast<std::size_t>(i)];
      const CellParameter& p = f.cell[static_cast<std::size_t>(i)];
      std::string got;
      if (p.role == CellRole::free) {
        ++free;
        got = cell_parameter_names[static_cast<std::size_t>(i)];
      } else if (p.role == CellRole::tied) {
        got = cell_parameter_names[static_cast<std::size_t>(p.to)];
      } else {
        got = std::to_string(static_cast<int>(p.value));
        EXPECT_EQ(p.value, std::stod(want));
      }
      EXPECT_EQ(got, want);
      // Fixed: the angle itself; otherwise the value of the parameter named.
      double expected = 0;
      if (p.role == CellRole::fixed) {
        expected = p.value;
      } else {
        for (int j = 0; j < 6; ++j)
          if (want == cell_parameter_names[static_cast<std::size_t>(j)])
            expected = cellparameter(distinct, j);
      }
      EXPECT_EQ(cellparameter(held, i), expected);
    }
    EXPECT_EQ(free, f.cell_terms);
  }
}

TEST(Errorterms, CountsEveryFlag) {
  struct Case {
    ErrorTermSelection selection;
    int want;
  };
  const Case cases[] = {
      {{false, false, false, false}, 0},
      {{true, false, false, false}, 1},
      {{false, true, false, false}, 1},
      {{false, false, true, false}, 1},
      {{false, false, false, true}, 1},
      {{true, false, true, false}, 2},
      {{false, true, true, true}, 3},
      {{true, true, true, true, RefinementMode::user_defined}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(errorterms(c.selection), c.want);
  }
}

}  // namespace
}  // namespace cellrefine
