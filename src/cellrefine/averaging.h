// The cell averaged over the sixteen subsets of zero shift, displacement, transparency and flat
// specimen with AICc weights, so that its esd carries the uncertainty of which error terms the
// data need. averagecells works on the subsets' fits as given; averagerefine makes them, and
// rejectoutliers drops the lines that the others do not account for; writing the result is the
// callers'.
#pragma once

#include <array>
#include <vector>

#include "cellrefine/data_set.h"
#include "cellrefine/refine.h"
#include "cellrefine/refined_cell.h"

namespace cellrefine {

// The subsets of the four error terms: subset c holds zero shift when c & 4, displacement when
// c & 2, transparency when c & 1 and the flat specimen when c & 8, so that the first eight are
// the automatic mode's subsets in its order of fits (subsetterms) and each of the next eight adds
// the flat specimen to one of them. Subset 0 is the cell alone.
inline constexpr int average_count = 16;

// The four flags of subset c: zero shift, displacement, transparency, flat specimen.
std::array<bool, 4> averageterms(int c);

// The user-defined selection of subset c.
ErrorTermSelection averageselection(int c);

// What the averaging needs of one subset's fits.
struct SubsetFit {
  std::array<bool, 4> terms{};  // zero shift, displacement, transparency, flat specimen
  double chisq = 0;             // chi-square of the trial fit (nominal sigma)
  int params = 0;               // M
  int freedom = 0;              // N - M
  bool cell_formed = false;     // the final fit gave a cell and a volume
  // It leaves undetermined a cell parameter or the volume that the cell alone determines.
  bool undetermined = false;
  double mu = 0;      // refined absorption coefficient (1/mm) when transparency is held
  double flat = 0;    // refined flat-specimen coefficient when that term is held
  UnitCell cell;      // angles in degrees
  CellErrors errors;  // angle errors in degrees
  double volume = 0;
};

enum class Admission {
  admitted,
  few_degrees_of_freedom,
  no_cell,
  negative_absorption,
  no_divergence,  // a flat-specimen coefficient of 0 or more: no real equatorial divergence
  undetermined,   // the lines do not determine its cell where the cell alone's they do
};

// In this order: fewer than 3 degrees of freedom, no cell, a cell the lines leave undetermined
// where the cell alone's they determine, a transparency with mu not above 0, a
// flat specimen with a coefficient not below 0.
Admission admission(const SubsetFit& fit);

// N ln(chisq/N) + 2K + 2K(K+1)/(N-K-1) with K = M + 1; NaN when N - K - 1 < 1 or chisq <= 0.
double aicc(double chisq, int count, int params);

struct Estimate {
  double value = 0;
  double esd = 0;
};

// x = sum w x_S, esd = sum w sqrt(sigma_S^2 + (x_S - x)^2); w sums to 1 over the terms with w > 0.
// averagecells first raises each sigma_S by the distance of subset S from the admitted subsets
// holding one term more or zero shift and displacement both (see there).
Estimate averaged(const double* values, const double* esds, const double* weights, int count);

struct SubsetWeight {
  Admission admission = Admission::admitted;
  double aicc = 0;    // NaN when undefined
  double weight = 0;  // 0 for an inadmissible subset
};

// Zero shift and displacement shift the low angles alike and are told apart by the high ones
// alone, so the weights cannot say that a set which needs one of them lacks the other: where the
// top subset holds one of the two and the subset holding both (with the top's other terms) is
// admitted, the average quotes, parameter by parameter, the larger of its own esd and that
// subset's. Without either at the top nothing says that the lines carry a shift at all.
struct AveragedResult {
  bool ok = false;  // some subset was admissible (the cell alone, whenever the data allow it)
  std::array<SubsetWeight, average_count> subsets{};
  UnitCell cell;      // the parameters held by the crystal system are those of the top subset
  CellErrors errors;  // those held by the system: their master's esd, or 0 for a fixed angle
  double volume = 0;
  std::array<double, 4> importance{};  // zero shift, displacement, transparency, flat specimen
  int top = 0;                         // the subset of highest weight (the first on a tie)
  bool determined = false;             // its weight is 0.5 or more: its terms are determined
  // The subset holding zero shift and displacement whose esds were quoted (above), -1 when none
  // or when none of its esds is the larger; the largest ratio of its esd to the average's own,
  // and the cell parameter (0 to 5, a to gamma) that has it.
  int pair = -1;
  double pair_ratio = 0;
  int pair_parameter = 0;
};

// fits[c] belongs to averageterms(c); count is N. Weights exp(-(AICc - min)/2), normalised over
// the admissible subsets; when some admissible fit is exact (chisq 0), the first of them with the
// fewest parameters takes the whole weight.
AveragedResult averagecells(CrystalSystem system, int count,
                            const std::array<SubsetFit, average_count>& fits);

// The studentized deleted residuals of the largest admissible subset: the most error terms, of
// those the highest weight. It nests every admissible subset, so no term the others lack leaves
// its error in its residuals: a line beyond the bound there as well as in the top subset is one
// that no admissible model of the errors accounts for.
struct LargestSubsetTest {
  int subset = -1;              // -1: nothing averaged
  std::vector<double> rstudent;  // N of them, NaN where undefined; empty when it is the top subset
  double bound = 0;              // bonferronibound(N, nu - 1) of its fit; NaN when nu < 2
};

// The largest admissible subset of an average (-1 when none is admissible).
int largestsubset(const AveragedResult& average, const std::array<SubsetFit, average_count>& fits);

// The sixteen subsets refined one by one as user-defined refinements, and their average.
struct AveragedRefinement {
  std::array<Selection, average_count> chosen{};
  std::array<RefinementResult, average_count> results{};  // status refused when chosen[c] was
  std::array<SubsetFit, average_count> fits{};
  AveragedResult average;
  LargestSubsetTest largest;
};

// data: theta of every reflection filled, no known corrections. The equations are set up once and
// each subset fitted from them: its trial chi-square is the automatic mode's for the same columns
// (the first eight) to the last digit. The cell alone (chosen[0], results[0]) fails as an
// ordinary refinement would; average.ok is false also when it leaves fewer than 3 degrees of
// freedom. On return, work holds the equations of the top subset's final fit (of the last subset
// when nothing was averaged), and largest the residual test of the largest admissible subset.
void averagerefine(const DataSet& data, const CorrectionSettings& corrections, RefineWork& work,
                   AveragedRefinement& out, const Weighting& weighting = {});

// A line dropped by rejectoutliers: its place in the data set given to it, the line itself, its
// studentized deleted residual in the subset that judged it and the bound it exceeded.
struct RejectedLine {
  int index = 0;  // 0-based, in the data set as given
  Reflection line;
  double rstudent = 0;
  double bound = 0;
};

inline constexpr int max_rejected = 2;
// Lines left out in turn to find the candidate: all of them up to this many, else this many of
// those with the largest |t| in the top subset.
inline constexpr int max_candidates = 32;

// The averaged refinement with outliers dropped. Each line (up to max_candidates of them) is
// left out in turn and the rest averaged; the candidate is the line whose absence gives the
// lowest AICc of the top subset. It is judged in the fit of all the lines by the top subset of
// the rest, or by the top subset of all the lines when the other holds a term this one lacks: it
// goes when its |t| (studentized deleted residual) there exceeds the Bonferroni bound for N lines
// (2N when the subset is not the top one: two subsets looked at) on the deleted fit's N - M - 1
// degrees of freedom, and the rest is averaged again; at most max_rejected lines, and never one
// whose loss would leave the cell alone too few lines to average. kept is the data set without
// them (a copy of data when none went). out and work as averagerefine leaves them for kept.
void rejectoutliers(const DataSet& data, const CorrectionSettings& corrections, RefineWork& work,
                    AveragedRefinement& out, DataSet& kept, std::vector<RejectedLine>& rejected,
                    const Weighting& weighting = {});

}  // namespace cellrefine
