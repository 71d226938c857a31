// The C++ call that torvanew.refine makes, timed in process without Python: the median time per
// call over rounds of calls, for bench/python_overhead.py to set against the Python call.
//   bridge_time FILE TERMS CALLS ROUNDS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "python/bridge.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bridge_time FILE TERMS CALLS ROUNDS\n");
    return 2;
  }
  const python::FileRead read = python::readfile(argv[1]);
  python::Options options;
  if (read.fault || python::parseoptions(argv[2], "", options)) {
    std::fprintf(stderr, "bridge_time: %s: cannot be read or refined\n", argv[1]);
    return 1;
  }
  const int calls = std::atoi(argv[3]), rounds = std::atoi(argv[4]);
  std::vector<double> per_call;
  python::Refined out;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) python::refine(read.sets[0], options, out);
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    per_call.push_back(took.count() / calls);
  }
  std::sort(per_call.begin(), per_call.end());
  std::printf("%.1f %.1f %.1f\n", per_call[per_call.size() / 4], per_call[per_call.size() / 2],
              per_call[per_call.size() * 3 / 4]);
  return out.outcome.error ? 1 : 0;
}
