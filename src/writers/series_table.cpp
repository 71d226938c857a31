// The series table's columns and quoting; the caller decides when a row is written.
#include "writers/series_table.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "textio/charconv.h"
#include "writers/utf8.h"

namespace writers {

namespace {

// Also the names that equal_to is compared with in writetablerow, so the order must stay that of
// TableRow::cell and the spelling that of equal_to.
constexpr const char* cell_columns[7] = {"a", "b", "c", "alpha", "beta", "gamma", "volume"};
constexpr const char* term_columns[4] = {"zero_shift", "displacement", "transparency",
                                         "flat_specimen"};

}  // namespace

std::string csvfield(std::string_view text) {
  const std::string s = asutf8(text);
  // Most fields pass unquoted; a"b holds a quote and becomes "a""b".
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string quoted = "\"";
  for (char c : s) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string csvnumber(double value) {
  // Keeps nan and inf out of the table; the field stays empty instead.
  if (!std::isfinite(value)) return "";
  char buffer[40];
  const auto [end, ec] = textio::tochars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "";
  return std::string(buffer, end);
}

// The order here is the one writetablerow pushes its fields in; a column added to one must be
// added to the other. Without series names there are 3 + 5 + 14 + 8 + 3 = 33.
std::vector<std::string> tablecolumns(const std::vector<std::string>& series_names) {
  std::vector<std::string> c = {"file", "block", "title"};
  c.insert(c.end(), series_names.begin(), series_names.end());
  for (const char* n : {"status", "mode", "terms", "lines", "freedom"}) c.push_back(n);
  for (const char* n : cell_columns) {
    c.push_back(n);
    c.push_back(std::string(n) + "_esd");
  }
  for (const char* n : term_columns) {
    c.push_back(n);
    c.push_back(std::string(n) + "_esd");
  }
  for (const char* n : {"rms_two_theta", "chi2_nu", "warnings"}) c.push_back(n);
  return c;
}

void writetableheader(std::ostream& out, const std::vector<std::string>& series_names) {
  std::string line;
  bool first = true;
  for (const std::string& c : tablecolumns(series_names)) {
    if (!first) line += ',';
    line += csvfield(c);
    first = false;
  }
  out << line << "\r\n";
}

void writetablerow(std::ostream& out, const TableRow& row) {
  std::vector<std::string> f = {row.file, row.block, row.title};
  for (const std::optional<double>& v : row.series) f.push_back(v ? csvnumber(*v) : "");
  if (row.error) {
    f.push_back(*row.error);
    // Pads the failed row to the header's width with empty fields: mode to freedom (4), seven cell
    // pairs (14), four term pairs (8) and the last three, 29 in all.
    f.resize(f.size() + 4 + 14 + 8 + 3);
  } else {
    auto words = [](const std::vector<std::string>& list) {
      std::string s;
      for (const std::string& w : list) s += (s.empty() ? "" : " ") + w;
      return s;
    };
    f.push_back("ok");
    f.push_back(row.mode);
    f.push_back(words(row.terms));
    f.push_back(std::to_string(row.lines));
    f.push_back(std::to_string(row.freedom));
    for (const TableCellValue& p : row.cell) {
      f.push_back(csvnumber(p.value));
      if (!p.held) {
        f.push_back(csvnumber(p.esd));
        continue;
      }
      // A tied parameter is as uncertain as the one it equals; a fixed one is exact.
      std::string esd;
      // With b tied to a, equal_to is "a", k = 0 matches and b_esd repeats a's esd. A fixed
      // parameter has an empty equal_to, matches nothing and leaves the field empty.
      for (int k = 0; k < 7; ++k)
        if (!p.equal_to.empty() && p.equal_to == cell_columns[k]) esd = csvnumber(row.cell[k].esd);
      f.push_back(esd);
    }
    for (const TableTermValue& t : row.error_terms) {
      // A known term shows its value with an empty esd; one neither refined nor known leaves both
      // fields empty, not zero.
      f.push_back(t.refined || t.known ? csvnumber(t.value) : "");
      f.push_back(t.refined ? csvnumber(t.esd) : "");
    }
    f.push_back(csvnumber(row.rms_two_theta));
    f.push_back(row.chisq_per_freedom ? csvnumber(*row.chisq_per_freedom) : "");
    f.push_back(words(row.warnings));
  }
  std::string line;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (i) line += ',';
    // Quoting happens only here, for each field alike, so the fields above are pushed as plain
    // text.
    line += csvfield(f[i]);
  }
  out << line << "\r\n";
}

}  // namespace writers
