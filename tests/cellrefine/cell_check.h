// The six parameters of a cell against the expected ones, lengths and angles each to a tolerance.
#pragma once

#include <gtest/gtest.h>

#include "cellrefine/data_set.h"

namespace cellrefine {

// The system of a code the test knows to be one of the seven.
inline CrystalSystem sys(std::int32_t code) { return *crystalsystem(code); }

inline void expectcell(const UnitCell& got, const UnitCell& want, double length_tol,
                       double angle_tol) {
  EXPECT_NEAR(got.a, want.a, length_tol);
  EXPECT_NEAR(got.b, want.b, length_tol);
  EXPECT_NEAR(got.c, want.c, length_tol);
  EXPECT_NEAR(got.alpha, want.alpha, angle_tol);
  EXPECT_NEAR(got.beta, want.beta, angle_tol);
  EXPECT_NEAR(got.gamma, want.gamma, angle_tol);
}

}  // namespace cellrefine
