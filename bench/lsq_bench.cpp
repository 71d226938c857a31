// Cost of one fit (svdlsq then svdcov) at the largest size a data set allows (300 x 10) and at a
// small one (30 x 3), beside LAPACK's dgelsd on the same weighted problems as a reference.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "lsq/covariance.h"
#include "lsq/fit.h"

#ifdef TORVANEW_HAVE_LAPACK
extern "C" void dgelsd_(const int* m, const int* n, const int* nrhs, double* a, const int* lda,
                        double* b, const int* ldb, double* s, const double* rcond, int* rank,
                        double* work, const int* lwork, int* iwork, int* info);
#endif

namespace {

struct Problem {
  int m = 0, n = 0;
  std::vector<double> x;  // m x n, column by column
  std::vector<double> y, sig;
};

// A fixed pseudo-random problem; the uniform mapping is ours because std distributions differ.
Problem make_problem(int m, int n) {
  std::mt19937_64 gen(20240601);
  auto uniform = [&gen] { return static_cast<double>(gen() >> 11) * 0x1.0p-52 - 1.0; };
  Problem p{m, n, std::vector<double>(static_cast<size_t>(m) * n), std::vector<double>(m),
            std::vector<double>(m)};
  for (double& v : p.x) v = uniform();
  for (int i = 0; i < m; ++i) {
    p.y[i] = uniform();
    p.sig[i] = 1.0 + 0.5 * uniform();
  }
  return p;
}

void BM_svdlsq_svdcov(benchmark::State& state) {
  const Problem p =
      make_problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  auto work = std::make_unique<lsq::FitWorkspace>();
  const lsq::ConstMatrixView x{p.x.data(), p.m, p.n, p.m};
  for (auto _ : state) {
    lsq::FitResult r = lsq::svdlsq(x, p.y.data(), p.sig.data(), *work);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_svdlsq_svdcov)->Args({300, 10})->Args({30, 3});

#ifdef TORVANEW_HAVE_LAPACK
// dgelsd overwrites its inputs, so each iteration weights the design again, as svdlsq does.
void BM_dgelsd(benchmark::State& state) {
  const Problem p =
      make_problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const int m = p.m, n = p.n, nrhs = 1, lda = m, ldb = m;
  const double rcond = 1e-5;
  std::vector<double> a(static_cast<size_t>(m) * n), b(m), s(n);
  int rank = 0, info = 0, lwork = -1;
  double query = 0;
  int iquery = 0;
  dgelsd_(&m, &n, &nrhs, a.data(), &lda, b.data(), &ldb, s.data(), &rcond, &rank, &query, &lwork,
          &iquery, &info);
  lwork = static_cast<int>(query);
  std::vector<double> work(static_cast<size_t>(lwork));
  std::vector<int> iwork(static_cast<size_t>(iquery > 1 ? iquery : 1));
  for (auto _ : state) {
    for (int i = 0; i < m; ++i) {
      const double t = 1.0 / p.sig[i];
      for (int j = 0; j < n; ++j) a[i + m * j] = p.x[i + m * j] * t;
      b[i] = p.y[i] * t;
    }
    dgelsd_(&m, &n, &nrhs, a.data(), &lda, b.data(), &ldb, s.data(), &rcond, &rank, work.data(),
            &lwork, iwork.data(), &info);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  if (info != 0) state.SkipWithError("dgelsd failed");
}
BENCHMARK(BM_dgelsd)->Args({300, 10})->Args({30, 3});
#endif

}  // namespace

BENCHMARK_MAIN();
