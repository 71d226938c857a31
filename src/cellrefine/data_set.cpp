// The crystal systems' table and the counts that follow from a data set and a selection.
#include "cellrefine/data_set.h"

#include <cmath>
#include <limits>

#include "cellrefine/metric.h"

namespace cellrefine {

namespace {

constexpr unsigned A = 1, B = 2, C = 4, D = 8, E = 16, F = 32;

constexpr CellParameter own{};
constexpr CellParameter right{CellRole::fixed, -1, 90.0};
constexpr CellParameter hexagonal_gamma{CellRole::fixed, -1, 120.0};
constexpr CellParameter like_a{CellRole::tied, 0, 0.0};
constexpr CellParameter like_alpha{CellRole::tied, 3, 0.0};

// Indexed by code - 1. On hexagonal axes F = A (gamma* = 60 degrees), so the first term moves F.
// Monoclinic: b unique. Rhombohedral: rhombohedral axes.
constexpr std::array<SystemFacts, 7> table{{
    {6, {A, B, C, D, E, F}, "Triclinic", {own, own, own, own, own, own}},
    {4, {A, B, C, E}, "Monoclinic", {own, own, own, right, own, right}},
    {3, {A, B, C}, "Orthorhombic", {own, own, own, right, right, right}},
    {2, {A | B | F, C}, "Hexagonal", {own, like_a, own, right, right, hexagonal_gamma}},
    {2, {A | B | C, D | E | F}, "Rhombohedral", {own, like_a, like_a, own, like_alpha, like_alpha}},
    {2, {A | B, C}, "Tetragonal", {own, like_a, own, right, right, right}},
    {1, {A | B | C}, "Cubic", {own, like_a, like_a, right, right, right}},
}};

// A tied parameter equals a free one, never another tied one: one pass over the table fills a cell.
constexpr bool tiedtofree() {
  for (const SystemFacts& f : table)
    for (const CellParameter& p : f.cell)
      if (p.role == CellRole::tied &&
          (p.to < 0 || p.to > 5 || f.cell[static_cast<std::size_t>(p.to)].role != CellRole::free))
        return false;
  return true;
}
static_assert(tiedtofree());

}  // namespace

std::optional<CrystalSystem> crystalsystem(std::int32_t code) {
  if (code < 1 || code > 7) return std::nullopt;
  return static_cast<CrystalSystem>(code);
}

const SystemFacts& facts(CrystalSystem system) {
  return table[static_cast<std::size_t>(static_cast<std::int32_t>(system) - 1)];
}

double cellparameter(const UnitCell& cell, int i) {
  switch (i) {
    case 0:
      return cell.a;
    case 1:
      return cell.b;
    case 2:
      return cell.c;
    case 3:
      return cell.alpha;
    case 4:
      return cell.beta;
    default:
      return cell.gamma;
  }
}

void setcellparameter(UnitCell& cell, int i, double value) {
  switch (i) {
    case 0:
      cell.a = value;
      break;
    case 1:
      cell.b = value;
      break;
    case 2:
      cell.c = value;
      break;
    case 3:
      cell.alpha = value;
      break;
    case 4:
      cell.beta = value;
      break;
    default:
      cell.gamma = value;
      break;
  }
}

void holdcell(const SystemFacts& facts, UnitCell& cell) {
  for (int i = 0; i < 6; ++i) {
    const CellParameter& p = facts.cell[static_cast<std::size_t>(i)];
    if (p.role == CellRole::tied) setcellparameter(cell, i, cellparameter(cell, p.to));
    if (p.role == CellRole::fixed) setcellparameter(cell, i, p.value);
  }
}

int cellterms(std::int32_t code) {
  const std::optional<CrystalSystem> system = crystalsystem(code);
  return system ? facts(*system).cell_terms : 0;
}

std::array<bool, 3> subsetterms(int c) { return {(c & 4) != 0, (c & 2) != 0, (c & 1) != 0}; }

ErrorTermSelection subsetselection(int c, RefinementMode mode) {
  const std::array<bool, 3> terms = subsetterms(c);
  ErrorTermSelection s;
  s.zero_shift = terms[0];
  s.displacement = terms[1];
  s.transparency = terms[2];
  s.flat_specimen = false;
  s.mode = mode;
  return s;
}

double linesigma(const Weighting& weighting, const Reflection& r) {
  return r.auxiliary > weighting.floor ? r.auxiliary : weighting.floor;
}

int errorterms(const ErrorTermSelection& selection) {
  return int{selection.zero_shift} + int{selection.displacement} + int{selection.transparency} +
         int{selection.flat_specimen};
}

Refusal checkdataset(const DataSet& data, const ErrorTermSelection& selection) {
  Refusal why;
  if (!crystalsystem(data.system_code)) {
    why.kind = RefusalKind::system_code;
    return why;
  }
  if (data.too_many) {
    why.kind = RefusalKind::too_many;
    return why;
  }

  int params = cellterms(data.system_code);
  if (selection.mode == RefinementMode::user_defined) params += errorterms(selection);
  if (data.count() <= params) {
    why.kind = RefusalKind::too_few;
    why.count = data.count();
    why.params = params;
    return why;
  }

  // The volume factor under its root, formed from the angles as the metric forms it. Each cosine
  // carries its rounding, so a factor within a few hundred units in the last place of zero is
  // zero: angles of 120, 120 and 120 degrees close no cell, though their cosines say 1e-15.
  const UnitCell& t = data.trial_cell;
  const double deg = pi() / 180.0;
  const double f2 =
      volumesquare(std::cos(t.alpha * deg), std::cos(t.beta * deg), std::cos(t.gamma * deg));
  constexpr double rounding = 256 * std::numeric_limits<double>::epsilon();
  if (!(t.a > 0) || !(t.b > 0) || !(t.c > 0) || !(f2 > rounding)) {
    why.kind = RefusalKind::no_trial_cell;
    return why;
  }

  for (int i = 0; i < data.count(); ++i) {
    const Reflection& r = data.reflections[static_cast<std::size_t>(i)];
    why.reflection = i + 1;
    if (r.h == 0 && r.k == 0 && r.l == 0) {
      why.kind = RefusalKind::zero_indices;
      return why;
    }
    const double two_theta = r.theta * 360.0 / pi();
    if (!(two_theta > 0 && two_theta < 180)) {
      why.kind = RefusalKind::two_theta_range;
      return why;
    }
  }
  return Refusal{};
}

}  // namespace cellrefine
