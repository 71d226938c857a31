#include "cellrefine/data_set.h"

#include <gtest/gtest.h>

namespace cellrefine {
namespace {

TEST(Cellterms, CountPerCrystalSystem) {
  struct Case {
    std::int32_t system;
    int want;
    const char* what;
  };
  const Case cases[] = {
      {1, 6, "triclinic: A B C D E F"}, {2, 4, "monoclinic: A B C E"},
      {3, 3, "orthorhombic: A B C"},    {4, 2, "hexagonal: A C"},
      {5, 2, "rhombohedral: A D"},      {6, 2, "tetragonal: A C"},
      {7, 1, "cubic: A"},               {8, 0, "code 8: no cell terms"},
      {9, 0, "beyond 8"},               {0, 0, "zero"},
      {-3, 0, "negative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cellterms(c.system), c.want);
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
