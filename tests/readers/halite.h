// Halite as examples/TORVA.TVA holds it (the file's own numbers), and the same lines written in
// the other formats, for the readers' tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cellrefine/corrections.h"
#include "cellrefine/refine.h"

namespace halite {

struct Line {
  std::int32_t h, k, l;
  double two_theta;
  double aux;
};

inline constexpr double wavelength = 1.54056;
inline constexpr double radius = 240;

inline const std::vector<Line>& lines() {
  static const std::vector<Line> table = {
      {1, 1, 1, 27.34730, 0.00030}, {2, 0, 0, 31.68680, 0.00010}, {2, 2, 0, 45.43070, 0.00030},
      {3, 1, 1, 53.8489, 0.0023},   {2, 2, 2, 56.45330, 0.00070}, {4, 0, 0, 66.21260, 0.00060},
      {4, 2, 0, 75.26800, 0.00050}, {4, 2, 2, 83.95820, 0.00080}, {4, 4, 0, 101.1383, 0.0036},
      {4, 4, 2, 110.0194, 0.0017},  {6, 2, 0, 119.4398, 0.0018},  {6, 2, 2, 129.8396, 0.0019},
  };
  return table;
}

// d = lambda / (2 sin theta)
inline double dof(double two_theta, double lambda = wavelength) {
  return lambda / (2 * std::sin(two_theta / 2 * (4 * std::atan(1.0)) / 180));
}

// Digits enough that the d read back gives the angle to 1e-9 degree.
inline std::string fixed(double x, int decimals) {
  std::ostringstream s;
  s.precision(decimals);
  s << std::fixed << x;
  return s.str();
}

// A data set file's reflection lines (line 5 on): h k l two-theta aux, parsed here by hand so
// that no reader under test gives the expected values.
inline std::vector<Line> tvalines(const std::string& path, double* lambda = nullptr) {
  std::ifstream in(path);
  std::vector<Line> out;
  std::string text;
  for (int n = 1; std::getline(in, text); ++n) {
    std::istringstream s(text);
    if (n == 2 && lambda) s >> *lambda;
    if (n < 5) continue;
    Line l{};
    if (s >> l.h >> l.k >> l.l >> l.two_theta >> l.aux) out.push_back(l);
  }
  return out;
}

// The cell terms alone, no error term: the cell of the lines themselves.
inline cellrefine::UnitCell cellonly(cellrefine::DataSet data) {
  cellrefine::observedthetas(data, {});
  cellrefine::ErrorTermSelection none;
  none.mode = cellrefine::RefinementMode::user_defined;
  cellrefine::RefineMemory memory;
  auto work = std::make_unique<cellrefine::RefineWork>();
  auto result = std::make_unique<cellrefine::RefinementResult>();
  cellrefine::Selection chosen;
  cellrefine::refine(data, {}, none, memory, *work, chosen, *result);
  EXPECT_EQ(result->status, cellrefine::RefineStatus::ok);
  return result->cell;
}

// The data set file's own data set, built here from its numbers: trial cell 5.64.
inline std::unique_ptr<cellrefine::DataSet> tvadataset() {
  auto d = std::make_unique<cellrefine::DataSet>();
  d->wavelength = wavelength;
  d->goniometer_radius = radius;
  d->system_code = 7;
  d->trial_cell = {5.64, 5.64, 5.64, 90, 90, 90};
  for (const Line& l : lines()) {
    cellrefine::Reflection& r = d->reflections.emplace_back();
    r.h = l.h;
    r.k = l.k;
    r.l = l.l;
    r.two_theta_obs = l.two_theta;
    r.auxiliary = l.aux;
  }
  return d;
}

}  // namespace halite
