// The C++ call that torvanew.refine makes, timed in process without Python: the median time per
// call over rounds of calls, for bench/python_overhead.py to set against the Python call.
//   bridge_time FILE TERMS CALLS ROUNDS [keep]
// Without keep every call refines into the one result, as a loop over torvanew.refine that keeps
// each result until the next; its memory is the previous call's, still in the cache. With keep a
// round refines into CALLS results that it keeps to its end and frees after its clock stops, as a
// C++ caller must who wants every outcome and as torvanew.refine_many does (bench/python_many.py
// sets it against refine_many). A first round is made off the clock: the first 2,000 outcomes
// fault some 6,000 fresh pages in from the system (a quarter of the round's time), which a
// process that has refined before, as the Python process of refine_many's rounds has, already
// holds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "python/bridge.h"

int main(int argc, char** argv) {
  if (argc != 5 && !(argc == 6 && std::strcmp(argv[5], "keep") == 0)) {
    std::fprintf(stderr, "usage: bridge_time FILE TERMS CALLS ROUNDS [keep]\n");
    return 2;
  }
  const python::FileRead read = python::readfile(argv[1]);
  python::Options options;
  if (read.fault || python::parseoptions(argv[2], "", options)) {
    std::fprintf(stderr, "bridge_time: %s: cannot be read or refined\n", argv[1]);
    return 1;
  }
  const int calls = std::atoi(argv[3]), rounds = std::atoi(argv[4]);
  const bool keep = argc == 6;
  std::vector<double> per_call;
  python::Refined out;
  bool failed = false;
  for (int r = keep ? -1 : 0; r < rounds; ++r) {
    if (keep) {
      const auto start = std::chrono::steady_clock::now();
      std::vector<python::Refined> all(static_cast<std::size_t>(calls));
      for (python::Refined& one : all) python::refine(read.sets[0], options, one);
      const std::chrono::duration<double, std::nano> took =
          std::chrono::steady_clock::now() - start;
      if (r >= 0) per_call.push_back(took.count() / calls);
      failed = failed || (!all.empty() && all.back().outcome.error);
      continue;  // freed here, off the clock
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) python::refine(read.sets[0], options, out);
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    per_call.push_back(took.count() / calls);
    failed = failed || out.outcome.error;
  }
  std::sort(per_call.begin(), per_call.end());
  std::printf("%.1f %.1f %.1f\n", per_call[per_call.size() / 4], per_call[per_call.size() / 2],
              per_call[per_call.size() * 3 / 4]);
  return failed ? 1 : 0;
}
