// The lines of the report, in the order they are written. The layouts are the report's own
// and are quoted as they stand; textio renders them.
#include "writers/report.h"

#include <cstdint>
#include <span>
#include <string>

#include "cellrefine/metric.h"
#include "textio/fixed_output.h"
#include "textio/units.h"

namespace writers {

using cellrefine::CorrectionSettings;
using cellrefine::DataSet;
using cellrefine::RefinementResult;
using cellrefine::Reflection;
using textio::report_unit;
using textio::writefixed;
using textio::writefree;

namespace {

void emptyline(int unit) { writefree(unit, std::span<const textio::Value>{}); }

// F9.6 leaves two digits before the point, so lengths fit up to 99.999999.
constexpr const char* lengths_layout =
    "(1X,'a     = ',F9.6,' A,    b    = ',F9.6,' A,    c     =    ',F9.6,' A,')";
constexpr const char* angles_layout =
    "(1X,'Alpha = ',F8.4,' Deg.,  Beta = ',F8.4,' Deg.,  Gamma = ',F8.4,' Deg.')";

// Serves both the trial cell in rephead and the refined one in represults, so a change of layout
// moves both blocks alike.
void cellines(const cellrefine::UnitCell& cell) {
  writefixed(report_unit, lengths_layout, {cell.a, cell.b, cell.c});
  writefixed(report_unit, angles_layout, {cell.alpha, cell.beta, cell.gamma});
}

// One error term: refined, or not refined without known corrections (with them, no line).
void termline(bool refined, bool applied, const char* refined_text, const char* not_refined_text) {
  // The refined test comes first: a refined term gets its line even when known corrections were
  // applied as well.
  if (refined) {
    writefree(report_unit, {refined_text});
  } else if (!applied) {
    writefree(report_unit, {not_refined_text});
  }
}

}  // namespace

// Written for refused data sets too, since writereport calls it before it looks at the refusal. It
// therefore reads only the input data, nothing of the fit.
void rephead(const DataSet& data) {
  writefixed(report_unit, "(A)", {data.title});
  // The 33 blanks put the comma in column 34, just above the gap in "Cohen s" on the next line,
  // where it stands in for the apostrophe. The two layouts have to move together.
  writefixed(report_unit, "(33X,',')", std::span<const textio::Value>{});
  writefixed(report_unit, "(1X,'Refined Cell Dimensions by Cohen s Method of Least',' Squares')",
             std::span<const textio::Value>{});
  // 58 dashes match the length of the heading above; the slash adds a blank line.
  writefixed(report_unit, "(1X,58('-'),/)", std::span<const textio::Value>{});
  writefixed(report_unit, "(A)", {" Refinement Code:"});
  // A code that names no crystal system leaves this line out, and the rest of the head follows as
  // usual.
  if (const auto system = cellrefine::crystalsystem(data.system_code)) {
    std::string name = " ";
    name += cellrefine::facts(*system).name;
    name += " (";
    // Gives a single character, so it holds for codes 0 to 9 only: 3 becomes "(3)".
    name += static_cast<char>('0' + data.system_code);
    name += ')';
    writefixed(report_unit, "(/A)", {name});
  }
  writefixed(report_unit, "(1X,'Wavelength = ',F8.6,' A',/)", {data.wavelength});
  // Codes below 8 head the cell as a trial one, codes from 8 on as plain cell dimensions. Each
  // rule of dashes is as long as its heading, 23 or 15.
  if (data.system_code < 8) {
    writefixed(report_unit, "(1X,'Trial  Cell  Dimensions')", std::span<const textio::Value>{});
    writefixed(report_unit, "(1X,23('-'))", std::span<const textio::Value>{});
  } else {
    writefixed(report_unit, "(1X,'Cell Dimensions')", std::span<const textio::Value>{});
    writefixed(report_unit, "(1X,15('-'))", std::span<const textio::Value>{});
  }
  cellines(data.trial_cell);
}

// Writes the data set between two marker lines in input order: title, wavelength and radius,
// system code, cell, then one line per reflection. The cell is the trial one, not the refined one,
// and the corrections themselves are not among the values.
void writecopy(const DataSet& data) {
  const double pi = cellrefine::pi();
  textio::writefree(report_unit, {" ---CORRECTED INPUT FILE FOR LATER USE---- "});
  textio::writefree(report_unit, std::span<const textio::Value>{});
  textio::writefixed(report_unit, "(A)", {data.title});
  textio::writefixed(report_unit, "(F10.7,F8.3)", {data.wavelength, data.goniometer_radius});
  textio::writefree(report_unit, {data.system_code});
  const cellrefine::UnitCell& t = data.trial_cell;
  textio::writefixed(report_unit, "(3F10.6,3F10.4)", {t.a, t.b, t.c, t.alpha, t.beta, t.gamma});
  for (int i = 0; i < data.count(); ++i) {
    const Reflection& r = data.reflections[static_cast<std::size_t>(i)];
    // The copy carries the corrected angle, so a later run of it applies no correction again.
    const double two_theta = r.theta * 360.0 / pi;
    // theta is in radians, so 0.5 becomes 0.5 * 360 / pi = 57.2958, the doubled angle in degrees
    // at the four decimals written here.
    textio::writefixed(report_unit, "(3I4,2F10.4)", {r.h, r.k, r.l, two_theta, r.auxiliary});
  }
  textio::writefree(report_unit, {" ---END OF THE NEW INPUT FILE ---"});
  textio::writefree(report_unit, std::span<const textio::Value>{});
}

// Called only when known corrections were applied, and before any result of the fit. Each
// correction that is exactly zero is passed over; the corrected copy of the input always follows.
void repcorr(const CorrectionSettings& c, const DataSet& data) {
  // "not 0" is any value other than exactly zero, negative ones included.
  emptyline(report_unit);
  if (c.zero_shift != 0) {
    writefree(report_unit, {"2Theta correction have been made for"});
    writefixed(report_unit, "(A,F10.4,A)", {" 2Theta Zero Shift  = ", c.zero_shift, " (Deg.)"});
  }
  if (c.displacement != 0) {
    writefixed(report_unit, "(A,F10.4,A)", {" Specimen Disp.     = ", c.displacement, " (mm)"});
  }
  // The thickness has no test of its own: it is written only beside a coefficient that is not
  // zero.
  if (c.absorption != 0) {
    writefixed(report_unit, "(A,F10.4,A)", {" Absorption Coeff.  = ", c.absorption, " (1/mm)"});
    writefixed(report_unit, "(A,F10.4,A)", {" Specimen Thickness = ", c.thickness, " (mm)"});
  }
  if (c.divergence_slit != 0) {
    writefixed(report_unit, "(A,F10.4,A)",
               {"  Divergence Slit     = ", c.divergence_slit, " (Deg.)"});
  }
  emptyline(report_unit);
  writecopy(data);
}

// A warning, not an end: writereport goes on to the fit, or to the failure line, after it.
void repunstable() {
  writefree(report_unit, {"BAD DATA OR LATTICE? REFINEMENT NOT STABLE! "});
  writefree(report_unit, {"NO SYSTEMATIC-ERROR FACTORS REFINED."});
}

// Lists the fit's own parameters by position, without names, ahead of the cell that represults
// writes. Only the first params entries of fit.p and p_sd are read, and one index pairs each value
// with its uncertainty.
void repfit(const RefinementResult& result) {
  writefree(report_unit, {" Freedom = ", static_cast<std::int32_t>(result.freedom)});
  writefree(report_unit, {" Refined Parameters   Uncertainty"});
  for (int j = 0; j < result.params; ++j) {
    const auto u = static_cast<std::size_t>(j);
    writefixed(report_unit, "(1x,f12.6,a,f12.6)", {result.fit.p[u], "  +-", result.p_sd[u]});
  }
}

// Needs a finished fit, as cell, errors, terms and table are all read from result without a check.
// The order is cell, error terms, correction function, then the table of reflections.
void represults(const DataSet& data, const CorrectionSettings& corrections,
                const RefinementResult& result) {
  const cellrefine::CellErrors& e = result.cell_errors;
  writefixed(report_unit, "(/,1X,'Refined Cell Dimensions')", std::span<const textio::Value>{});
  cellines(result.cell);
  writefixed(report_unit, "(1X,'Std. Errors in a, b and c are',F9.6,',',F9.6,' and',F9.6,' A')",
             {e.a, e.b, e.c});
  writefixed(report_unit,
             "(1X,'Std. Errors in Alpha, Beta and Gamma are',F7.4,',',F7.4,' and',F7.4,' Deg.',/)",
             {e.alpha, e.beta, e.gamma});
  writefixed(report_unit, "(1X,'Volume = ',F11.4,' A**3,',1X,'Std. Error = ',F8.4,' A**3')",
             {result.volume, e.volume});

  // The selection says which terms were refined; applied only silences the "Not Refined" lines of
  // the three termline calls. With applied set and zero_shift unselected, the report says nothing
  // of the zero shift here.
  const cellrefine::ErrorTermSelection& s = result.selection;
  const cellrefine::ErrorTermValues& t = result.terms;
  const bool applied = corrections.applied;
  termline(s.zero_shift, applied, " Zero-Shift Refined!", " Zero-Shift Not Refined!");
  termline(s.displacement, applied, " Specimen-Dispacement Refined!",
           " Specimen-Dispacement Not Refined!");
  termline(s.transparency, applied, " Specimen-Transparency Refined!",
           " Specimen-Transparency Not Refined!");
  // Unlike the termline calls, an unselected flat-specimen term gets its line whether or not
  // corrections were applied. A selected one depends on the sign: a negative coefficient is
  // reported as a divergence in degrees, while one of 0 or more shows as a bare coefficient, and
  // only without known corrections.
  if (!s.flat_specimen) {
    writefree(report_unit, {" Equatorial Divergence Not Refined!"});
  } else if (t.flat < 0) {
    writefree(report_unit, {" Equatorial Divergence Refined!"});
    writefixed(report_unit, "(1X,'Equatorial Divergence is about',F8.4,' Degree.')",
               {t.divergence});
  } else if (!applied) {
    // A coefficient of 0 or more is no divergence: the bare coefficient is all there is to say.
    writefree(report_unit, {"Refined for Cotan(Theta) term for systematic   error with"});
    writefree(report_unit, {"Coefficient and  Uncertainty:"});
    writefree(report_unit, {t.flat, t.sd_flat});
  }

  // Written whatever was refined. The cotangent term is not part of this function; the branch
  // above deals with it.
  writefixed(report_unit, "(/A)",
             {" Coefficients of Correction Function A + BCosTheta + CSin2Theta are:"});
  // The group repeats three times, so six values make three label and number pairs on one line.
  // The labels here and in the next layout are all ten characters long, which keeps each deviation
  // under its coefficient.
  writefixed(report_unit, "(3(A,F10.6))",
             {" A      = ", t.A, " B      = ", t.B, " C      = ", t.C});
  writefixed(report_unit, "(3(A,F10.6)/)",
             {" S.D. A = ", t.sd_A, " S.D. B = ", t.sd_B, " S.D. C = ", t.sd_C});
  writefixed(report_unit, "(A,F7.4,A,A,F7.4,A)",
             {" Zero = ", t.zero, " Deg 2Th, ", "S.D. Zero = ", t.sd_zero, " Deg 2Th"});
  writefixed(report_unit, "(A,F7.4,A,A,F7.4,A)",
             {" SSD  = ", t.ssd, " mm,", "      S.D. SSD  = ", t.sd_ssd, " mm"});
  writefixed(report_unit, "(A,F7.2,A,A,F7.2,A/)",
             {" mu   = ", t.mu, " (1/mm)", "   S.D. mu   = ", t.sd_mu, " (1/mm)"});

  writefixed(report_unit, "(/,1X,'d-Spacings, etc.')", std::span<const textio::Value>{});
  writefixed(report_unit, "(1X,16('-'))", std::span<const textio::Value>{});
  writefixed(report_unit, "(1X,'n = ',I3)", {static_cast<std::int32_t>(data.count())});
  // The headings are placed by hand over the row layout below: h, k and l stand in columns 4, 7
  // and 10, where the three I3 fields end after the 1X. A change of width in one layout needs the
  // same in the other.
  writefixed(report_unit,
             "(3X,'h',2X,'k',2X,'l',2X,'2THobs',3X,'2THcor',3X,'2THcal',3X,'Del2TH',4X,'Do A',7X,"
             "'Dc A',7X,'ED A',/)",
             std::span<const textio::Value>{});
  for (int i = 0; i < data.count(); ++i) {
    const auto u = static_cast<std::size_t>(i);
    const cellrefine::Reflection& r = data.reflections[u];
    // The table runs parallel to data.reflections, so it must hold at least data.count() entries.
    // Indices and observed angle come from the reflection, the other six values from its result.
    const cellrefine::ReflectionResult& x = result.table[u];
    // Ten values for eleven fields: the line ends before the last 3X and F9.6.
    writefixed(report_unit, "(1X,3I3,3F9.4,F8.4,3F11.6,3X,F9.6)",
               {r.h, r.k, r.l, r.two_theta_obs, x.two_theta_cor, x.two_theta_cal, x.delta_two_theta,
                x.d_obs, x.d_cal, x.delta_d});
  }
}

// The line is built once so that console and report get the same text. writereport passes false
// for on_console and so writes to the report alone.
void reprefused(std::string_view reason, bool on_console) {
  const textio::Value line[] = {" Data set refused: ", reason};
  if (on_console) writefree(textio::console_out, line);
  writefree(report_unit, line);
}

void repfailed(bool on_console) {
  const char* text = " Refinement failed: the refined coefficients describe no cell";
  if (on_console) writefree(textio::console_out, {text});
  writefree(report_unit, {text});
}

// The order of the tests decides how far a report goes. A refusal ends it after the head;
// corrections and the instability warning come next and end nothing; a failed fit ends it with one
// line.
void writereport(const results::DataSetOutcome& outcome) {
  if (!outcome.core) return;  // not read: nothing to report
  const results::CoreRun& r = *outcome.core;
  rephead(r.data);
  if (r.refusal) {
    reprefused(*r.refusal, false);
    return;
  }
  if (r.corrections.applied) repcorr(r.corrections, r.data);
  if (r.unstable) repunstable();
  // Has to stand before repfit and represults, which take the result as fitted. Whatever was
  // written above stays in the report.
  if (!r.fitted) {
    repfailed(false);
    return;
  }
  repfit(r.result);
  represults(r.data, r.corrections, r.result);
}

}  // namespace writers
