/*
 * Checks the path from the raw bytes of a CSV table to the series values of each data set.
 * readseries turns bytes into rows, matchseries pairs those rows with the data sets of a run, and
 * seriesquantity, ambientvalue and serieslabel turn a column name and its value into a CIF
 * quantity and an axis label. Faults sit at two levels, one error for the table and one for each
 * row, so the tests look at the table's error before they index its rows. Most inputs are written
 * inline; the last test reads a file from disk and needs TORVANEW_SOURCE_DIR in the environment.
 */
#include "readers/series_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace readers {
namespace {

TEST(SeriesFile, ReadsRowsAsCsvWritesThem) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> names;
    std::vector<std::string> files;
    // Outer index is the row, inner index the column after the file name, in header order.
    std::vector<std::vector<double>> values;
  };
  // The byte order mark is a literal of its own because a hex escape takes every hex digit that
  // follows: joined to the text, \xBF would swallow the f of "file".
  const Case cases[] = {
      {"LF, two names",
       "file,temperature_K,pressure_GPa\na.TVA,300,0.1\nb.TVA,310.5,2\n",
       {"temperature_K", "pressure_GPa"},
       {"a.TVA", "b.TVA"},
       {{300, 0.1}, {310.5, 2}}},
      {"CR LF, no line end at the close",
       "file,T\r\na.TVA,1\r\nb.TVA,2",
       {"T"},
       {"a.TVA", "b.TVA"},
       {{1}, {2}}},
      {"byte order mark and blank lines",
       "\xEF\xBB\xBF"
       "file,T\n\na.TVA,1\n  \n\n",
       {"T"},
       {"a.TVA"},
       {{1}}},
      {"quoted name with comma, quote and line end",
       "file,T\n\"x,\"\"y\"\"\nz.TVA\",5\n",
       {"T"},
       {"x,\"y\"\nz.TVA"},
       {{5}}},
      {"blanks round numbers and header names, +, exponent, negative",
       "file, T , P\na.TVA, +1.5e2 ,-3\n",
       {"T", "P"},
       {"a.TVA"},
       {{150, -3}}},
      {"a quoted number", "file,T\na.TVA,\"7.25\"\n", {"T"}, {"a.TVA"}, {{7.25}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SeriesTable t = readseries(c.bytes, "s.csv");
    // The message is streamed only when the assertion fails, which is when t.error holds something
    // to dereference.
    ASSERT_FALSE(t.error) << t.error->message;
    EXPECT_EQ(t.names, c.names);
    // Must stop the test on a mismatch, since the loop indexes c.files and c.values by the table's
    // row number.
    ASSERT_EQ(t.rows.size(), c.files.size());
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
      EXPECT_FALSE(t.rows[i].error) << t.rows[i].error->message;
      EXPECT_EQ(t.rows[i].file, c.files[i]);
      // Exact comparison is intended: 310.5 or 0.1 read from text must give the same double as the
      // literal in the case.
      EXPECT_EQ(t.rows[i].values, c.values[i]);
    }
  }
}

TEST(SeriesFile, RowStartsOnItsOwnLine) {
  // The quoted line end in row 1 moves row 2 to line 4.
  const SeriesTable t = readseries("file,T\n\"a\nb\",1\nc,2\n", "s.csv");
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[0].line, 2);
  EXPECT_EQ(t.rows[1].line, 4);
}

// A fault of the whole file leaves every data set without values; a fault of a row only its own.
TEST(SeriesFile, ErrorsNameTheLine) {
  struct Case {
    const char* what;
    std::string bytes;
    bool whole;  // the file as a whole fails
    int line;
    const char* message;
  };
  // The two inputs that contain \0 pass their length (12 and 13 bytes), because a string built
  // from a bare literal would end at the first zero byte. "\x7f" stands apart from "ELF" since E
  // is a hex digit and would join the escape.
  const Case cases[] = {
      {"no bytes", "", true, 1, "the file is empty: no header file,NAME[,NAME...]"},
      {"blank lines only", "\n\r\n  \n", true, 1,
       "the file is empty: no header file,NAME[,NAME...]"},
      {"header only", "file,T\n", true, 2, "no row after the header"},
      {"no name after file", "file\na.TVA\n", true, 1, "the header must be file,NAME[,NAME...]"},
      {"first column not file", "name,T\na,1\n", true, 1, "the header must be file,NAME[,NAME...]"},
      {"empty column name", "\nfile,T,\na,1,2\n", true, 2, "column 3 of the header has no name"},
      {"a name twice", "file,T,T\na,1,2\n", true, 1, "the header names T twice"},
      {"not a number", "file,T\na,1\nb,warm\n", false, 3, "T is \"warm\", not a number"},
      {"empty value", "file,T,P\na,1,\n", false, 2, "P is \"\", not a number"},
      {"nan is no number", "file,T\na,nan\n", false, 2, "T is \"nan\", not a number"},
      {"out of range", "file,T\na,1e999\n", false, 2, "T is \"1e999\", not a number"},
      {"trailing text", "file,T\na,12K\n", false, 2, "T is \"12K\", not a number"},
      {"a missing column", "file,T,P\na,1\n", false, 2, "1 value where the header names 2 columns"},
      {"a column too many", "file,T\na,1,2\n", false, 2,
       "2 values where the header names 1 column"},
      {"a file named twice", "file,T\na,1\nb,2\na,3\n", false, 4,
       "a is named again (first on line 2)"},
      {"no file named", "file,T\n,1\n", false, 2, "no file named"},
      {"quote not closed", "file,T\n\"a,1\n", false, 2, "a quoted field is not closed"},
      {"text after a closing quote", "file,T\n\"a\"b,1\n", false, 2,
       "text follows a closing quote"},
      {"quote inside a field", "file,T\na\"b,1\n", false, 2, "a quote inside an unquoted field"},
      {"infinity is no number", "file,T,P\na,inf,1\nb,1,-infinity\n", false, 2,
       "T is \"inf\", not a number"},
      // Control characters go into no message and no output: the row, or the file, is refused.
      {"binary junk",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0\xff\xfe",
                   12),
       true, 1, "the header: a control character (byte 0x7f): not a text file"},
      {"a control character in a value", std::string("file,T\na,\x01\x02\0\n", 13), false, 2,
       "a control character (byte 0x01): not a text file"},
      {"a control character in a quoted name", "file,T\n\"a\x1b[2J\",1\n", false, 2,
       "a control character (byte 0x1b): not a text file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SeriesTable t = readseries(c.bytes, "s.csv");
    std::optional<SeriesError> e = t.error;
    if (!c.whole) {
      ASSERT_FALSE(t.error) << t.error->message;
      for (const SeriesRow& r : t.rows)
        if (r.error) {
          // Holds for every failing row, not just the one whose message is compared: in the "inf"
          // case the second row, with -infinity, must lose its good value 1 as well.
          EXPECT_TRUE(r.values.empty());
          if (!e) e = r.error;
        }
    }
    ASSERT_TRUE(e);
    EXPECT_EQ(where("s.csv", *e), "s.csv:" + std::to_string(c.line) + ": " + c.message);
  }
}

// A line of 10 MB reads whole (10 MB, not the 1 GB of a hostile file: nothing limits a line, so
// the size only scales the time): a value that runs on in zeros, a file name of 10 MB.
TEST(SeriesFile, ALineOfTenMegabytesIsReadWhole) {
  const std::string zeros(10'000'000, '0');
  const std::string name(10'000'000, 'a');
  const SeriesTable t = readseries("file,T\na,1." + zeros + "\n" + name + ",2\n", "s.csv");
  ASSERT_FALSE(t.error);
  ASSERT_EQ(t.rows.size(), 2u);
  ASSERT_FALSE(t.rows[0].error);
  // The ten million zeros follow the decimal point, so the value is exactly 1 however long its
  // text is.
  EXPECT_EQ(t.rows[0].values, std::vector<double>{1.0});
  EXPECT_EQ(t.rows[1].file, name);
  EXPECT_EQ(t.rows[1].line, 3);
}

TEST(SeriesFile, MatchesDataSetsAndReportsTheRest) {
  const SeriesTable t = readseries(
      "file,T\n"
      "data/a.TVA,1\n"  // line 2: by the whole name only
      "b.TVA,2\n"       // line 3: by the final component
      "c.TVA,x\n"       // line 4: fails
      "d.TVA,4\n",      // line 5: no data set of the run
      "s.csv");
  const SeriesMatch m = matchseries(t, {"data/a.TVA", "other/b.TVA", "c.TVA", "a.TVA", "e.TVA"});
  ASSERT_EQ(m.data_sets.size(), 5u);
  EXPECT_EQ(m.data_sets[0].row, std::optional<std::size_t>(0));
  EXPECT_EQ(m.data_sets[1].row, std::optional<std::size_t>(1));
  EXPECT_EQ(m.data_sets[2].error, "s.csv:4: T is \"x\", not a number");
  EXPECT_EQ(m.data_sets[3].error,
            "s.csv: no row names a.TVA");  // a row with a folder names that folder's only
  EXPECT_EQ(m.data_sets[4].error, "s.csv: no row names e.TVA");
  // The failing row for c.TVA is not listed here: it found its data set, which carries the error
  // instead.
  EXPECT_EQ(m.unmatched, std::vector<std::string>{"s.csv:5: d.TVA is no data set of this run"});

  // With a fault of the whole table there are no rows to search, so the data set gets that fault
  // rather than "no row names a.TVA".
  const SeriesMatch none = matchseries(readseries("", "s.csv"), {"a.TVA"});
  EXPECT_EQ(none.data_sets[0].error, "s.csv:1: the file is empty: no header file,NAME[,NAME...]");
}

TEST(SeriesFile, NamesGiveCifItemsAndUnits) {
  struct Case {
    const char* name;
    const char* text;  // the value as written in the file
    AmbientItem item;
    // For example 22.5 + 273.15 = 295.65 K, 1.25 GPa x 1000000 = 1250000 kPa and 1.01325 bar x 100
    // = 101.325 kPa. Not compared where item is none.
    double cif;  // in K or kPa, worked out by hand
    const char* label;
  };
  const Case cases[] = {
      {"temperature_K", "295.15", AmbientItem::temperature, 295.15, "temperature (K)"},
      {"temperature_C", "22.5", AmbientItem::temperature, 295.65, "temperature (\u00b0C)"},
      {"temperature_C", "-273.15", AmbientItem::temperature, 0, "temperature (\u00b0C)"},
      {"temperature_C", "25.125", AmbientItem::temperature, 298.275, "temperature (\u00b0C)"},
      {"pressure_GPa", "1.25", AmbientItem::pressure, 1250000, "pressure (GPa)"},
      {"pressure_GPa", "0.0000013", AmbientItem::pressure, 1.3, "pressure (GPa)"},
      {"pressure_MPa", "0.1", AmbientItem::pressure, 100, "pressure (MPa)"},
      {"pressure_kPa", "101.325", AmbientItem::pressure, 101.325, "pressure (kPa)"},
      {"pressure_bar", "1.01325", AmbientItem::pressure, 101.325, "pressure (bar)"},
      {"pressure_bar", "3e-2", AmbientItem::pressure, 3, "pressure (bar)"},
      {"humidity", "40", AmbientItem::none, 40, "humidity"},
      {"Temperature_K", "1", AmbientItem::none, 1, "Temperature_K"},  // names are case-sensitive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.text);
    // The number goes through readseries rather than straight to ambientvalue, which needs both
    // the value and the matching entry of decimals from the same row.
    const SeriesTable t =
        readseries(std::string("file,") + c.name + "\na," + c.text + "\n", "s.csv");
    ASSERT_EQ(t.rows.size(), 1u);
    ASSERT_FALSE(t.rows[0].error);
    const SeriesQuantity q = seriesquantity(c.name);
    EXPECT_EQ(q.item, c.item);
    if (c.item != AmbientItem::none) {
      // Equal to the double nearest the decimal: no rounding error of the conversion left.
      EXPECT_EQ(ambientvalue(q, t.rows[0].values[0], t.rows[0].decimals[0]), c.cif);
    }
    // A name without a known unit is its own label, as with humidity.
    EXPECT_EQ(serieslabel(c.name), c.label);
  }
}

// The example series' file gives each of its thirty data sets its temperature, none left over.
TEST(SeriesFile, ReadsTheExampleSeries) {
  const char* root = std::getenv("TORVANEW_SOURCE_DIR");
  // Building a std::string from a null pointer is undefined, so the test has to stop here when the
  // variable is not set.
  ASSERT_NE(root, nullptr);
  std::ifstream in(std::string(root) + "/examples/silicon_series/temperatures.csv",
                   std::ios::binary);
  // The parentheses around the first iterator keep this from being parsed as a function
  // declaration. A file that did not open gives no bytes, which readseries reports as an empty
  // file, so the next assertion catches it.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const SeriesTable t = readseries(bytes, "temperatures.csv");
  ASSERT_FALSE(t.error);
  std::vector<std::string> files;
  for (int k = 300; k <= 1460; k += 40) {
    const std::string digits = std::to_string(k);
    // Pads the temperature to four digits: 300 gives SI_0300K.TVA, 1460 gives SI_1460K.TVA. A
    // fifth digit would make the unsigned subtraction wrap.
    files.push_back("examples/silicon_series/SI_" + std::string(4 - digits.size(), '0') + digits +
                    "K.TVA");
  }
  const SeriesMatch m = matchseries(t, files);
  EXPECT_TRUE(m.unmatched.empty());
  for (std::size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(m.data_sets[i].row) << files[i];
    // The expected value follows from the position in files, from 300 at i = 0 to 300 + 40 x 29 =
    // 1460, so a row paired with the wrong data set shows up.
    EXPECT_EQ(t.rows[*m.data_sets[i].row].values,
              std::vector<double>{300.0 + 40 * static_cast<double>(i)});
  }
}

}  // namespace
}  // namespace readers
