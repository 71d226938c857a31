// The angle of an observed line: half its two-theta in radians, with the known corrections
// (zero shift, specimen displacement, transparency, flat specimen) when they are applied.
#pragma once

#include "cellrefine/data_set.h"

namespace cellrefine {

// theta in radians (observed), radius in mm; returns the corrected theta in radians.
double thetacorr(double theta, const CorrectionSettings& c, double radius);

// two_theta_obs in degrees as read; theta in radians, corrected by thetacorr when c.applied.
double observedtheta(double two_theta_obs, const CorrectionSettings& c, double radius);

// theta of every stored reflection from its observed two-theta.
void observedthetas(DataSet& data, const CorrectionSettings& c);

}  // namespace cellrefine
