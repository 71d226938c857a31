// Known two-theta corrections: zero shift, specimen displacement, transparency, flat specimen.
#pragma once

#include "cellrefine/data_set.h"

namespace cellrefine {

// theta in radians (observed), radius in mm; returns the corrected theta in radians.
double thetacorr(double theta, const CorrectionSettings& c, double radius);

}  // namespace cellrefine
