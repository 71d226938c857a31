// Known corrections of an observed angle: zero shift, specimen displacement, specimen
// transparency and the flat-specimen error of a divergent beam.
#include "cellrefine/corrections.h"

#include <cmath>

#include "cellrefine/metric.h"

namespace cellrefine {

namespace {

// Transparency shift of theta (Klug & Alexander, X-ray diffraction procedures):
// sin(2 theta)/(4 R mu) for a thick specimen, reduced by 1 - x/(e^x - 1) for a thin one.
double transparency(double theta, double mu, double thickness, double radius) {
  if (!(mu > 0)) return 0;
  // The single-precision 2.3: mu t = 2.2999999523162841796875 is already thick.
  static const double thick_limit = static_cast<double>(2.3f);
  const double thick = std::sin(2 * theta) / (4 * radius * mu);
  if (mu * thickness >= thick_limit) return thick;
  const double x = 2 * mu * thickness / std::sin(theta);
  // Past x = 700 the factor is 1 to double precision, and e^x would soon overflow.
  if (x > 700) return thick;
  const double em1 = std::exp(x) - 1;
  // t = 0 (or so thin that e^x rounds to 1): the factor's limit, no shift, instead of 0/0.
  if (em1 == 0) return 0;
  return (1 - x / em1) * std::sin(2 * theta) / (4 * radius * mu);
}

}  // namespace

double thetacorr(double theta, const CorrectionSettings& c, double radius) {
  // Every shift is taken at the observed theta, so their order does not change their values.
  const double dz = pi() * c.zero_shift / 360;
  const double ds = std::cos(theta) * c.displacement / radius;
  const double dt = transparency(theta, c.absorption, c.thickness, radius);
  const double slit = pi() * c.divergence_slit / 180;
  const double df = (1 / std::tan(theta)) * (slit * slit) / 12;
  return theta + ds + dz + df + dt;
}

double observedtheta(double two_theta_obs, const CorrectionSettings& c, double radius) {
  const double theta = two_theta_obs * pi() / 360.0;
  return c.applied ? thetacorr(theta, c, radius) : theta;
}

void observedthetas(DataSet& data, const CorrectionSettings& c) {
  for (int i = 0; i < data.count(); ++i) {
    Reflection& r = data.reflections[static_cast<std::size_t>(i)];
    r.theta = observedtheta(r.two_theta_obs, c, data.goniometer_radius);
  }
}

}  // namespace cellrefine
