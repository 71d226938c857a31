// The series file of a run: a CSV table that gives each data set file the values it was measured
// at (temperature, pressure, ...), and what a column's name says about its quantity and unit.
// Pure: the caller reads the bytes and reports the errors; nothing here opens a file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace readers {

// The file:   file,NAME[,NAME...]      header; NAME unique, not empty
//             FILE,VALUE[,VALUE...]    one row per data set file, a number per name
// CSV as RFC 4180 has it: a field in double quotes may hold commas, line ends and "" for a quote.
// Rows end in LF or CR LF; blank lines are skipped; a UTF-8 byte order mark is skipped.
// Blanks around a number are allowed (spreadsheets write them), not around a file's name.

// What went wrong, with the physical line it starts on (1 = the header).
struct SeriesError {
  int line = 0;
  std::string message;  // "temperature_K is \"warm\", not a number"
};
// "FILE:LINE: message", the form every error of the series file is reported in.
std::string where(const std::string& name, const SeriesError& e);

struct SeriesRow {
  std::string file;                  // as the row names it
  int line = 0;                      // where the row starts
  std::vector<double> values;        // one per name, in the header's order; empty with an error
  std::vector<int> decimals;         // digits after the point each value was written with
  std::optional<SeriesError> error;  // the row cannot give its data set values
};

struct SeriesTable {
  std::string name;                // of the file, for the messages
  std::vector<std::string> names;  // the header's NAMEs, without "file"
  std::vector<SeriesRow> rows;     // in file order, the failed ones too
  // The file as a whole cannot be used (empty, no header, no rows): no data set gets values.
  std::optional<SeriesError> error;
};

// `name`: the file as the user named it, for the messages.
SeriesTable readseries(std::string_view bytes, const std::string& name);

// Which row each data set of the run takes. A row names a data set when its text equals the
// data set's file as named on the command line, or, for a row naming no folder, the final
// component of that name. A data set takes the first row that names it exactly, else the first
// that names its final component.
struct SeriesMatch {
  // Per data set file, in the order given: the row's index, or the error that data set ends with
  // (no row, or a row that failed). The message is ready to print: "FILE:LINE: ...".
  struct Entry {
    std::optional<std::size_t> row;
    std::optional<std::string> error;
  };
  std::vector<Entry> data_sets;
  // Rows that name no data set of the run, each as "FILE:LINE: ..." (failed rows included, so
  // that every bad line is reported once). When the file as a whole failed: its one error, which
  // is also every data set's.
  std::vector<std::string> unmatched;
};
SeriesMatch matchseries(const SeriesTable& table, const std::vector<std::string>& files);

// The CIF's ambient conditions: what a series name stands for.
enum class AmbientItem { none, temperature, pressure };

struct SeriesQuantity {
  AmbientItem item = AmbientItem::none;
  std::string quantity;  // "temperature"; the whole name when it is no known quantity
  std::string unit;      // as the name gives it ("GPa"), empty when unknown
  // From `unit` to the CIF item's unit (K, kPa): value * scale + offset
  double scale = 1;
  double offset = 0;
  int shift = 0;            // decimal places the scale moves the point by (kPa from GPa: 6)
  int offset_decimals = 0;  // 273.15: 2
};

// temperature_K, temperature_C -> _diffrn_ambient_temperature (K); pressure_GPa, pressure_MPa,
// pressure_kPa, pressure_bar -> _diffrn_ambient_pressure (kPa). Any other name: none, for the
// data reduction text.
SeriesQuantity seriesquantity(std::string_view name);

// The value in the CIF item's unit, rounded to the decimals the conversion gives the value as it
// was written (22.5 C -> 295.65 K, not 295.65000000000003; 1.25 GPa -> 1250000 kPa).
double ambientvalue(const SeriesQuantity& q, double value, int decimals);

// An axis label for a series name: "temperature (K)", or the name itself.
std::string serieslabel(std::string_view name);

}  // namespace readers
