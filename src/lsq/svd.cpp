// Golub-Kahan Householder bidiagonalisation and Golub-Reinsch implicitly shifted QR, as in
// Golub & Reinsch, Numer. Math. 14 (1970) 403. Every sum runs in increasing index order and the
// singular values stay unsorted: the fitted cell printed to six decimals depends on these bits.
#include "lsq/svd.h"

#include <array>
#include <cassert>
#include <cmath>

#include "lsq/clones.h"

namespace lsq {

namespace {

constexpr int max_its = 30;

constexpr int row_block = 64;

// |a| with the sign of b; b = -0.0 counts as positive, unlike std::copysign.
double sign(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

// W columns in one pass: their additions overlap instead of waiting on one another, and each sum
// still runs in increasing k from zero, so its rounding is that of the plain loop.
template <int W>
[[gnu::always_inline]] inline void dotblock(const double* p, const double* a, int mp, int k0,
                                            int k1, int j, double* sums) {
  double s[W] = {};
  for (int k = k0; k < k1; ++k) {
    const double pk = p[k];
    for (int c = 0; c < W; ++c) s[c] += pk * a[mp * (j + c) + k];
  }
  for (int c = 0; c < W; ++c) sums[j + c] = s[c];
}

// The plane rotation of two columns, element by element: (x, z) <- (x c + z s, -x s + z c).
[[gnu::always_inline]] inline void rotate(double* x, double* z, int count, double c, double s) {
  for (int j = 0; j < count; ++j) {
    const double xj = x[j];
    const double zj = z[j];
    x[j] = xj * c + zj * s;
    z[j] = -xj * s + zj * c;
  }
}

}  // namespace

LSQ_CLONES void columndots(const double* p, ConstMatrixView av, int k0, int k1, int j0, int j1,
                           double* sums) {
  const double* a = av.data;
  const int mp = av.ld;
  int j = j0;
  for (; j + 8 <= j1; j += 8) dotblock<8>(p, a, mp, k0, k1, j, sums);
  if (j + 4 <= j1) {
    dotblock<4>(p, a, mp, k0, k1, j, sums);
    j += 4;
  }
  switch (j1 - j) {
    case 3:
      dotblock<3>(p, a, mp, k0, k1, j, sums);
      break;
    case 2:
      dotblock<2>(p, a, mp, k0, k1, j, sums);
      break;
    case 1:
      dotblock<1>(p, a, mp, k0, k1, j, sums);
      break;
    default:
      break;
  }
}

double svdhyp(double a, double b) {
  const double p = std::fabs(a);
  const double q = std::fabs(b);
  if (p > q) {
    const double r = q / p;
    return p * std::sqrt(1.0 + r * r);
  }
  if (q == 0.0) return 0.0;
  const double r = p / q;
  return q * std::sqrt(1.0 + r * r);
}

LSQ_CLONES int svdcmp(MatrixView av, double* w, MatrixView vv) {
  const int m = av.rows, n = av.cols, mp = av.ld, np = vv.ld;
  assert(n <= max_params && m <= mp && n <= np && n <= vv.rows && n <= vv.cols);
  double* a = av.data;
  double* v = vv.data;
  // Column j of A starts at a + mp * j, column j of V at v + np * j.
  auto A = [a, mp](int i, int j) -> double& { return a[i + mp * j]; };
  auto V = [v, np](int i, int j) -> double& { return v[i + np * j]; };
  auto negligible = [](double x, double nb) { return std::fabs(x) + nb == nb; };

  std::array<double, max_params> e;
  std::array<double, max_params> dots;
  std::array<double, row_block> rows;
  double g = 0, scale = 0, nb = 0, s = 0, f = 0, h = 0;
  double c = 0, x = 0, y = 0, z = 0;
  int l = 0;
  int nonconverged = 0;
  // The next column's sum of magnitudes, taken as the row transformation finishes each block of
  // it (same terms, same order), so that its additions overlap the rest of that work.
  double next_scale = 0;
  bool have_next = false;

  // Householder reduction to upper bidiagonal form: w the diagonal, e the superdiagonal.
  for (int i = 0; i < n; ++i) {
    l = i + 1;
    e[i] = scale * g;
    g = s = scale = 0;
    const bool scaled = have_next;
    have_next = false;
    if (i < m) {
      double* ai = a + mp * i;
      if (scaled) {
        scale = next_scale;
      } else {
        for (int k = i; k < m; ++k) scale += std::fabs(ai[k]);
      }
      if (scale != 0.0) {
        for (int k = i; k < m; ++k) {
          ai[k] /= scale;
          s += ai[k] * ai[k];
        }
        f = ai[i];
        g = -sign(std::sqrt(s), f);
        h = f * g - s;
        ai[i] = f - g;
        // Column j's update touches only column j, so all the sums can come first.
        columndots(ai, av, i, m, l, n, dots.data());
        for (int j = l; j < n; ++j) {
          double* aj = a + mp * j;
          s = dots[j];
          f = s / h;
          for (int k = i; k < m; ++k) aj[k] += f * ai[k];
        }
        for (int k = i; k < m; ++k) ai[k] *= scale;
      }
    }
    w[i] = scale * g;
    g = s = scale = 0;
    if (i < m && i != n - 1) {
      for (int k = l; k < n; ++k) scale += std::fabs(A(i, k));
      if (scale != 0.0) {
        for (int k = l; k < n; ++k) {
          A(i, k) /= scale;
          s += A(i, k) * A(i, k);
        }
        f = A(i, l);
        g = -sign(std::sqrt(s), f);
        h = f * g - s;
        A(i, l) = f - g;
        for (int k = l; k < n; ++k) e[k] = A(i, k) / h;
        next_scale = 0;
        have_next = true;
        // Row j's sum and update touch only row j: a block of rows goes down the columns
        // together, each sum still in increasing k.
        for (int j0 = l; j0 < m; j0 += row_block) {
          const int nj = (m - j0 < row_block ? m - j0 : row_block);
          // The first term added to 0 here, as the loop would: no memset for the block.
          {
            const double ail = A(i, l);
            const double* al = a + mp * l + j0;
            for (int j = 0; j < nj; ++j) rows[j] = 0.0 + al[j] * ail;
          }
          for (int k = l + 1; k < n; ++k) {
            const double aik = A(i, k);
            const double* ak = a + mp * k + j0;
            for (int j = 0; j < nj; ++j) rows[j] += ak[j] * aik;
          }
          for (int k = l; k < n; ++k) {
            const double ek = e[k];
            double* ak = a + mp * k + j0;
            for (int j = 0; j < nj; ++j) ak[j] += rows[j] * ek;
          }
          const double* al = a + mp * l + j0;
          for (int j = 0; j < nj; ++j) next_scale += std::fabs(al[j]);
        }
        for (int k = l; k < n; ++k) A(i, k) *= scale;
      }
    }
    const double bound = std::fabs(w[i]) + std::fabs(e[i]);
    if (bound > nb) nb = bound;
  }

  // Right-hand transformations into V; l and g carry over from the reduction.
  for (int i = n - 1; i >= 0; --i) {
    if (i < n - 1) {
      if (g != 0.0) {
        for (int j = l; j < n; ++j) V(j, i) = (A(i, j) / A(i, l)) / g;
        for (int j = l; j < n; ++j) {
          s = 0;
          for (int k = l; k < n; ++k) s += A(i, k) * V(k, j);
          for (int k = l; k < n; ++k) V(k, j) += s * V(k, i);
        }
      }
      for (int j = l; j < n; ++j) V(i, j) = V(j, i) = 0;
    }
    V(i, i) = 1;
    g = e[i];
    l = i;
  }

  // Left-hand transformations into A, which becomes U.
  for (int i = (m < n ? m : n) - 1; i >= 0; --i) {
    l = i + 1;
    g = w[i];
    for (int j = l; j < n; ++j) A(i, j) = 0;
    double* ai = a + mp * i;
    if (g != 0.0) {
      g = 1 / g;
      columndots(ai, av, l, m, l, n, dots.data());
      for (int j = l; j < n; ++j) {
        double* aj = a + mp * j;
        s = dots[j];
        f = (s / ai[i]) * g;
        for (int k = i; k < m; ++k) aj[k] += f * ai[k];
      }
      for (int j = i; j < m; ++j) ai[j] *= g;
    } else {
      for (int j = i; j < m; ++j) ai[j] = 0;
    }
    ai[i] += 1;
  }

  // Diagonalisation of the bidiagonal form, one singular value at a time from the bottom.
  for (int k = n - 1; k >= 0; --k) {
    for (int its = 1; its <= max_its; ++its) {
      bool cancel = true;
      int nm = 0;
      for (l = k; l >= 0; --l) {
        nm = l - 1;
        // e[0] is zero, so the scan stops at l = 0 before w[-1] is read.
        if (negligible(e[l], nb)) {
          cancel = false;
          break;
        }
        if (negligible(w[nm], nb)) break;
      }
      if (cancel) {
        // w[nm] is negligible: chase e[l] out by rotations from the left.
        c = 0;
        s = 1;
        for (int i = l; i <= k; ++i) {
          f = s * e[i];
          e[i] = c * e[i];
          if (negligible(f, nb)) break;
          g = w[i];
          h = svdhyp(f, g);
          w[i] = h;
          h = 1 / h;
          c = g * h;
          s = -f * h;
          rotate(a + mp * nm, a + mp * i, m, c, s);
        }
      }
      z = w[k];
      if (l == k) {
        if (z < 0.0) {
          w[k] = -z;
          double* vk = v + np * k;
          for (int j = 0; j < n; ++j) vk[j] = -vk[j];
        }
        break;
      }
      // The last sweep is still made; its value is taken as it stands.
      if (its == max_its) ++nonconverged;

      // Shift from the bottom 2 x 2 minor.
      x = w[l];
      nm = k - 1;
      y = w[nm];
      g = e[nm];
      h = e[k];
      f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2 * h * y);
      g = svdhyp(f, 1);
      f = ((x - z) * (x + z) + h * (y / (f + sign(g, f)) - h)) / x;

      // QR sweep: Givens rotations chase the bulge down the bidiagonal.
      c = s = 1;
      for (int j = l; j <= nm; ++j) {
        const int i = j + 1;
        g = e[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = svdhyp(f, h);
        e[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = -x * s + g * c;
        h = y * s;
        y = y * c;
        rotate(v + np * j, v + np * i, n, c, s);
        z = svdhyp(f, h);
        w[j] = z;
        if (z != 0.0) {
          z = 1 / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = -s * g + c * y;
        rotate(a + mp * j, a + mp * i, m, c, s);
      }
      e[l] = 0;
      e[k] = f;
      w[k] = x;
    }
  }
  return nonconverged;
}

}  // namespace lsq
