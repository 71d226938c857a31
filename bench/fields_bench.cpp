// The cost of one field's text: the 17-digit expansion beside std::to_chars, and the whole
// Fw.d field, on values of the kind a report shows.
#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cmath>
#include <random>
#include <vector>

#include "textio/fields.h"

namespace {

// The fixed seed gives each benchmark the same values. The count is a power of two, so callers can
// cycle through them with & 4095; change both together.
std::vector<double> reportvalues() {
  std::mt19937_64 gen(7);
  std::vector<double> v;
  for (int i = 0; i < 4096; ++i) {
    // gen() % 6 is 0 to 5, so the scale runs from 0.001 to 100.
    const double scale = std::pow(10.0, static_cast<int>(gen() % 6) - 3);
    // The top 53 bits make a fraction in [0, 1); 0.5 at scale 10 gives 0.2 * 100 * 10 = 200. About
    // three in ten are negative.
    v.push_back((static_cast<double>(gen() >> 11) * 0x1.0p-53 - 0.3) * 100 * scale);
  }
  return v;
}

void BM_tochars_17_digits(benchmark::State& state) {
  const auto values = reportvalues();
  std::array<char, 40> buf;
  std::size_t i = 0;
  for (auto _ : state) {
    // Scientific precision 16 counts digits after the point, hence 17 in all.
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(values[i++ & 4095]),
                           std::chars_format::scientific, 16);
    benchmark::DoNotOptimize(r.ptr);
  }
}
BENCHMARK(BM_tochars_17_digits);

void BM_decimal17(benchmark::State& state) {
  const auto values = reportvalues();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(textio::decimal17(values[i++ & 4095]));
}
BENCHMARK(BM_decimal17);

void BM_realfield_F10_6(benchmark::State& state) {
  const auto values = reportvalues();
  std::array<char, 16> buf;
  std::size_t i = 0;
  for (auto _ : state) {
    // Six decimals and the point leave three places, so 200 fits but -200 does not.
    benchmark::DoNotOptimize(textio::putrealfield(buf.data(), values[i++ & 4095], 10, 6));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_realfield_F10_6);

void BM_freereal(benchmark::State& state) {
  const auto values = reportvalues();
  std::array<char, 32> buf;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(textio::putfreereal(buf.data(), values[i++ & 4095]));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_freereal);

}  // namespace

BENCHMARK_MAIN();
