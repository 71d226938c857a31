// Prints every bit of many fits: parameters, singular values, chi-square, covariance and U.
// CI runs it in a build with the AVX2 clones and in one without them, and the two outputs must be
// the same byte for byte: the vector code may change the speed, never a result.
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "lsq/fit.h"

namespace {

void put(double x) { std::printf(" %016" PRIx64, std::bit_cast<std::uint64_t>(x)); }

// The problems of the fits as first drawn: up to 300 rows.
constexpr int rows = 300;

}  // namespace

int main() {
  std::mt19937_64 gen(20261222);
  auto uniform = [&gen] { return static_cast<double>(gen() >> 11) * 0x1.0p-53 * 2.0 - 1.0; };
  auto work = std::make_unique<lsq::FitWorkspace>();
  std::vector<double> x(rows * lsq::max_params), y(rows), sig(rows);
  for (int problem = 0; problem < 3000; ++problem) {
    const int n = 1 + static_cast<int>(gen() % lsq::max_params);
    const int m = problem % 3 == 0 ? rows : 1 + static_cast<int>(gen() % rows);
    const int kind = static_cast<int>(gen() % 4);
    for (int j = 0; j < n; ++j) {
      // Columns of very different sizes, a repeated column, a nearly repeated one, a zero one.
      const double scale = kind == 1 ? std::ldexp(1.0, static_cast<int>(gen() % 40) - 20) : 1.0;
      for (int i = 0; i < m; ++i) x[static_cast<std::size_t>(i + m * j)] = uniform() * scale;
      if (kind == 2 && j > 0 && j % 3 == 0) {
        for (int i = 0; i < m; ++i)
          x[static_cast<std::size_t>(i + m * j)] =
              x[static_cast<std::size_t>(i + m * (j - 1))] * (1 + 1e-9 * (j % 2));
      }
      if (kind == 3 && j == n / 2) {
        for (int i = 0; i < m; ++i) x[static_cast<std::size_t>(i + m * j)] = 0;
      }
    }
    for (int i = 0; i < m; ++i) {
      y[static_cast<std::size_t>(i)] = uniform();
      sig[static_cast<std::size_t>(i)] = 0.5 + uniform() * 0.25;
    }
    const lsq::ConstMatrixView design{x.data(), m, n, m};
    const lsq::FitResult r = lsq::svdlsq(design, y.data(), sig.data(), *work);
    std::printf("%d %d %d %d", problem, m, n, r.nonconverged);
    for (int j = 0; j < n; ++j) put(r.p[static_cast<std::size_t>(j)]);
    for (int j = 0; j < n; ++j) put(r.w[static_cast<std::size_t>(j)]);
    put(r.chisq);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) put(r.covariance(i, j));
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i)
        put(work->u[static_cast<std::size_t>(i + m * j)]);  // U has leading dimension m
    std::printf("\n");
  }
  return 0;
}
