// The cell averaged over the eight subsets (subsetterms, data_set.h) of zero shift, displacement and transparency with
// AICc weights, so that its esd carries the uncertainty of which error terms the data need.
// averagecells works on the subsets' fits as given; averagerefine makes them; writing the
// result is the callers'.
#pragma once

#include <array>

#include "cellrefine/data_set.h"
#include "cellrefine/refine.h"
#include "cellrefine/refined_cell.h"

namespace cellrefine {

// What the averaging needs of one subset's fits.
struct SubsetFit {
  std::array<bool, 3> terms{};  // zero shift, displacement, transparency
  double chisq = 0;             // chi-square of the trial fit (nominal sigma)
  int params = 0;               // M
  int freedom = 0;              // N - M
  bool cell_formed = false;     // the final fit gave a cell and a volume
  double mu = 0;                // refined absorption coefficient (1/mm) when transparency is held
  UnitCell cell;                // angles in degrees
  CellErrors errors;            // angle errors in degrees
  double volume = 0;
};

enum class Admission { admitted, few_degrees_of_freedom, no_cell, negative_absorption };

// In this order: fewer than 3 degrees of freedom, no cell, a transparency with mu not above 0.
Admission admission(const SubsetFit& fit);

// N ln(chisq/N) + 2K + 2K(K+1)/(N-K-1) with K = M + 1; NaN when N - K - 1 < 1 or chisq <= 0.
double aicc(double chisq, int count, int params);

struct Estimate {
  double value = 0;
  double esd = 0;
};

// x = sum w x_S, esd = sum w sqrt(sigma_S^2 + (x_S - x)^2); w sums to 1 over the terms with w > 0.
Estimate averaged(const double* values, const double* esds, const double* weights, int count);

struct SubsetWeight {
  Admission admission = Admission::admitted;
  double aicc = 0;    // NaN when undefined
  double weight = 0;  // 0 for an inadmissible subset
};

struct AveragedResult {
  bool ok = false;  // some subset was admissible (the cell alone, whenever the data allow it)
  std::array<SubsetWeight, subset_count> subsets{};
  UnitCell cell;      // the parameters held by the crystal system are those of the top subset
  CellErrors errors;  // those held by the system: their master's esd, or 0 for a fixed angle
  double volume = 0;
  std::array<double, 3> importance{};  // zero shift, displacement, transparency
  int top = 0;                         // the subset of highest weight (the first on a tie)
  bool determined = false;             // its weight is 0.5 or more: its terms are determined
};

// fits[c] belongs to subsetterms(c); count is N. Weights exp(-(AICc - min)/2), normalised over
// the admissible subsets; when some admissible fit is exact (chisq 0), the first of them with the
// fewest parameters takes the whole weight.
AveragedResult averagecells(CrystalSystem system, int count,
                            const std::array<SubsetFit, subset_count>& fits);

// The eight subsets refined one by one as user-defined refinements, and their average.
struct AveragedRefinement {
  std::array<Selection, subset_count> chosen{};
  std::array<RefinementResult, subset_count> results{};  // status refused when chosen[c] was
  std::array<SubsetFit, subset_count> fits{};
  AveragedResult average;
};

// data: theta of every reflection filled, no known corrections. The cell alone (chosen[0],
// results[0]) fails as an ordinary refinement would; average.ok is false also when it leaves
// fewer than 3 degrees of freedom. The flat-specimen term is never refined. On return, work holds
// the equations of the top subset's final fit (of the last subset when nothing was averaged).
void averagerefine(const DataSet& data, const CorrectionSettings& corrections, RefineWork& work,
                   AveragedRefinement& out);

}  // namespace cellrefine
