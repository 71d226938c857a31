/*
 * Holds the CSV table writer to its output at three levels: the text of one field, a whole table
 * read back by Python, and the column count of single rows. The read-back test writes a header and
 * two rows to a string, has a Python script parse them and print JSON, then searches that JSON as
 * plain text. cubicrow supplies the good row and some of the expected numbers; the others are
 * repeated as literals and must change with it. A row's series values must match the header's
 * series names in number and order.
 */
#include "writers/series_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <sstream>

#include "textio/charconv.h"
#include "writers/python_run.h"

namespace writers {
namespace {

TEST(SeriesTable, QuotesAsRfc4180) {
  struct Case {
    std::string text, want;
  };
  // A comma, a double quote, CR or LF forces quotes, and a quote inside is doubled; blanks at the
  // ends force nothing.
  const Case cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {" blanks kept ", " blanks kept "},
      {"caf\xE9", "caf\xC3\xA9"},                            // a Latin-1 byte becomes its UTF-8
      {"\xC3\xA5ngstr\xC3\xB6m", "\xC3\xA5ngstr\xC3\xB6m"},  // UTF-8 kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(csvfield(c.text), c.want);
  }
}

// A successful row that is hard to write: the file name holds a comma, the title holds quotes and
// a line break, and the missing second series value must become an empty cell.
TableRow cubicrow() {
  TableRow r;
  r.file = "si, 300 K.TVA";
  r.block = "si_300_K";
  r.title = "Silicon \"NIST\" at 300 K\ncomputed";
  r.series = {300.0, std::nullopt};
  r.mode = "automatic";
  r.terms = {"zero_shift", "displacement"};
  r.lines = 11;
  r.freedom = 8;
  r.cell[0] = {5.431020511, 1.2345678901234567e-5, false, ""};
  // The "a" ties this cell to cell 0, so its own esd of 0 must not appear: b_esd is expected to be
  // 1.2345678901234567e-5.
  r.cell[1] = {5.431020511, 0, true, "a"};
  r.cell[2] = {5.431020511, 0, true, "a"};
  for (int k = 3; k < 6; ++k) r.cell[k] = {90, 0, true, ""};
  // The sum is 0.30000000000000004; written with 16 digits it would read back as 0.3.
  r.cell[6] = {160.19, 0.1 + 0.2, false, ""};
  r.error_terms[0] = {true, false, -0.0, 3e-300};
  r.error_terms[1] = {true, false, 0.1, 1.0 / 3};
  r.error_terms[2] = {false, true, 12.5, 99};  // known: no esd, whatever the field holds
  r.rms_two_theta = 0.0019999999999999996;
  r.chisq_per_freedom = 1e21;
  r.warnings = {"correlation", "few_degrees_of_freedom"};
  return r;
}

// Python's csv module reads the table back; each number, read by Python's float and printed as
// its repr, parses to the very double that went in.
TEST(SeriesTable, ReadsBackWithPythonsCsv) {
  TableRow failed;
  failed.file = "broken.TVA";
  failed.block = "broken";
  failed.series = {310.0, 2.5};
  failed.error = "broken.TVA:4: the trial cell is not a number, \"5,43\"";
  std::ostringstream out;
  writetableheader(out, {"temperature_K", "pressure_GPa"});
  writetablerow(out, cubicrow());
  writetablerow(out, failed);

  // newline='' keeps Python from translating the CR LF the assert looks for, and strict=True makes
  // malformed quoting an error. Either failure, or a cell float cannot read, gives a nonzero exit
  // status.
  const char* script = R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    assert f.read().endswith('\r\n')
    f.seek(0)
    rows = list(csv.DictReader(f, strict=True))
out = [{k: (repr(float(v)) if v and k not in TEXT else v) for k, v in r.items()} for r in rows]
print(json.dumps(out))
)";
  // These columns skip the float conversion, so lines stays 11 and does not become 11.0. The
  // script uses TEXT, so this text has to come first.
  const std::string text_columns =
      "TEXT = {'file','block','title','status','mode','terms','warnings','lines','freedom'}\n";
  const clitest::PythonResult r = clitest::python(text_columns + script, out.str());
  ASSERT_EQ(r.status, 0) << r.out;

  // The expected columns, each worked out from the row: a value's text through Python's float.
  auto same = [&](const std::string& json, const char* key, double want) {
    // The quotes on both sides of the key keep a from matching alpha or a_esd.
    const std::string tag = std::string("\"") + key + "\": \"";
    const std::size_t at = json.find(tag);
    if (at == std::string::npos) return std::string(key) + " missing";
    const std::size_t from = at + tag.size(), to = json.find('"', from);
    const std::string got = json.substr(from, to - from);
    double v = 0;
    const auto [end, ec] = textio::fromchars(got.data(), got.data() + got.size(), v);
    if (ec != std::errc() || end != got.data() + got.size()) return std::string(key) + ": " + got;
    // Compares bits, because == would accept 0 where -0.0 was written.
    if (std::memcmp(&v, &want, sizeof v) != 0) return std::string(key) + ": " + got;
    return std::string();
  };
  const std::size_t split = r.out.find("}, {");
  ASSERT_NE(split, std::string::npos) << r.out;
  const std::string first = r.out.substr(0, split), second = r.out.substr(split);
  const TableRow c = cubicrow();
  struct Number {
    const char* key;
    double want;
  };
  const Number numbers[] = {
      {"temperature_K", 300},
      {"a", c.cell[0].value},
      {"a_esd", c.cell[0].esd},
      {"b", c.cell[1].value},
      {"b_esd", c.cell[0].esd},  // tied to a: a's esd
      {"c", c.cell[2].value},
      {"c_esd", c.cell[0].esd},
      {"alpha", 90},
      {"volume", 160.19},
      {"volume_esd", 0.1 + 0.2},
      {"zero_shift", -0.0},
      {"zero_shift_esd", 3e-300},
      {"displacement", 0.1},
      {"displacement_esd", 1.0 / 3},
      {"transparency", 12.5},
      {"rms_two_theta", 0.0019999999999999996},
      {"chi2_nu", 1e21},
  };
  for (const Number& n : numbers) EXPECT_EQ(same(first, n.key, n.want), "") << first;
  // These are JSON spellings: the title's quotes, doubled in the CSV, are single again after
  // parsing and carry a backslash here.
  const char* texts[] = {
      "\"file\": \"si, 300 K.TVA\"",
      "\"block\": \"si_300_K\"",
      "\"title\": \"Silicon \\\"NIST\\\" at 300 K\\ncomputed\"",
      "\"pressure_GPa\": \"\"",
      "\"status\": \"ok\"",
      "\"mode\": \"automatic\"",
      "\"terms\": \"zero_shift displacement\"",
      "\"lines\": \"11\"",
      "\"freedom\": \"8\"",
      "\"alpha_esd\": \"\"",  // fixed: exact, no esd
      "\"transparency_esd\": \"\"",
      "\"flat_specimen\": \"\"",
      "\"flat_specimen_esd\": \"\"",
      "\"warnings\": \"correlation few_degrees_of_freedom\"",
  };
  for (const char* t : texts) EXPECT_NE(first.find(t), std::string::npos) << t << "\n" << first;

  // A failed data set: its series values and the error; every later column empty.
  EXPECT_EQ(same(second, "pressure_GPa", 2.5), "");
  EXPECT_NE(
      second.find("\"status\": \"broken.TVA:4: the trial cell is not a number, \\\"5,43\\\"\""),
      std::string::npos)
      << second;
  // DictReader gives None for fields a short row lacks, which prints as null, so finding "" also
  // shows that the failed row has these columns.
  for (const char* key : {"mode", "lines", "a", "volume_esd", "chi2_nu", "warnings"})
    EXPECT_NE(second.find(std::string("\"") + key + "\": \"\""), std::string::npos) << key;
}

TEST(SeriesTable, EveryRowHasTheHeadersColumns) {
  const std::vector<std::string> names = {"temperature_K"};
  const std::size_t n = tablecolumns(names).size();
  // File, block and title; one series value; status, mode, terms, lines and freedom; seven cells
  // and four error terms, each with an esd; two fit figures and the warnings: 34 columns, hence 33
  // commas.
  EXPECT_EQ(n, 3 + 1 + 5 + 14 + 8 + 3u);
  TableRow failed;
  failed.error = "x";
  failed.series = {1.0};
  TableRow ok = cubicrow();
  // One value for the one series name; cubicrow's two would add a column.
  ok.series = {1.0};
  ok.title = ok.file = "plain";
  for (const TableRow& row : {failed, ok}) {
    std::ostringstream out;
    writetablerow(out, row);
    const std::string s = out.str();
    ASSERT_EQ(s.substr(s.size() - 2), "\r\n");
    // No field of these rows is quoted: the commas count the columns.
    EXPECT_EQ(static_cast<std::size_t>(std::count(s.begin(), s.end(), ',')), n - 1) << s;
  }
}

}  // namespace
}  // namespace writers
