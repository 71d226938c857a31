// Cost of a whole automatic refinement of a triclinic data set (eight trial fits, the F-test, the
// final fit, the refined cell with its errors and the d-spacing table) at 300 lines and at 30.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "cellrefine/refine.h"

namespace {

using cellrefine::DataSet;

// Lines of a triclinic cell from its reciprocal metric (the inverse of the direct one), with a
// zero shift and a little noise, spread over 12 to 150 degrees two-theta.
std::unique_ptr<DataSet> triclinic(int lines) {
  const double pi = std::acos(-1.0), lambda = 1.5405929;
  const double a = 7.1, b = 8.3, c = 9.2;
  const double ca = std::cos(101.3 * pi / 180), cb = std::cos(95.7 * pi / 180),
               cg = std::cos(84.2 * pi / 180);
  const double g[3][3] = {{a * a, a * b * cg, a * c * cb},
                          {a * b * cg, b * b, b * c * ca},
                          {a * c * cb, b * c * ca, c * c}};
  const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) -
                     g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                     g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
  double gs[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      gs[i][j] = (g[i1][j1] * g[i2][j2] - g[i1][j2] * g[i2][j1]) / det;
    }
  struct Line {
    int h, k, l;
    double q;
  };
  std::vector<Line> all;
  for (int h = -6; h <= 6; ++h)
    for (int k = -6; k <= 6; ++k)
      for (int l = -6; l <= 6; ++l) {
        const int first = h != 0 ? h : k != 0 ? k : l;
        if (first <= 0) continue;
        const double v[3] = {double(h), double(k), double(l)};
        double q = 0;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) q += v[i] * gs[i][j] * v[j];
        const double s = lambda * std::sqrt(q) / 2;
        if (s > std::sin(6 * pi / 180) && s < std::sin(75 * pi / 180)) all.push_back({h, k, l, q});
      }
  std::sort(all.begin(), all.end(), [](const Line& x, const Line& y) { return x.q < y.q; });

  auto d = std::make_unique<DataSet>();
  d->system_code = 1;
  d->wavelength = lambda;
  d->goniometer_radius = 240;
  d->trial_cell = {7.11, 8.29, 9.21, 101.2, 95.8, 84.1};
  std::mt19937 gen(5);
  const std::size_t step = all.size() / static_cast<std::size_t>(lines);
  d->reflections.resize(static_cast<std::size_t>(lines));
  for (int i = 0; i < lines; ++i) {
    const Line& ln = all[static_cast<std::size_t>(i) * step];
    const double noise = 0.002 * (static_cast<double>(gen()) / 4294967296.0 - 0.5);
    const double two_theta = std::asin(lambda * std::sqrt(ln.q) / 2) * 360 / pi - 0.03 + noise;
    cellrefine::Reflection& r = d->reflections[static_cast<std::size_t>(i)];
    r.h = ln.h;
    r.k = ln.k;
    r.l = ln.l;
    r.two_theta_obs = two_theta;
    r.theta = two_theta * pi / 360;
  }
  return d;
}

void BM_refine_automatic_triclinic(benchmark::State& state) {
  const auto data = triclinic(static_cast<int>(state.range(0)));
  auto result = std::make_unique<cellrefine::RefinementResult>();
  auto work = std::make_unique<cellrefine::RefineWork>();
  cellrefine::Selection chosen;
  cellrefine::RefineMemory memory;
  const cellrefine::CorrectionSettings none;
  for (auto _ : state) {
    cellrefine::ErrorTermSelection selection;
    selection.mode = cellrefine::RefinementMode::automatic;
    cellrefine::refine(*data, none, selection, memory, *work, chosen, *result);
    benchmark::DoNotOptimize(result->volume);
    benchmark::ClobberMemory();
  }
  state.counters["zero_shift"] = result->selection.zero_shift ? 1 : 0;
}
BENCHMARK(BM_refine_automatic_triclinic)->Arg(300)->Arg(30)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
