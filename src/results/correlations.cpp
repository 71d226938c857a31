// An edge is a function of the coefficients A..F of 1/d^2: with G the direct metric and G* = G^-1
// the reciprocal one, dG = -G dG* G, and a = sqrt(G11) moves by dG11 / 2a. A cell term of the fit
// moves its coefficients alike; the correlation needs the gradient only up to a common factor, so
// the fit's column scale drops out.
#include "results/correlations.h"

#include <cmath>

#include "cellrefine/data_set.h"

namespace results {
namespace {

constexpr const char* term_names[4] = {"zero_shift", "displacement", "transparency",
                                       "flat_specimen"};

// How a term's quoted value moves with its fit coefficient e: zero shift -e L, displacement -e R L,
// the absorption coefficient -(1/4R)/(e L), the divergence sqrt(-12 L e), a flat coefficient e.
double termsign(const DataSetOutcome& o, int term) {
  switch (term) {
    case 0:
      return -1;
    case 1:
      return -1;
    case 2:
      return 1;
    default:
      return o.flat_coefficient ? 1 : -1;
  }
}

using Matrix = std::array<std::array<double, 3>, 3>;

Matrix product(const Matrix& x, const Matrix& y) {
  Matrix z{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) z[i][j] += x[i][k] * y[k][j];
  return z;
}

// d(a, b, c)/d(A..F), the coefficients of h^2, k^2, l^2, kl, hl, hk.
std::array<std::array<double, 6>, 3> edgegradients(const DataSetOutcome& o) {
  const double deg = std::acos(-1.0) / 180;
  const double a = o.cell[0].value, b = o.cell[1].value, c = o.cell[2].value;
  const double ca = std::cos(o.cell[3].value * deg), cb = std::cos(o.cell[4].value * deg),
               cg = std::cos(o.cell[5].value * deg);
  const Matrix g = {{{a * a, a * b * cg, a * c * cb},
                     {a * b * cg, b * b, b * c * ca},
                     {a * c * cb, b * c * ca, c * c}}};
  // Q = h' G* h: A = G*11, ..., D = 2 G*23, E = 2 G*13, F = 2 G*12.
  static constexpr int rows[6] = {0, 1, 2, 1, 0, 0}, cols[6] = {0, 1, 2, 2, 2, 1};
  std::array<std::array<double, 6>, 3> grad{};
  for (int k = 0; k < 6; ++k) {
    Matrix e{};
    const double w = k < 3 ? 1.0 : 0.5;
    e[rows[k]][cols[k]] = w;
    e[cols[k]][rows[k]] = w;
    const Matrix dg = product(product(g, e), g);
    for (int i = 0; i < 3; ++i) grad[i][k] = -dg[i][i] / (2 * std::sqrt(g[i][i]));
  }
  return grad;
}

}  // namespace

std::vector<Correlation> termcorrelations(const DataSetOutcome& o) {
  std::vector<Correlation> out;
  const std::size_t m = o.parameters.size();
  if (o.error || o.covariance.size() != m * m) return out;
  const auto cov = [&](std::size_t i, std::size_t j) { return o.covariance[i * m + j]; };
  // The fit's columns: the cell terms, then the refined error terms in the order of term_names.
  std::vector<std::pair<std::size_t, int>> terms;  // column, term
  for (std::size_t j = 0; j < m; ++j) {
    for (int t = 0; t < 4; ++t) {
      if (o.parameters[j] == term_names[t]) terms.emplace_back(j, t);
    }
  }
  if (terms.empty()) return out;
  const std::size_t n = terms.front().first;  // cell terms
  const auto add = [&](const std::string& x, const std::string& y, double c, double vx, double vy) {
    if (vx > 0 && vy > 0 && std::isfinite(c))
      out.push_back({x, y, c / std::sqrt(vx) / std::sqrt(vy)});
  };
  for (std::size_t p = 0; p < terms.size(); ++p) {
    for (std::size_t q = p + 1; q < terms.size(); ++q) {
      const auto [i, s] = terms[p];
      const auto [j, t] = terms[q];
      add(term_names[s], term_names[t], termsign(o, s) * termsign(o, t) * cov(i, j), cov(i, i),
          cov(j, j));
    }
  }
  const auto system = cellrefine::crystalsystem(o.system_code);
  if (!system) return out;
  const cellrefine::SystemFacts& facts = cellrefine::facts(*system);
  if (static_cast<std::size_t>(facts.cell_terms) != n) return out;
  const auto grad = edgegradients(o);
  for (std::size_t e = 0; e < 3; ++e) {
    if (o.cell[e].held) continue;
    // d edge / d p_j for each cell term, up to the column scale.
    std::vector<double> g(n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
      for (int k = 0; k < 6; ++k) {
        if ((facts.moved[j] >> k) & 1u) g[j] += grad[e][static_cast<std::size_t>(k)];
      }
    }
    double var = 0;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) var += g[i] * g[j] * cov(i, j);
    for (const auto& [col, t] : terms) {
      double c = 0;
      for (std::size_t j = 0; j < n; ++j) c += g[j] * cov(j, col);
      add(term_names[t], cell_names[e], termsign(o, t) * c, cov(col, col), var);
    }
  }
  return out;
}

}  // namespace results
