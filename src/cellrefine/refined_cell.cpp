// The refined direct cell from the corrected quadratic form, per crystal system, and its standard
// errors: one first-order propagation of the covariance through the triclinic Jacobian for all.
#include "cellrefine/refined_cell.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "lsq/matrix.h"

namespace cellrefine {

namespace {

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
  auto angle = [to_deg](double cosine) { return wrapped(std::acos(cosine) * to_deg, 180.0); };
  cell.a = direct.a_star;
  cell.b = direct.b_star;
  cell.c = direct.c_star;
  cell.alpha = angle(direct.cos_alpha_star);
  cell.beta = angle(direct.cos_beta_star);
  cell.gamma = angle(direct.cos_gamma_star);
  return true;
}

// sqrt(|g^T cov g|) over the first n parameters, j outer, l inner.
double propagate(const std::array<double, 6>& g, lsq::ConstMatrixView cov, int n) {
  double sum = 0.0;
  for (int j = 0; j < n; ++j)
    for (int l = 0; l < n; ++l)
      sum += g[static_cast<std::size_t>(j)] * cov(j, l) * g[static_cast<std::size_t>(l)];
  return std::sqrt(std::fabs(sum));
}

// The parameters that the system leaves free; the tied and fixed ones follow from the table.
bool freeparameters(CrystalSystem system, const QuadraticForm& trial, const double* shifts,
                    UnitCell& cell) {
  const double* d = shifts;
  switch (system) {
    case CrystalSystem::triclinic: {
      const double A = trial.A + d[0], B = trial.B + d[1], C = trial.C + d[2];
      const double D = trial.D + d[3], E = trial.E + d[4], F = trial.F + d[5];
      if (!(A > 0.0 && B > 0.0 && C > 0.0)) return false;
      const double a_star = std::sqrt(A), b_star = std::sqrt(B), c_star = std::sqrt(C);
      const double cos_alpha_star = D / (2.0 * b_star * c_star);
      const double cos_beta_star = E / (2.0 * c_star * a_star);
      const double cos_gamma_star = F / (2.0 * a_star * b_star);
      if (!iscosine(cos_alpha_star) || !iscosine(cos_beta_star) || !iscosine(cos_gamma_star))
        return false;
      auto angle = [](double cosine) { return wrapped(std::acos(cosine), pi()); };
      return directcell(a_star, b_star, c_star, angle(cos_alpha_star), angle(cos_beta_star),
                        angle(cos_gamma_star), cell);
    }
    case CrystalSystem::monoclinic: {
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
      cell.beta = (pi() - beta_star) * 180.0 / pi();
      return true;
    }
    case CrystalSystem::orthorhombic: {
      const double A = trial.A + d[0], B = trial.B + d[1], C = trial.C + d[2];
      if (!(A > 0.0 && B > 0.0 && C > 0.0)) return false;
      cell.a = 1.0 / std::sqrt(A);
      cell.b = 1.0 / std::sqrt(B);
      cell.c = 1.0 / std::sqrt(C);
      return true;
    }
    case CrystalSystem::hexagonal: {
      const double A = trial.A + d[0], C = trial.C + d[1];
      if (!(A > 0.0 && C > 0.0)) return false;
      const double a_star = std::sqrt(A);
      cell.a = 2.0 * std::sqrt(3.0) / (3.0 * a_star);
      cell.c = 1.0 / std::sqrt(C);
      return true;
    }
    case CrystalSystem::rhombohedral: {
      const double A = trial.A + d[0], D = trial.D + d[1];
      if (!(A > 0.0)) return false;
      const double a_star = std::sqrt(A);
      const double cos_alpha_star = D / (2.0 * a_star * a_star);
      if (!iscosine(cos_alpha_star)) return false;
      const double alpha_star = std::acos(cos_alpha_star);
      return directcell(a_star, a_star, a_star, alpha_star, alpha_star, alpha_star, cell);
    }
    case CrystalSystem::tetragonal: {
      const double A = trial.A + d[0], C = trial.C + d[1];
      if (!(A > 0.0 && C > 0.0)) return false;
      cell.a = 1.0 / std::sqrt(A);
      cell.c = 1.0 / std::sqrt(C);
      return true;
    }
    case CrystalSystem::cubic: {
      const double A = trial.A + d[0];
      if (!(A > 0.0)) return false;
      cell.a = 1.0 / std::sqrt(A);
      return true;
    }
  }
  return false;  // no such system: crystalsystem() gives only the seven
}

}  // namespace

bool refcell(CrystalSystem system, const QuadraticForm& trial, const double* shifts,
             UnitCell& cell) {
  if (!freeparameters(system, trial, shifts, cell)) return false;
  // The rhombohedral cell comes out of directcell whole; its tied parameters are formed by the
  // same operations on the same values, so holding them changes no bit.
  holdcell(facts(system), cell);
  return true;
}

CellGradients cellgradients(const double* lengths_cosines, double volume, CrystalSystem system) {
  CellGradients out;

  // Axes 0, 1, 2 for (a, alpha), (b, beta), (c, gamma).
  std::array<double, 3> L{}, cs{}, sn{};
  for (std::size_t i = 0; i < 3; ++i) {
    L[i] = lengths_cosines[i];
    cs[i] = lengths_cosines[3 + i];
    sn[i] = std::sqrt(1.0 - cs[i] * cs[i]);
  }

  // The Jacobian of (a, b, c, alpha, beta, gamma) with respect to A..F. The direct metric G,
  // G_ij = L_i L_j cos(angle between axes i and j), is the inverse of the reciprocal metric G*,
  // which holds A, B, C on its diagonal and D/2, E/2, F/2 off it, so dG = -G dG* G. A length moves
  // by dG_ii / (2 L_i). A cosine moves by dG_jk / (L_j L_k) - cos (dG_jj / G_jj + dG_kk / G_kk) /
  // 2, and the angle rows hold d(cos)/sin = -d(angle): the opposite sign, which no variance sees.
  // For example da/dA = -a^3/2 and, from dD, dalpha = (b c / 2) sin(alpha).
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
        J[3 + i][i] = -0.5 * L[i] * L[i] *
                      (2.0 * cs[m] * cs[o] - cs[i] * (cs[m] * cs[m] + cs[o] * cs[o])) / sn[i];
        J[3 + i][3 + i] = -0.5 * L[m] * L[o] * sn[i];
      } else {
        const std::size_t k = 3 - i - j;
        J[3 + i][j] = -0.5 * L[j] * L[j] * sn[i] * cs[i];
        J[3 + i][3 + j] = -0.5 * L[i] * sn[i] * L[k] * cs[k];
      }
    }
  }

  const SystemFacts& f = facts(system);
  const int n = f.cell_terms;
  const std::array<unsigned, 6>& moved = f.moved;
  out.cell_terms = n;

  for (std::size_t r = 0; r < 6; ++r) {
    std::array<double, 6>& g = out.g[r];
    for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j)
      for (std::size_t u = 0; u < 6; ++u)
        if (moved[j] & (1u << u)) g[j] += J[r][u];
  }

  // dV/dA..F = -V/2 t_u.
  const std::array<double, 6> t{L[0] * L[0],         L[1] * L[1],         L[2] * L[2],
                                L[1] * L[2] * cs[0], L[0] * L[2] * cs[1], L[0] * L[1] * cs[2]};
  for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j) {
    double sum = 0.0;
    for (std::size_t u = 0; u < 6; ++u)
      if (moved[j] & (1u << u)) sum += t[u];
    out.g[6][j] = -0.5 * volume * sum;
  }
  return out;
}

namespace {

// A tied parameter takes what the one it equals has; a fixed angle has nothing.
template <class T>
std::array<T, 6> held(CrystalSystem system, const std::array<T, 7>& free) {
  const SystemFacts& f = facts(system);
  std::array<T, 6> out{};
  for (std::size_t r = 0; r < 6; ++r) {
    const CellParameter& p = f.cell[r];
    if (p.role == CellRole::free) out[r] = free[r];
    if (p.role == CellRole::tied) out[r] = free[static_cast<std::size_t>(p.to)];
  }
  return out;
}

}  // namespace

CellErrors cellsig(const double* lengths_cosines, lsq::ConstMatrixView cov, double phi,
                   double volume, CrystalSystem system) {
  const CellGradients grad = cellgradients(lengths_cosines, volume, system);
  std::array<double, 7> sigma{};
  for (std::size_t r = 0; r < 7; ++r) sigma[r] = propagate(grad.g[r], cov, grad.cell_terms) * phi;
  const std::array<double, 6> h = held(system, sigma);
  CellErrors e;
  e.a = h[0];
  e.b = h[1];
  e.c = h[2];
  e.alpha = h[3];
  e.beta = h[4];
  e.gamma = h[5];
  e.volume = sigma[6];
  return e;
}

CellUndetermined cellundetermined(const double* lengths_cosines, double volume,
                                  CrystalSystem system, const lsq::FitResult& fit) {
  const CellGradients grad = cellgradients(lengths_cosines, volume, system);
  std::array<bool, 7> along{};
  for (std::size_t r = 0; r < 7; ++r)
    along[r] = fit.nullfraction(grad.g[r].data(), grad.cell_terms) > undetermined_fraction;
  const std::array<bool, 6> h = held(system, along);
  CellUndetermined u;
  u.a = h[0];
  u.b = h[1];
  u.c = h[2];
  u.alpha = h[3];
  u.beta = h[4];
  u.gamma = h[5];
  u.volume = along[6];
  return u;
}

}  // namespace cellrefine
