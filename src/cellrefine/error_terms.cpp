// The fitted error-term coefficients in instrumental units (or the typed known corrections), and
// the per-line values of the d-spacing table. The report lays them out.
#include "cellrefine/error_terms.h"

#include <array>
#include <cassert>
#include <cmath>
#include <limits>

#include "cellrefine/refined_cell.h"

namespace cellrefine {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The coefficient e of a term in the unscaled equations: the shift of theta is (lambda^2/4) e
// f(theta).
struct Coefficient {
  bool on = false;
  double e = 0, sd = 0;
};

struct Coefficients {
  Coefficient zero, displacement, transparency, flat;
};

// The selected terms follow the cell columns in the order zero, displacement, transparency, flat.
Coefficients coefficients(const ErrorTermSelection& selection, const lsq::FitResult& fit,
                          const Observations& obs) {
  const double s = obs.row_scale;
  const double cs = obs.column_scale;
  int column = obs.cell_terms;
  auto take = [&](bool on) {
    Coefficient c;
    if (!on) return c;
    c.on = true;
    c.e = fit.p[static_cast<std::size_t>(column)] * cs / s;
    c.sd = std::sqrt(fit.covariance(column, column)) * cs / s;
    ++column;
    return c;
  };
  Coefficients c;
  c.zero = take(selection.zero_shift);
  c.displacement = take(selection.displacement);
  c.transparency = take(selection.transparency);
  c.flat = take(selection.flat_specimen);
  return c;
}

}  // namespace

TermsUndetermined termsundetermined(const ErrorTermSelection& selection, const lsq::FitResult& fit,
                                    const Observations& obs) {
  TermsUndetermined out;
  int column = obs.cell_terms;
  auto along = [&](bool on) {
    if (!on) return false;
    std::array<double, lsq::max_params> g{};
    g[static_cast<std::size_t>(column)] = 1.0;
    ++column;
    return fit.nullfraction(g.data(), column) > undetermined_fraction;
  };
  out.zero_shift = along(selection.zero_shift);
  out.displacement = along(selection.displacement);
  out.transparency = along(selection.transparency);
  out.flat_specimen = along(selection.flat_specimen);
  return out;
}

ErrorTermValues termvalues(const ErrorTermSelection& selection, const lsq::FitResult& fit,
                           const Observations& obs, const CorrectionSettings& corrections,
                           const DataSet& data) {
  ErrorTermValues values;
  const double R = data.goniometer_radius;
  const double L = data.wavelength * data.wavelength / 4.0;
  const double L_deg = L * 360.0 / pi();
  const auto [zero, displacement, transparency, flat] = coefficients(selection, fit, obs);

  // A, B and C are the corrections to add to two-theta, refined or known alike.
  if (zero.on) {
    values.A = -zero.e * L_deg;
    values.sd_A = zero.sd * L_deg;
  } else if (corrections.applied) {
    values.A = corrections.zero_shift;
  }
  values.zero = values.A;
  values.sd_zero = values.sd_A;

  if (displacement.on) {
    values.B = -displacement.e * L_deg;
    values.sd_B = displacement.sd * L_deg;
    values.ssd = -displacement.e * R * L;
    values.sd_ssd = displacement.sd * R * L;
  } else if (corrections.applied) {
    values.B = corrections.displacement * 360.0 / (pi() * R);
    values.ssd = corrections.displacement;
  }

  if (transparency.on) {
    values.C = -transparency.e * L_deg;
    values.sd_C = transparency.sd * L_deg;
    // No absorption coefficient belongs to a transparency of exactly 0: the report shows asterisks.
    if (transparency.e != 0.0) {
      values.mu = -(0.25 / R) / (transparency.e * L);
      values.sd_mu = transparency.sd * (0.25 / R) / (transparency.e * transparency.e * L);
    } else {
      values.mu = nan;
      values.sd_mu = nan;
    }
  } else if (corrections.applied) {
    if (corrections.absorption > 0.0) values.C = 180.0 / (2.0 * pi() * R * corrections.absorption);
    values.mu = corrections.absorption;
  }

  if (flat.on) {
    values.flat = flat.e;
    values.sd_flat = flat.sd;
    // The flat-specimen shift of theta is -(alpha^2/12) cot(theta), so alpha^2 = -12 L e.
    if (flat.e < 0.0) values.divergence = (180.0 / pi()) * std::sqrt(-12.0 * L * flat.e);
  }
  return values;
}

void spacingtable(const ErrorTermSelection& selection, const lsq::FitResult& fit,
                  const Observations& obs, const DataSet& data, const UnitCell& refined,
                  std::vector<ReflectionResult>& table) {
  const auto [zero, displacement, transparency, flat] = coefficients(selection, fit, obs);
  const std::optional<CrystalSystem> code = crystalsystem(data.system_code);
  assert(code);
  const CrystalSystem system = *code;
  const QuadraticForm form = quadform(
      recipcell(refined.a, refined.b, refined.c, refined.alpha, refined.beta, refined.gamma).cell);
  const double lambda = data.wavelength;
  const bool any = zero.on || displacement.on || transparency.on || flat.on;
  table.resize(static_cast<std::size_t>(obs.count));
  for (int i = 0; i < obs.count; ++i) {
    const auto u = static_cast<std::size_t>(i);
    const Reflection& r = data.reflections[u];
    ReflectionResult& out = table[u];
    std::array<double, 6> row{};
    const double q_cal = cohenrow(system, r.h, r.k, r.l, form, row.data());

    // A value with no angle or no d-spacing is NaN; no comparison below ever sees a NaN.
    bool have_theta = false;
    double theta_c = nan;
    out.d_cal = nan;
    out.two_theta_cal = nan;
    if (q_cal > 0.0) {
      out.d_cal = dfromq(q_cal);
      const double arg = lambda / (2.0 * out.d_cal);
      if (arg <= 1.0) {
        theta_c = std::asin(arg);
        out.two_theta_cal = theta_c * 360.0 / pi();
        have_theta = true;
      }
    }

    // The systematic part of Q at the calculated angle.
    double systematic = 0.0;
    if (any) {
      if (have_theta) {
        const double sin2 = std::sin(2.0 * theta_c);
        const double cos1 = std::cos(theta_c);
        if (zero.on) systematic += sin2 * zero.e;
        if (displacement.on) systematic += sin2 * cos1 * displacement.e;
        if (transparency.on) systematic += sin2 * sin2 * transparency.e;
        if (flat.on) systematic += 2.0 * cos1 * cos1 * flat.e;
      } else {
        systematic = nan;
      }
    }

    out.d_obs = nan;
    out.two_theta_cor = nan;
    if (!std::isnan(systematic)) {
      const double q_cor = obs.q_obs[u] - systematic;
      if (q_cor > 0.0) {
        out.d_obs = dfromq(q_cor);
        const double arg = lambda * std::sqrt(q_cor) / 2.0;
        if (arg <= 1.0) out.two_theta_cor = (360.0 / pi()) * thetafromq(q_cor, lambda);
      }
    }
    out.delta_two_theta = out.two_theta_cal - out.two_theta_cor;
    out.delta_d = out.d_cal - out.d_obs;
  }
}

}  // namespace cellrefine
