// The refined direct cell from the corrected quadratic form, per crystal system, and its standard
// errors: one first-order propagation of the covariance through the triclinic Jacobian for all.
#include "cellrefine/refined_cell.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "lsq/svd.h"

namespace cellrefine {

namespace {

// 1 - c1^2 - c2^2 - c3^2 + 2 c1 c2 c3, the square of the volume factor.
double volumesquare(double c1, double c2, double c3) {
  return 1.0 - c1 * c1 - c2 * c2 - c3 * c3 + 2.0 * c1 * c2 * c3;
}

bool iscosine(double c) { return c >= -1.0 && c <= 1.0; }

// The direct cell from a reciprocal cell with angles in radians, as recipcell gives it back.
// False when the reciprocal angles span no volume or a direct cosine falls outside -1..1.
bool directcell(double a_star, double b_star, double c_star, double alpha_star, double beta_star,
                double gamma_star, UnitCell& cell) {
  if (!(volumesquare(std::cos(alpha_star), std::cos(beta_star), std::cos(gamma_star)) > 0.0))
    return false;
  const ReciprocalCell direct =
      recipcell(a_star, b_star, c_star, alpha_star, beta_star, gamma_star).cell;
  if (!iscosine(direct.cos_alpha_star) || !iscosine(direct.cos_beta_star) ||
      !iscosine(direct.cos_gamma_star))
    return false;
  const double to_deg = 180.0 / pi();
  auto angle = [to_deg](double cosine) {
    const double deg = std::acos(cosine) * to_deg;
    return deg <= 0.0 ? deg + 180.0 : deg;
  };
  cell.a = direct.a_star;
  cell.b = direct.b_star;
  cell.c = direct.c_star;
  cell.alpha = angle(direct.cos_alpha_star);
  cell.beta = angle(direct.cos_beta_star);
  cell.gamma = angle(direct.cos_gamma_star);
  return true;
}

// The coefficients A..F (bits 0..5) that cell term j of a system moves.
unsigned movedcoefficients(CrystalSystem system, int j) {
  constexpr unsigned A = 1, B = 2, C = 4, D = 8, E = 16, F = 32;
  switch (system) {
    case 1:
    case 3:
      return 1u << j;
    case 2: {
      constexpr std::array<unsigned, 4> monoclinic{A, B, C, E};
      return monoclinic[static_cast<std::size_t>(j)];
    }
    case 4:
      return j == 0 ? (A | B | F) : C;  // F = A on hexagonal axes
    case 5:
      return j == 0 ? (A | B | C) : (D | E | F);
    case 6:
      return j == 0 ? (A | B) : C;
    case 7:
      return A | B | C;
    default:
      return 0;
  }
}

// sqrt(|g^T cov g|) over the first n parameters, j outer, l inner.
double propagate(const std::array<double, 6>& g, const double* cov, int n) {
  double sum = 0.0;
  for (int j = 0; j < n; ++j)
    for (int l = 0; l < n; ++l)
      sum += g[static_cast<std::size_t>(j)] * cov[j + lsq::max_params * l] *
             g[static_cast<std::size_t>(l)];
  return std::sqrt(std::fabs(sum));
}

}  // namespace

bool refcell(CrystalSystem system, const QuadraticForm& trial, const double* corrections,
             UnitCell& cell) {
  const double* d = corrections;
  switch (system) {
    case 1: {
      const double A = trial.A + d[0], B = trial.B + d[1], C = trial.C + d[2];
      const double D = trial.D + d[3], E = trial.E + d[4], F = trial.F + d[5];
      if (!(A > 0.0 && B > 0.0 && C > 0.0)) return false;
      const double a_star = std::sqrt(A), b_star = std::sqrt(B), c_star = std::sqrt(C);
      const double cos_alpha_star = D / (2.0 * b_star * c_star);
      const double cos_beta_star = E / (2.0 * c_star * a_star);
      const double cos_gamma_star = F / (2.0 * a_star * b_star);
      if (!iscosine(cos_alpha_star) || !iscosine(cos_beta_star) || !iscosine(cos_gamma_star))
        return false;
      auto angle = [](double cosine) {
        const double rad = std::acos(cosine);
        return rad <= 0.0 ? rad + pi() : rad;
      };
      return directcell(a_star, b_star, c_star, angle(cos_alpha_star), angle(cos_beta_star),
                        angle(cos_gamma_star), cell);
    }
    case 2: {
      const double A = trial.A + d[0], B = trial.B + d[1], C = trial.C + d[2];
      const double E = trial.E + d[3];
      if (!(A > 0.0 && B > 0.0 && C > 0.0)) return false;
      const double a_star = std::sqrt(A), b_star = std::sqrt(B), c_star = std::sqrt(C);
      const double cos_beta_star = E / (2.0 * c_star * a_star);
      // At either end of -1..1 the cell is flat: sin(beta*) would divide by zero.
      if (!(cos_beta_star > -1.0 && cos_beta_star < 1.0)) return false;
      const double beta_star = std::acos(cos_beta_star);
      cell.a = 1.0 / (a_star * std::sin(beta_star));
      cell.b = 1.0 / b_star;
      cell.c = 1.0 / (c_star * std::sin(beta_star));
      cell.alpha = 90.0;
      cell.beta = (pi() - beta_star) * 180.0 / pi();
      cell.gamma = 90.0;
      return true;
    }
    case 3: {
      const double A = trial.A + d[0], B = trial.B + d[1], C = trial.C + d[2];
      if (!(A > 0.0 && B > 0.0 && C > 0.0)) return false;
      cell.a = 1.0 / std::sqrt(A);
      cell.b = 1.0 / std::sqrt(B);
      cell.c = 1.0 / std::sqrt(C);
      cell.alpha = cell.beta = cell.gamma = 90.0;
      return true;
    }
    case 4: {
      const double A = trial.A + d[0], C = trial.C + d[1];
      if (!(A > 0.0 && C > 0.0)) return false;
      const double a_star = std::sqrt(A);
      cell.a = cell.b = 2.0 * std::sqrt(3.0) / (3.0 * a_star);
      cell.c = 1.0 / std::sqrt(C);
      cell.alpha = cell.beta = 90.0;
      cell.gamma = 120.0;
      return true;
    }
    case 5: {
      const double A = trial.A + d[0], D = trial.D + d[1];
      if (!(A > 0.0)) return false;
      const double a_star = std::sqrt(A);
      const double cos_alpha_star = D / (2.0 * a_star * a_star);
      if (!iscosine(cos_alpha_star)) return false;
      const double alpha_star = std::acos(cos_alpha_star);
      return directcell(a_star, a_star, a_star, alpha_star, alpha_star, alpha_star, cell);
    }
    case 6: {
      const double A = trial.A + d[0], C = trial.C + d[1];
      if (!(A > 0.0 && C > 0.0)) return false;
      cell.a = cell.b = 1.0 / std::sqrt(A);
      cell.c = 1.0 / std::sqrt(C);
      cell.alpha = cell.beta = cell.gamma = 90.0;
      return true;
    }
    case 7: {
      const double A = trial.A + d[0];
      if (!(A > 0.0)) return false;
      cell.a = cell.b = cell.c = 1.0 / std::sqrt(A);
      cell.alpha = cell.beta = cell.gamma = 90.0;
      return true;
    }
    default:
      return false;
  }
}

CellErrors cellsig(const double* lengths_cosines, const double* cov, double phi, double volume,
                   CrystalSystem system, int cell_terms) {
  CellErrors e;
  if (system < 1 || system > 7) return e;

  // Axes 0, 1, 2 for (a, alpha), (b, beta), (c, gamma).
  std::array<double, 3> L{}, cs{}, sn{};
  for (std::size_t i = 0; i < 3; ++i) {
    L[i] = lengths_cosines[i];
    cs[i] = lengths_cosines[3 + i];
    sn[i] = std::sqrt(1.0 - cs[i] * cs[i]);
  }

  // The Jacobian of (a, b, c, alpha, beta, gamma) with respect to A..F; the angle rows carry the
  // opposite sign, which no variance sees.
  std::array<std::array<double, 6>, 6> J{};
  for (std::size_t i = 0; i < 3; ++i) {
    // P_j = L_j cos(angle of the third axis) for j != i.
    std::array<double, 3> P{};
    for (std::size_t j = 0; j < 3; ++j) P[j] = j == i ? L[i] : L[j] * cs[3 - i - j];
    for (std::size_t j = 0; j < 3; ++j) {
      const std::size_t u = (j + 1) % 3, v = (j + 2) % 3;
      J[i][j] = -0.5 * L[i] * P[j] * P[j];
      J[i][3 + j] = -0.5 * L[i] * P[std::min(u, v)] * P[std::max(u, v)];
    }
    const std::size_t m = (i + 1) % 3, o = (i + 2) % 3;
    for (std::size_t j = 0; j < 3; ++j) {
      if (j == i) {
        J[3 + i][i] =
            -0.5 * L[i] * L[i] * (2.0 * cs[m] * cs[o] - cs[i] * (cs[m] * cs[m] + cs[o] * cs[o])) /
            sn[i];
        J[3 + i][3 + i] = -0.5 * L[m] * L[o] * sn[i];
      } else {
        const std::size_t k = 3 - i - j;
        J[3 + i][j] = -0.5 * L[j] * L[j] * sn[i] * cs[i];
        J[3 + i][3 + j] = -0.5 * L[i] * sn[i] * L[k] * cs[k];
      }
    }
  }

  const int n = cell_terms;
  std::array<unsigned, 6> moved{};
  for (int j = 0; j < n; ++j) moved[static_cast<std::size_t>(j)] = movedcoefficients(system, j);

  std::array<double, 6> sigma{};
  for (std::size_t r = 0; r < 6; ++r) {
    std::array<double, 6> g{};
    for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j)
      for (std::size_t u = 0; u < 6; ++u)
        if (moved[j] & (1u << u)) g[j] += J[r][u];
    sigma[r] = propagate(g, cov, n) * phi;
  }

  // dV/dA..F = -V/2 t_u.
  const std::array<double, 6> t{L[0] * L[0],         L[1] * L[1],         L[2] * L[2],
                                L[1] * L[2] * cs[0], L[0] * L[2] * cs[1], L[0] * L[1] * cs[2]};
  std::array<double, 6> g_volume{};
  for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j) {
    double sum = 0.0;
    for (std::size_t u = 0; u < 6; ++u)
      if (moved[j] & (1u << u)) sum += t[u];
    g_volume[j] = -0.5 * volume * sum;
  }
  e.volume = propagate(g_volume, cov, n) * phi;

  e.a = sigma[0];
  e.b = sigma[1];
  e.c = sigma[2];
  switch (system) {
    case 1:
      e.alpha = sigma[3];
      e.beta = sigma[4];
      e.gamma = sigma[5];
      break;
    case 2:
      e.beta = sigma[4];
      break;
    case 4:
    case 6:
      e.b = e.a;
      break;
    case 5:
      e.b = e.c = e.a;
      e.alpha = e.beta = e.gamma = sigma[3];
      break;
    case 7:
      e.b = e.c = e.a;
      break;
    default:
      break;
  }
  return e;
}

}  // namespace cellrefine
