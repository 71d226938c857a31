// What a reader of a line list gives: the lines of one data set with what its file says about
// wavelength, system, cell and radius, and the step that completes it into the core's data set
// from the command line's values for what the file lacks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cellrefine/data_set.h"

namespace readers {

enum class Position { two_theta, d };  // two-theta in degrees, or d in angstrom

struct IndexedLine {
  std::int32_t h = 0, k = 0, l = 0;
  double position = 0;
  std::optional<double> sigma;  // of the position, in its unit
  int source_line = 0;          // 1-based line of the file that holds it
};

struct LineList {
  std::string name;                  // FILE, or FILE:BLOCK for a block of a CIF
  std::string title;                 // as the file gives it, unpadded
  std::optional<double> wavelength;  // angstrom
  std::optional<std::int32_t> system_code;
  std::optional<cellrefine::UnitCell> cell;
  std::optional<double> radius;  // mm
  Position positions = Position::two_theta;
  std::vector<IndexedLine> lines;
  std::vector<std::string> ignored_columns;  // names of the columns (or CIF items) left unread
  std::vector<std::string> notes;            // what the reader chose, for the console block
};

// A reading error: FILE[:LINE]: what (line 0 when it concerns no one line).
struct ListError {
  std::string name;
  int line = 0;
  std::string what;
};

// A file gives data sets and errors: a CIF one of each per block, a table one of the two.
struct ReadResult {
  std::vector<LineList> sets;
  std::vector<ListError> errors;
};

// The command line's values for what a format lacks; none given is nullopt.
struct CompletionOptions {
  std::optional<double> wavelength;  // angstrom
  std::optional<std::int32_t> system_code;
  std::optional<cellrefine::UnitCell> cell;
  std::optional<double> radius;  // mm
};

struct Completed {
  cellrefine::DataSet data;
  int lines = 0;  // of the list; more than data.count when data.too_many
  Position positions = Position::two_theta;
  bool radius_known = false;          // false: data.goniometer_radius is 0, no displacement in mm
  bool trial_cell_formed = false;     // the trial cell was fitted to the lines
  std::vector<std::string> notes;     // the list's notes, then what completion chose
  std::vector<std::string> warnings;  // the lines fit the given cell's system badly
};

// A usage error (an option that contradicts the file) or a data set that cannot be completed.
struct CompletionError {
  int line = 0;  // of the file, where one line is the cause
  std::string what;
};

// Fills a DataSet: each value from the file, else from the options; an option that differs from
// a value the file holds is an error. Without a cell the trial cell is fitted to the lines (and a
// note says so). A list of d has no angle: its lines are given two-theta at the wavelength (the
// option's, else a nominal one below 2 d_min, said in a note), only the cell can be refined from
// them. Each line's sigma goes to the reflection's auxiliary value.
std::variant<Completed, CompletionError> complete(const LineList& list,
                                                  const CompletionOptions& options);

// The trial cell of the least-squares fit of Q = 1/d^2 to the indices for the system, or the
// reason there is none (too few lines, indices that do not fix the cell, a fit far off).
std::variant<cellrefine::UnitCell, std::string> trialcell(cellrefine::CrystalSystem system,
                                                          const std::vector<IndexedLine>& lines,
                                                          const std::vector<double>& d);

// The doubt a reader has about lines that fit no cell of the system (relative residual of 1/d^2
// above 1 %: a wrong unit, shifted columns or another system), for a warning; none when they fit
// or when there are too few lines to judge.
std::optional<std::string> fitdoubt(cellrefine::CrystalSystem system,
                                    const std::vector<IndexedLine>& lines,
                                    const std::vector<double>& d);

// The crystal system code of a name (any case: triclinic, monoclinic, orthorhombic, hexagonal,
// rhombohedral, tetragonal, cubic) or of its code "1" to "7".
std::optional<std::int32_t> systemcode(std::string_view name);

}  // namespace readers
