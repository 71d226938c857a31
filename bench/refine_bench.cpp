// Cost of a whole automatic refinement of a triclinic data set (eight trial fits, the F-test, the
// final fit, the refined cell with its errors and the d-spacing table) at 300 lines and at 30; the
// averaged refinement over the sixteen subsets of the same data; the command line's default
// refinement of a data set (the average, its diagnostics and warnings) at 300 and 10,000 lines;
// and LAPACK's dgelsd of a 300 x 10 problem in the same run, the unit the figures are given in.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "cellrefine/averaging.h"
#include "cellrefine/refine.h"
#include "results/refinement.h"

#ifdef TORVANEW_HAVE_LAPACK
extern "C" void dgelsd_(const int* m, const int* n, const int* nrhs, double* a, const int* lda,
                        double* b, const int* ldb, double* s, const double* rcond, int* rank,
                        double* work, const int* lwork, int* iwork, int* info);
#endif

namespace {

using cellrefine::DataSet;

// Lines of a triclinic cell from its reciprocal metric (the inverse of the direct one), with a
// zero shift and a little noise, spread over 12 to 150 degrees two-theta. Indices go to 6 (for
// more than 300 lines, with Mo radiation, as far as it takes to have that many reflections).
std::unique_ptr<DataSet> triclinic(int lines) {
  // Cu Ka1 has about 2,000 reflections of this cell in the range; Mo Ka1 some 20,000.
  const double pi = std::acos(-1.0), lambda = lines > 300 ? 0.7093171 : 1.5405929;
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
  for (int top = 6; all.size() < static_cast<std::size_t>(lines); top += 2) {
    all.clear();
    for (int h = -top; h <= top; ++h)
      for (int k = -top; k <= top; ++k)
        for (int l = -top; l <= top; ++l) {
          const int first = h != 0 ? h : k != 0 ? k : l;
          if (first <= 0) continue;
          const double v[3] = {double(h), double(k), double(l)};
          double q = 0;
          for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) q += v[i] * gs[i][j] * v[j];
          const double s = lambda * std::sqrt(q) / 2;
          if (s > std::sin(6 * pi / 180) && s < std::sin(75 * pi / 180))
            all.push_back({h, k, l, q});
        }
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

// The averaged mode's refinement of the same data: the sixteen subsets and their average.
void BM_refine_averaged_triclinic(benchmark::State& state) {
  const auto data = triclinic(static_cast<int>(state.range(0)));
  auto out = std::make_unique<cellrefine::AveragedRefinement>();
  auto work = std::make_unique<cellrefine::RefineWork>();
  const cellrefine::CorrectionSettings none;
  for (auto _ : state) {
    cellrefine::averagerefine(*data, none, *work, *out);
    benchmark::DoNotOptimize(out->average.volume);
    benchmark::ClobberMemory();
  }
  state.counters["top"] = out->average.top;
}
BENCHMARK(BM_refine_averaged_triclinic)->Arg(300)->Arg(30)->Unit(benchmark::kMicrosecond);

// What the command line does with a data set between reading it and writing it, in its default
// mode: the average, the top subset's diagnostics, the warnings, the outcome.
void BM_refinedataset_default(benchmark::State& state) {
  const auto data = triclinic(static_cast<int>(state.range(0)));
  const results::RefineOptions options;
  for (auto _ : state) {
    const results::DataSetOutcome o = results::refinedataset("bench", *data, options);
    benchmark::DoNotOptimize(o.cell[0].value);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_refinedataset_default)->Arg(300)->Arg(10000)->Unit(benchmark::kMicrosecond);

#ifdef TORVANEW_HAVE_LAPACK
// LAPACK's SVD least squares of a fixed pseudo-random 300 x 10 problem, weighted as svdlsq weights
// its rows (as lsq_bench's BM_dgelsd).
void BM_dgelsd_300x10(benchmark::State& state) {
  const int m = 300, n = 10, nrhs = 1, lda = m, ldb = m;
  std::mt19937_64 gen(20240601);
  auto uniform = [&gen] { return static_cast<double>(gen() >> 11) * 0x1.0p-52 - 1.0; };
  std::vector<double> x(static_cast<std::size_t>(m) * n), y(m), sig(m);
  for (double& v : x) v = uniform();
  for (int i = 0; i < m; ++i) {
    y[static_cast<std::size_t>(i)] = uniform();
    sig[static_cast<std::size_t>(i)] = 1.0 + 0.5 * uniform();
  }
  const double rcond = 1e-5;
  std::vector<double> a(static_cast<std::size_t>(m) * n), b(m), s(n);
  int rank = 0, info = 0, lwork = -1;
  double query = 0;
  int iquery = 0;
  dgelsd_(&m, &n, &nrhs, a.data(), &lda, b.data(), &ldb, s.data(), &rcond, &rank, &query, &lwork,
          &iquery, &info);
  lwork = static_cast<int>(query);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  std::vector<int> iwork(static_cast<std::size_t>(iquery > 1 ? iquery : 1));
  for (auto _ : state) {
    for (int i = 0; i < m; ++i) {
      const double t = 1.0 / sig[static_cast<std::size_t>(i)];
      for (int j = 0; j < n; ++j)
        a[static_cast<std::size_t>(i + m * j)] = x[static_cast<std::size_t>(i + m * j)] * t;
      b[static_cast<std::size_t>(i)] = y[static_cast<std::size_t>(i)] * t;
    }
    dgelsd_(&m, &n, &nrhs, a.data(), &lda, b.data(), &ldb, s.data(), &rcond, &rank, work.data(),
            &lwork, iwork.data(), &info);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  if (info != 0) state.SkipWithError("dgelsd failed");
}
BENCHMARK(BM_dgelsd_300x10)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
