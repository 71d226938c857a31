// Student's t distribution, for the bound that a deleted residual is judged against.
#pragma once

namespace cellrefine {

// P(T > t) for nu degrees of freedom (nu >= 1); t may be any finite value.
double tupper(double t, int nu);

// The t with P(T > t) = q, for 0 < q < 1 and nu >= 1; NaN otherwise.
double tupperquantile(double q, int nu);

// The Bonferroni bound for the largest |t| of `lines` studentized deleted residuals: a two-sided
// test at 5 % over all the lines, t with upper tail 0.05 / (2 lines) on `freedom` degrees of
// freedom (those of the fit without the line). NaN when freedom < 1 or lines < 1.
double bonferronibound(int lines, int freedom);

}  // namespace cellrefine
