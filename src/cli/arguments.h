// The command line: options and data set names, or the one usage error that stops the run.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cellrefine/data_set.h"
#include "readers/format_detect.h"
#include "readers/line_list.h"
#include "results/input_step.h"

namespace cli {

// How the error terms are chosen for every data set of the run.
enum class TermsChoice {
  average,       // the cell averaged over the sixteen subsets of zero shift, displacement,
                 // transparency and flat specimen: its esd carries the doubt about which of them
                 // the data need
  automatic,     // the F-test selection
  user_defined,  // the listed terms (none: the cell alone)
};

struct Options {
  std::vector<std::string> datasets;
  TermsChoice terms = TermsChoice::average;
  cellrefine::ErrorTermSelection selection;  // the listed terms, user-defined only
  bool terms_given = false;
  // Known corrections typed as with the dialog's yes branch; the cell is refined alone.
  std::optional<cellrefine::CorrectionSettings> known;
  std::optional<std::string> report;
  std::optional<std::string> cif;     // "-" is standard output
  std::optional<std::string> json;    // "-" is standard output
  std::optional<std::string> plot;    // folder of the residual plots, one SVG per data set
  bool sigma = false;                 // weight each line by its sigma(2theta), the fifth value
  std::optional<double> sigma_floor;  // degrees; the results layer's default when absent
  bool reject_outliers = false;       // averaged mode only
  std::vector<std::array<int, 3>> excluded;
  double level = 0.9;  // the automatic mode's F-test level, 0 < P < 1
  bool level_given = false;
  // The series of the run: the values of each data set file, one table row per data set and one
  // plot of the cells against the first value.
  std::optional<std::string> series;       // the series file, CSV
  std::optional<std::string> table;        // "-" is standard output
  std::optional<std::string> series_plot;  // SVG
  bool help = false;
  bool version = false;
  bool man = false;   // --help-man: the manual page, written at build time
  bool bash = false;  // --help-bash: the bash completion, written at build time

  // Reading: the format when not judged from the content; files that name more data sets, one a
  // line ("-": standard input, as a data set "-" is); the values a format may lack.
  std::optional<readers::Format> format;
  std::vector<std::string> files_from;
  readers::CompletionOptions given;
};

// The choices each data set is refined with, as the results layer takes them.
results::StepOptions stepof(const Options& o);

// option: the argument at fault as typed ("--terms"); message: what is wrong with it.
struct UsageError {
  std::string option;
  std::string message;
};

struct Parsed {
  Options options;
  std::optional<UsageError> error;
};

// args: the arguments after the program name. "--name=value" and "--name value" both serve;
// "--" ends the options.
Parsed parsearguments(const std::vector<std::string>& args);
// The same from the program's own arguments, read where they lie: a run of many data sets holds
// no second copy of its names.
Parsed parsearguments(std::span<char* const> args);

// The usage error's line, without its line end: "torvanew: --terms: unknown term 'zero_shift'".
std::string usageline(const UsageError& error);

}  // namespace cli
