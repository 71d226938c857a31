// The table of a series (--table): one CSV row per data set, written as each is done, so that a
// run of any length keeps nothing of the rows behind it. RFC 4180: fields with a comma, a quote
// or a line end in double quotes, a quote doubled, every record ended by CR LF. Numbers as the
// shortest text that reads back to the same double; an empty field where there is no value.
#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace writers {

// A cell parameter as the outcome holds it. held: fixed, or tied by the crystal system to the
// parameter equal_to names ("a"); empty equal_to: fixed.
struct TableCellValue {
  double value = 0;
  double esd = 0;
  bool held = false;
  std::string equal_to;
};

// An error term: refined (value and esd), known (value only) or neither (both fields empty).
struct TableTermValue {
  bool refined = false;
  bool known = false;
  double value = 0;
  double esd = 0;
};

struct TableRow {
  std::string file;   // as named on the command line
  std::string block;  // its CIF data block name
  std::string title;
  // One per series name of the header, in its order; none for a data set without a row.
  std::vector<std::optional<double>> series;
  // The error, when the data set failed: the status column; every column after it stays empty.
  std::optional<std::string> error;
  std::string mode;                // "automatic", "user_defined", "known", "averaged"
  std::vector<std::string> terms;  // the error terms refined: "zero_shift", "displacement", ...
  int lines = 0;
  int freedom = 0;
  // a, b, c (angstrom), alpha, beta, gamma (degrees), volume (cubic angstrom)
  std::array<TableCellValue, 7> cell{};
  // zero shift (degrees two-theta), displacement (mm), transparency (absorption coefficient,
  // 1/mm), flat specimen (equatorial divergence, degrees)
  std::array<TableTermValue, 4> error_terms{};
  double rms_two_theta = 0;                 // degrees
  std::optional<double> chisq_per_freedom;  // none without degrees of freedom
  std::vector<std::string> warnings;        // kinds, in the order warned
};

// The column names, in order (the series names come after title):
//   file, block, title, NAME..., status, mode, terms, lines, freedom,
//   a, a_esd, b, b_esd, c, c_esd, alpha, alpha_esd, beta, beta_esd, gamma, gamma_esd,
//   volume, volume_esd, zero_shift, zero_shift_esd, displacement, displacement_esd,
//   transparency, transparency_esd, flat_specimen, flat_specimen_esd, rms_two_theta, chi2_nu,
//   warnings
// status is "ok" or the error; terms and warnings are words joined by single blanks.
std::vector<std::string> tablecolumns(const std::vector<std::string>& series_names);

void writetableheader(std::ostream& out, const std::vector<std::string>& series_names);
void writetablerow(std::ostream& out, const TableRow& row);

// One field as RFC 4180 quotes it; text that is not UTF-8 is read as Latin-1 first.
std::string csvfield(std::string_view text);
// The shortest text that reads back to the same double ("0.1", "5.431020511", "1e-300");
// empty for a value that is no finite number.
std::string csvnumber(double value);

}  // namespace writers
