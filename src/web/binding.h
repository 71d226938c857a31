// What the page's engine needs of the layers above the core: the command line's one step from a
// data set to its outcome (results) and the writers of that outcome. binding.cpp is the one file
// that names the writers; the engine reads its files and fields through the readers, as the
// command line does.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cellrefine/data_set.h"
#include "results/input_step.h"

namespace web {

// One call of the page: the data sets one after another, as one run of the command line refines
// them, and the documents of the whole run at the end.
class Run {
 public:
  // The choices as the command line's readers made them of the page's fields.
  explicit Run(const results::StepOptions& options);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // One line of the outcome in the report's d-spacing table (its fields, blanks trimmed), with
  // its diagnostics as the warnings quote them; a line left out has h k l 2THobs alone (and the
  // t of a rejected one).
  struct Line {
    std::vector<std::string> fields;  // h k l 2THobs 2THcor 2THcal Del2TH Do Dc ED
    std::string leverage, rstudent;   // empty when not computed
    bool outlier = false;
    bool high_leverage = false;
    bool excluded = false;  // by --exclude
    bool rejected = false;  // by --reject-outliers
  };
  struct Shown {
    std::string complaint;  // for standard error; empty when refined
    std::string block;      // the console block
    std::string plot;       // the residual plot (SVG)
    std::vector<Line> lines;
  };
  // Through the command line's step: what the data set cannot take, its notes and warnings.
  Shown refine(const results::InputSet& in);
  // A data set that could not be read: error as the JSON has it ("line 4: ..."), the title when
  // its line was read.
  void unreadable(const std::string& name, const std::string& title, const std::string& error);

  std::string json() const;
  std::string cif() const;
  std::string report();            // the classic report of every data set so far; ends the report
  std::string table() const;       // the series table (CSV)
  std::string seriesplot() const;  // the series plot (SVG)

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace web
