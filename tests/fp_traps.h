// The program runs with the traps for invalid operation, division by zero and overflow on: a
// test body inside this scope dies on a trapping operation instead of carrying a NaN or an
// infinity on.
#pragma once

#include <cfenv>

struct TrapScope {
  TrapScope() {
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  }
  ~TrapScope() {
    fedisableexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
  }
  TrapScope(const TrapScope&) = delete;
  TrapScope& operator=(const TrapScope&) = delete;
};
