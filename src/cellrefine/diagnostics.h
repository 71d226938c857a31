// Regression diagnostics of a final fit: residuals, scatter, correlations, leverage and the
// studentized deleted residual of each line, and the cell refined without a line. Arithmetic on
// the fit's own arrays; the wording of what the numbers mean belongs to the front ends.
#pragma once

#include <array>
#include <vector>

#include "cellrefine/data_set.h"
#include "cellrefine/refine.h"
#include "lsq/fit.h"
#include "lsq/matrix.h"

namespace cellrefine {

struct FitDiagnostics {
  int count = 0;                 // N
  int params = 0;                // M
  int freedom = 0;               // nu = N - M
  double s2 = 0;                 // sum r^2 / nu; NaN when nu < 1
  std::vector<double> residual;  // y - x.p, N of them
  std::vector<double> leverage;  // h_ii = x^T C x
  std::vector<double> rstudent;  // NaN where undefined
  // How far leaving the line out moves the cell coefficients (the first cell_columns): the
  // largest |change| / sd over them, sd = s sqrt(C_jj) of the full fit; NaN where undefined.
  std::vector<double> influence;
  // (C x_i)_j for the first cell_columns j, row by row: the work of the leverages, kept for the
  // influence.
  std::vector<double> cell_products;
  double outlier_bound = 0;  // bonferronibound(N, nu - 1); NaN when nu < 2
  std::array<double, lsq::max_params * lsq::max_params> correlation{};  // M x M, leading dim 10
};

// x: the design with each row divided by its sigma (N x M); y likewise; p: the fitted
// parameters; cov: the unscaled covariance (X^T X)^-1, M x M.
// t_i is NaN when nu < 2, when h_ii is 1 to rounding (the line alone fixes a parameter), or when
// nothing is left to scatter without the line (an exact fit). A correlation with a parameter of
// no variance is NaN. Nothing here traps.
// influence is formed for the first cell_columns parameters (all of them when -1).
void fitdiagnostics(lsq::ConstMatrixView x, const double* y, const double* p,
                    lsq::ConstMatrixView cov, FitDiagnostics& out, int cell_columns = -1);

// The diagnostics of the final fit of a refinement, from its equations as they stand in work
// after finalfit (the sigmas already carry the goodness of fit).
void diagnose(const RefineWork& work, const RefinementResult& result, FitDiagnostics& out);

inline double correlationof(const FitDiagnostics& d, int j, int k) {
  return d.correlation[static_cast<std::size_t>(j + lsq::max_params * k)];
}

// Leverage above 2M/N: a line the fit leans on.
bool highleverage(const FitDiagnostics& d, int i);

// A leverage that matters: leaving the line out moves a free cell parameter by more than
// leverage_shift_limit of its quoted esd, or the leverage is close to 1 (above
// unit_leverage_limit: the line nearly fixes a parameter alone, and an error in it would not show
// in its residual). A line of every data set's fit moves the cell by up to about its esd when it
// is left out; one and a half esds is a line whose error the cell would carry.
inline constexpr double unit_leverage_limit = 0.99;
inline constexpr double leverage_shift_limit = 1.5;

// Whether leaving line i out could move the cell enough to matter: it moves a cell coefficient by
// more than its sd of the fit (the quoted esd is never smaller), and its leverage is not 1.
bool worthrefitting(const FitDiagnostics& d, int i);

// shift: leverageshift of the line's deletion refit (NaN when none was made).
bool leveragematters(double leverage, double shift);

// |t_i| beyond the Bonferroni bound for the N lines: a line that the others do not account for,
// judged so that a set of lines without outliers is flagged in 5 % of data sets.
bool outlier(const FitDiagnostics& d, int i);

// The refined error terms carry the corrected lines away from the cell: the rms of two-theta
// (corrected minus calculated) of the refinement is more than misfit_ratio times that of the cell
// refined alone, and more than misfit_floor degrees. The dialog's automatic mode can refine such
// terms when its linearised fit runs away from the trial cell.
inline constexpr double misfit_ratio = 3.0;
inline constexpr double misfit_floor = 0.001;  // degrees

// The rms of delta two-theta over a table; NaN when a line has no value or the table is empty.
double tablerms(const std::vector<ReflectionResult>& table);

struct Misfit {
  bool misfit = false;
  double rms = 0;            // degrees, the refinement's
  double rms_cell = 0;       // degrees, the cell alone's
  int above = 0, below = 0;  // lines whose calculated two-theta is above, below the corrected
};

Misfit misfitof(const std::vector<ReflectionResult>& refined,
                const std::vector<ReflectionResult>& cell_alone);

// The cell refined without one line, with the error terms of the full refinement held fixed as a
// user-defined selection and the same known corrections (already applied to data's angles).
struct Deletion {
  bool refined = false;  // false: the line cannot be spared (no freedom left, or no cell)
  UnitCell cell;
  CellErrors cell_errors;
  double volume = 0;
  // (without - with) / esd with, for a, b, c, alpha, beta, gamma, volume; NaN where the full
  // refinement gives that parameter no esd (held by the crystal system, or an exact fit).
  std::array<double, 7> shift_in_esd{};
};

void deletionrefit(const DataSet& data, const CorrectionSettings& corrections,
                   const RefinementResult& full, int line, Deletion& out,
                   const Weighting& weighting = {});

// The largest |change| of a free cell parameter (a, b, c and the angles the system leaves free)
// from full to del, over the quoted esd of that parameter (the averaged one in averaged mode);
// NaN when del was not refined.
double leverageshift(const Deletion& del, const RefinementResult& full, const CellErrors& quoted,
                     CrystalSystem system);

// Whether the scatter of the lines grows (or shrinks) with angle, Koenker's studentized form of the
// Breusch-Pagan test: N R^2 of r_i^2 / (1 - h_ii) regressed on tan^2(theta_i), against chi-square
// on 1 degree of freedom. Returns its upper tail probability; NaN with fewer than 4 lines with a
// defined value or no spread in either. theta: the lines' angles in radians, N of them.
double scattertrend(const FitDiagnostics& d, const double* theta);

// Below this the scatter is said to change with angle: 1 % of data sets of equal scatter.
inline constexpr double scatter_trend_level = 0.01;

// Weighted by the lines' own sigma(2theta), the chi-square of a fit in their units: the fit's
// rows are in Q / sin 2theta, 4 / lambda^2 times the angle, so its chi-square is (4/lambda^2)^2
// times the one in angles.
double sigmachisq(const DataSet& data, double chisq);

}  // namespace cellrefine
