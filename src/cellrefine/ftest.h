// Lower tail of the F distribution for integer degrees of freedom, in single precision.
#pragma once

#include <cstdint>

namespace cellrefine {

// P(F' <= f) for nu1 and nu2 degrees of freedom; -1 when either is below 1.
float fprob(std::int32_t nu1, std::int32_t nu2, float f);

}  // namespace cellrefine
