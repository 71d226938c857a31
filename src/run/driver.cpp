// The program's main loop: one pass of the dialog, the reading, the refinement and the report
// for each data set, until the user declines another. The computations are cellrefine's; every
// line goes through textio.
#include "run/driver.h"

#include <span>

#include "cellrefine/corrections.h"
#include "results/refusal.h"
#include "run/data_set_file.h"
#include "textio/files.h"
#include "textio/fixed_output.h"
#include "textio/free_input.h"
#include "textio/termination.h"
#include "textio/units.h"
#include "writers/report.h"

namespace run {

using cellrefine::DataSet;
using cellrefine::RefinementMode;
using textio::console_in;
using textio::console_out;
using writers::repcorr;
using writers::repfailed;
using writers::repfit;
using writers::rephead;
using writers::reprefused;
using writers::represults;
using writers::repunstable;

namespace {

void say(std::string_view text) { textio::writefree(console_out, {text}); }

void banner() {
  say(" Least-Squares Refinement of Cell Dimensions from Powder Data");
  say(" by the Cohen Method");
  say(" torvanew: unit-cell refinement from indexed powder lines");
  say(" with zero-shift, displacement, transparency and flat-specimen terms");
  say(" Version 1.0.0");
  say(" Licence: free to use, copy, change and pass on");
  say("  ");
  say(" Answer each question on one line; Enter alone takes the default");
  say(" Data sets are read from .TVA files, reports written to .OUT files");
  say(" At most 300 indexed lines per data set");
  say(" Crystal system codes: 1 triclinic to 7 cubic");
  say("  ");
}

bool yes(const std::string& answer) { return answer[0] == 'Y' || answer[0] == 'y'; }

// One name prompt: the typed line into the 16-character holder, then the file-name rule.
std::string askname(RunState& state, std::string_view default_name, std::string_view upper,
                    std::string_view lower) {
  state.typed_name.assign(name_width, ' ');
  textio::readtext(console_in, state.typed_name);
  return formname(state.typed_name, default_name, upper, lower);
}

bool askyes(RunState& state, std::string_view question) {
  say(question);
  textio::readtext(console_in, state.answer);
  return yes(state.answer);
}

// Known corrections, or else the refinement mode (with four questions in user-defined mode).
void askcorrections(RunState& state) {
  cellrefine::CorrectionSettings& c = state.corrections;
  cellrefine::ErrorTermSelection& s = state.selection;
  say(" Correct TwoTheta Values for Known Zero Error, etc");
  say(" (Yes=Y,No=N)");
  textio::readfree(console_in, {state.answer});
  if (yes(state.answer)) {
    say(" Make Correction for Obs. Two-Theta values:");
    say(" SSD: Specimen Displacement");
    say("Mu:  Linear Absorption Cofficient ");
    say(" Input 0 if no correction is needed!");
    say(" Input Zero Shift (Deg.), SSD (mm) & Mu (1/mm) ");
    textio::readfree(console_in, {c.zero_shift, c.displacement, c.absorption});
    say(" Input Specimen Thickness (mm) & Divergence Slit (Deg)");
    textio::readfree(console_in, {c.thickness, c.divergence_slit});
    c.applied = true;
    // Angles already corrected carry no error term to refine: the cell alone is refined.
    s = cellrefine::ErrorTermSelection{};
    s.mode = RefinementMode::user_defined;
    return;
  }
  c.applied = false;
  say(" Automatic refinement (1) or user defined setting(2)?");
  say("Input 1 or 2 ");
  textio::readfree(console_in, {state.mode_answer});
  if (state.mode_answer != 2) {
    s.mode = RefinementMode::automatic;
    return;
  }
  s.mode = RefinementMode::user_defined;
  say(" Note:You should not refine more than two error terms");
  say(" at the same time due to parameter correlations!!! ");
  s.zero_shift = askyes(state, " Refine Zero-shift Error (Yes=Y, No=N)");
  s.displacement = askyes(state, "Refine Specimen Displacement Error (Yes=Y, No=N)");
  s.transparency = askyes(state, "Refine Specimen Transparency Error (Yes=Y, No=N)");
  s.flat_specimen = askyes(state, "Refine Flat-specimen error (Yes=Y, No=N)");
}

void io_failure() { say(" File I/O Error"); }

// The pause of a decomposition that ran out of iterations, once for each such singular value.
void nonconvergence(int count) {
  for (int i = 0; i < count; ++i) textio::pauserun("no convergence in svdcmp");
}

// Reading, checking, refining and reporting one data set whose files are open.
void refineone(RunState& state) {
  DataSet& data = state.data;
  readhead(data);
  rephead(data);

  const cellrefine::CorrectionSettings& corrections = state.corrections;
  // Per line as it is read: a correction that traps stops the run before a later line's read error.
  readrefl(data, [&](cellrefine::Reflection& r) {
    r.theta = cellrefine::observedtheta(r.two_theta_obs, corrections, data.goniometer_radius);
  });
  textio::rewindunit(textio::dataset_unit);

  const cellrefine::Refusal why = cellrefine::checkdataset(data, state.selection);
  if (why) {
    reprefused(results::refusaltext(data, why));
    return;
  }
  if (corrections.applied) repcorr(corrections, data);

  // The stability lines go to the report before the final fit, which may still end the run.
  const cellrefine::Selection chosen =
      cellrefine::chooseterms(data, state.selection, state.memory, state.work);
  state.selection = chosen.selection;
  nonconvergence(chosen.nonconverged);
  if (chosen.unstable) repunstable();
  // Under the traps a value that is no number ends the run where it arises; a non_finite status
  // is only reached without them.
  if (chosen.status != cellrefine::RefineStatus::ok) {
    repfailed();
    return;
  }

  cellrefine::RefinementResult& result = state.result;
  cellrefine::finalfit(data, corrections, chosen, state.work, result);
  nonconvergence(result.nonconverged);
  if (result.status != cellrefine::RefineStatus::ok) {
    repfailed();
    return;
  }
  repfit(result);
  represults(data, corrections, result);
}

}  // namespace

int trimmedlength(std::string_view holder) {
  const std::size_t last = holder.find_last_not_of(' ');
  return last == std::string_view::npos ? 0 : static_cast<int>(last + 1);
}

std::string formname(std::string_view typed, std::string_view default_name,
                     std::string_view upper_extension, std::string_view lower_extension) {
  const auto width = static_cast<std::size_t>(name_width);
  std::string name;
  const auto length = static_cast<std::size_t>(trimmedlength(typed));
  const std::string_view trimmed = typed.substr(0, length);
  if (length == 0) {
    name = default_name;
  } else if (length >= 4 &&
             (trimmed.ends_with(upper_extension) || trimmed.ends_with(lower_extension))) {
    name = typed;
  } else {
    // "sample.Tva" is no extension of ours: it becomes "sample.Tva.tva".
    name = trimmed;
    name += lower_extension;
  }
  name.resize(width, ' ');
  return name;
}

void runprogram(RunState& state) {
  banner();
  for (;;) {
    state.data = DataSet{};

    say("Input Data Filename (Extension must be .TVA)");
    say("Default: TORVA.TVA");
    state.input_name = askname(state, "TORVA.TVA", ".TVA", ".tva");
    if (!textio::openunit(textio::dataset_unit, state.input_name, textio::OpenStatus::old_file,
                          textio::Access::read)) {
      return io_failure();
    }
    // The check read: an empty or unreadable file ends the run before anything else is asked.
    const textio::ReadOutcome first = textio::readtext(
        textio::dataset_unit, state.data.title, textio::Branches{.end = true, .error = true});
    if (first != textio::ReadOutcome::done) return io_failure();
    textio::rewindunit(textio::dataset_unit);

    say("Output Data Filename (Extension will be .OUT)");
    say("Existing file will be overwritten!");
    say("Default: TORVA.OUT");
    state.output_name = askname(state, "TORVA.OUT", ".OUT", ".out");

    askcorrections(state);

    // A report over the data set being read would destroy the data: an open failure like any other.
    if (textio::samefile(textio::dataset_unit, state.output_name) ||
        !textio::openunit(textio::report_unit, state.output_name, textio::OpenStatus::unknown)) {
      return io_failure();
    }
    say(" ");
    say(" ");
    textio::writefree(console_out, {"Save file ", state.output_name, " for output"});

    refineone(state);

    say("Do you want to refine another data set? (Yes=Y, No=N)");
    textio::readtext(console_in, state.answer);
    if (!yes(state.answer)) textio::stoprun();
  }
}

}  // namespace run
