// The table reader: halite and the example series in each kind of table read to the file's own
// numbers, and every mistaken table gives an error with its line.
#include "readers/table_reader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "readers/halite.h"

namespace {

using readers::Position;

// Tables are built as text in memory, given to readers::readtable with a name, and the result is
// checked. A good table must give one set and no error; a mistaken one must give no set and one
// error with the name, the line and a known piece of the message. The halite lines are both the
// source of the text and the numbers expected back, so the writing helpers and the comparison must
// agree on columns and decimals. The series test takes its numbers from the .TVA files instead and
// writes them out as CSV first.
std::string halitetable(const std::string& header, char sep, const std::string& eol,
                        bool sigma_first = false) {
  std::string t = header + eol;
  for (const halite::Line& l : halite::lines()) {
    const std::string s(1, sep);
    // The row order is fixed here and not taken from the header, so the header passed in must name
    // h, k, l first and then agree with sigma_first. Otherwise the numbers land under the wrong
    // names.
    t += std::to_string(l.h) + s + std::to_string(l.k) + s + std::to_string(l.l) + s;
    // Five decimals for the angle and four for aux must hold every digit of the halite values,
    // because expecthalite compares the parsed numbers with those values almost to the last bit.
    t += sigma_first ? halite::fixed(l.aux, 4) + s + halite::fixed(l.two_theta, 5)
                     : halite::fixed(l.two_theta, 5) + s + halite::fixed(l.aux, 4);
    // The sixth column is a constant under a name the reader does not use, so it must turn up in
    // ignored_columns without disturbing the other five.
    t += s + "100" + eol;
  }
  return t;
}

void expecthalite(const readers::ReadResult& r, bool with_sigma = true) {
  // The streamed text is evaluated only when the check fails, so errors[0] is read only if there
  // is one. A failed ASSERT leaves this helper but not the test that called it.
  ASSERT_TRUE(r.errors.empty()) << r.errors[0].line << ": " << r.errors[0].what;
  ASSERT_EQ(r.sets.size(), 1u);
  const readers::LineList& list = r.sets[0];
  EXPECT_EQ(list.positions, Position::two_theta);
  // None of these tables states an instrument or a cell, so the reader must leave all four unset
  // and not fill in a default.
  EXPECT_FALSE(list.wavelength || list.system_code || list.cell || list.radius);
  ASSERT_EQ(list.lines.size(), halite::lines().size());
  for (std::size_t i = 0; i < list.lines.size(); ++i) {
    const halite::Line& e = halite::lines()[i];
    const readers::IndexedLine& got = list.lines[i];
    EXPECT_EQ(got.h, e.h);
    EXPECT_EQ(got.k, e.k);
    EXPECT_EQ(got.l, e.l);
    EXPECT_DOUBLE_EQ(got.position, e.two_theta);
    if (with_sigma) {
      // The optional is asserted before the next line dereferences it.
      ASSERT_TRUE(got.sigma);
      EXPECT_DOUBLE_EQ(*got.sigma, e.aux);
    }
  }
}

TEST(TableReader, ReadsHaliteInEachKindOfTable) {
  struct Case {
    const char* what;
    std::string text;
    // Lines count from 1 and the header takes one, so plain tables start at 2. In the last case
    // two comments, a blank line and the header come first, which gives 5.
    int first_line;  // of the first reflection
    std::vector<std::string> ignored;
    std::string title;
  };
  // Each case carries the same reflections; what differs is the separator, the line end, the
  // spelling of the names, the column order or the lines above the header.
  const Case cases[] = {
      {"CSV, CR LF, byte-order mark, a unit after a name",
       "\xEF\xBB\xBF" + halitetable("h,k,l,two_theta (deg),sigma,Intensity", ',', "\r\n"),
       2,
       {"Intensity"},
       ""},
      {"TSV, upper case", halitetable("H\tK\tL\t2Theta\tSIGMA\tI", '\t', "\n"), 2, {"I"}, ""},
      {"whitespace, 2th, sigma before the position",
       halitetable("h k l sigma 2th int", ' ', "\n", true),
       2,
       {"int"},
       ""},
      {"semicolons, tth, old Mac line ends",
       halitetable("h;k;l;tth;sigma;peak", ';', "\r"),
       2,
       {"peak"},
       ""},
      {"units as words of their own after the names",
       halitetable("h k l 2theta (deg) sigma [deg] I", ' ', "\n"),
       2,
       {"I"},
       ""},
      {"comments and blank lines, the first comment is the title",
       "# NaCl (halite), measured\n#  columns:\n\n" +
           halitetable("h k l 2theta sigma I  # the header", ' ', "\n"),
       5,
       {"I"},
       "NaCl (halite), measured"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const readers::ReadResult r = readers::readtable(c.text, "halite.txt");
    expecthalite(r);
    // An ASSERT that failed inside expecthalite has returned here, so a result without a set is
    // skipped before sets[0] is touched.
    if (r.sets.empty()) continue;
    EXPECT_EQ(r.sets[0].name, "halite.txt");
    EXPECT_EQ(r.sets[0].ignored_columns, c.ignored);
    EXPECT_EQ(r.sets[0].title, c.title);
    // This also checks how line ends are counted: if CR LF counted as two, the first row of the
    // CSV case would be at 3 and not at 2.
    EXPECT_EQ(r.sets[0].lines[0].source_line, c.first_line);
    // The twelfth row lies exactly eleven lines further on, for instance at 16 when the first is
    // at 5.
    EXPECT_EQ(r.sets[0].lines[11].source_line, c.first_line + 11);
  }
}

TEST(TableReader, CommentsBetweenRowsAndAnEmptySigma) {
  const std::string text =
      "h k l 2theta\n"
      "1 1 1 27.3473   # strong\n"
      "# a line left out:\n"
      "2 0 0 31.6868\n";
  const readers::ReadResult r = readers::readtable(text, "t");
  ASSERT_TRUE(r.errors.empty());
  ASSERT_EQ(r.sets[0].lines.size(), 2u);
  EXPECT_EQ(r.sets[0].lines[1].source_line, 4);
  EXPECT_FALSE(r.sets[0].lines[0].sigma);

  // The first row ends in a comma, so its fifth value is empty and sigma stays unset. The second
  // row has a sigma and then one more comma; that empty sixth value must not count as a value too
  // many for five columns.
  const readers::ReadResult csv =
      readers::readtable("h,k,l,2theta,sigma\n1,1,1,27.3473,\n2,0,0,31.6868,0.0001,\n", "t");
  ASSERT_TRUE(csv.errors.empty()) << csv.errors[0].what;
  EXPECT_FALSE(csv.sets[0].lines[0].sigma);
  EXPECT_DOUBLE_EQ(*csv.sets[0].lines[1].sigma, 0.0001);
}

TEST(TableReader, ReadsADSpacingList) {
  // d from two-theta at the file's wavelength, written with eight decimals.
  std::string text = "h k l d\n";
  std::vector<double> d;
  for (const halite::Line& l : halite::lines()) {
    // The spacing is rounded to text first and the expected number is parsed back from that text.
    // Comparing with the unrounded result could be off by up to 5e-9, far more than
    // EXPECT_DOUBLE_EQ allows.
    const std::string v = halite::fixed(halite::dof(l.two_theta), 8);
    d.push_back(std::stod(v));
    text += std::to_string(l.h) + " " + std::to_string(l.k) + " " + std::to_string(l.l) + " " + v +
            "\n";
  }
  const readers::ReadResult r = readers::readtable(text, "d.txt");
  ASSERT_TRUE(r.errors.empty()) << r.errors[0].what;
  EXPECT_EQ(r.sets[0].positions, Position::d);
  for (std::size_t i = 0; i < d.size(); ++i) EXPECT_DOUBLE_EQ(r.sets[0].lines[i].position, d[i]);

  // Both: the measured angle is read and d is listed as left unread.
  const readers::ReadResult both =
      readers::readtable("h k l d 2theta\n1 1 1 3.2576 27.3473\n", "t");
  ASSERT_TRUE(both.errors.empty());
  // The d column stands before 2theta in this header, so the angle is chosen for what it is and
  // not for coming first: the position is 27.3473, not 3.2576.
  EXPECT_EQ(both.sets[0].positions, Position::two_theta);
  EXPECT_DOUBLE_EQ(both.sets[0].lines[0].position, 27.3473);
  EXPECT_EQ(both.sets[0].ignored_columns, std::vector<std::string>{"d"});
}

TEST(TableReader, ReadsTheExampleSeriesAsCsv) {
  const std::filesystem::path dir =
      std::filesystem::path(TORVANEW_SOURCE_DIR) / "examples" / "series";
  // Without this count a folder with no .TVA file would let the test pass with nothing checked.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".TVA") continue;
    ++files;
    // The order of a directory iterator is unspecified, so the trace names the file that failed.
    SCOPED_TRACE(entry.path().string());
    const std::vector<halite::Line> expected = halite::tvalines(entry.path().string());
    // An empty list would leave a table of a header only, which the reader refuses, so a failure
    // to read the .TVA file is caught here, where its cause is plain.
    ASSERT_FALSE(expected.empty());
    std::string csv = "h,k,l,two_theta\n";
    for (const halite::Line& l : expected) {
      csv += std::to_string(l.h) + "," + std::to_string(l.k) + "," + std::to_string(l.l) + "," +
             halite::fixed(l.two_theta, 6) + "\n";
    }
    const readers::ReadResult r = readers::readtable(csv, entry.path().filename().string());
    ASSERT_TRUE(r.errors.empty()) << r.errors[0].what;
    ASSERT_EQ(r.sets[0].lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(r.sets[0].lines[i].l, expected[i].l);
      EXPECT_DOUBLE_EQ(r.sets[0].lines[i].position, expected[i].two_theta);
    }
  }
  EXPECT_GT(files, 0);
}

// Halite with each value changed the way a person might get it wrong.
std::string halitewith(const std::string& header, auto&& row) {
  std::string t = header + "\n";
  for (const halite::Line& l : halite::lines()) t += row(l) + "\n";
  return t;
}

std::string idx(const halite::Line& l, const char* s = " ") {
  // The separator goes between the indices but not after l, so callers add their own before the
  // position.
  return std::to_string(l.h) + s + std::to_string(l.k) + s + std::to_string(l.l);
}

// n bytes of the pattern repeated (10^7 bytes in all).
std::string tenmegabytes(const std::string& pattern) {
  // The loop stops at the first length not below 10^7, so a pattern whose length divides 10^7
  // gives exactly that many bytes. The pattern must not be empty, or the loop would never end.
  std::string s;
  s.reserve(10'000'000);
  while (s.size() < 10'000'000) s += pattern;
  return s;
}

// A line of 10 MB is read whole: the number that runs on in zeros is the number.
TEST(TableReader, ALineOfTenMegabytesIsReadWhole) {
  const readers::ReadResult r = readers::readtable(
      "h k l 2theta\n1 1 1 27.3" + tenmegabytes("0") + "\n2 0 0 31.7\n", "long.csv");
  ASSERT_TRUE(r.errors.empty()) << r.errors[0].what;
  ASSERT_EQ(r.sets.size(), 1u);
  ASSERT_EQ(r.sets[0].lines.size(), 2u);
  // Exact equality is meant: the ten million zeros after 27.3 must not change the parsed double at
  // all.
  EXPECT_EQ(r.sets[0].lines[0].position, 27.3);
  EXPECT_EQ(r.sets[0].lines[1].source_line, 3);
}

TEST(TableReader, NamesTheLineOfEachMistake) {
  struct Case {
    const char* what;
    std::string text;
    // The line is 0 when the text holds nothing but blanks or a byte-order mark, as there is no
    // line to point at. Faults of the header, or of the values as a whole, are reported at the
    // header's line.
    int line;
    const char* message;  // a part of it
  };
  // Turns 27.3473 into 27,3473. The text must contain a point, since find's result is used as an
  // index unchecked; four decimals provide one.
  auto comma = [](double x) {
    std::string s = halite::fixed(x, 4);
    s[s.find('.')] = ',';
    return s;
  };
  // The same decimal comma shows in two ways. With blanks or semicolons the value stays whole and
  // is quoted with its column; with commas it splits, so 1,1,1,27,3473 has 5 values for 4 columns.
  // Texts with zero bytes are built with an explicit length, 10 and 15, because a plain literal
  // would end at the first zero. In the 10 MB row the two-byte pattern repeats 5,000,000 times
  // after four values, hence 5000004.
  const Case cases[] = {
      {"decimal commas, blanks",
       halitewith("h k l 2theta", [&](auto& l) { return idx(l) + " " + comma(l.two_theta); }), 2,
       "a decimal comma in '27,3473' (two_theta): write a point"},
      {"decimal commas, CSV",
       halitewith("h,k,l,2theta", [&](auto& l) { return idx(l, ",") + "," + comma(l.two_theta); }),
       2, "5 values for 4 columns: a decimal comma in '27,3473'? write a point"},
      {"decimal commas, CSV with a column after",
       halitewith("h,k,l,2theta,I",
                  [&](auto& l) { return idx(l, ",") + "," + comma(l.two_theta) + ",100"; }),
       2, "6 values for 5 columns: a decimal comma in '27,3473'?"},
      {"decimal commas, semicolons",
       halitewith("h;k;l;2theta", [&](auto& l) { return idx(l, ";") + ";" + comma(l.two_theta); }),
       2, "a decimal comma in '27,3473' (two_theta)"},
      {"decimal comma in sigma only", "h k l 2theta sigma\n1 1 1 27.3473 0,0003\n", 2,
       "a decimal comma in '0,0003' (sigma)"},
      {"no column l", "h k 2theta\n1 1 27.3473\n", 1,
       "the header has no column l (it names 'h', 'k', '2theta')"},
      {"no position", "h k l intensity\n1 1 1 100\n", 1, "the header has no column two_theta or d"},
      {"a value missing", "h k l 2theta\n1 1 1 27.3473\n2 0 31.6868\n", 3,
       "3 values for 4 columns: a missing value or shifted columns?"},
      {"a column the header lacks", "h k l 2theta\n1 1 1 1 27.3473\n", 2,
       "5 values for 4 columns: shifted columns?"},
      {"a name the rows lack", "no h k l 2theta\n1 1 1 27.3473\n", 2, "4 values for 5 columns"},
      {"columns shifted into the indices", "2theta h k l\n1 1 1 27.3473\n", 2,
       "l = 27.3473 is not an integer: shifted columns?"},
      {"d given as two-theta",
       halitewith(
           "h k l 2theta",
           [](auto& l) { return idx(l) + " " + halite::fixed(halite::dof(l.two_theta), 6); }),
       1, "the two_theta values fall as the indices rise: are they d in angstrom"},
      {"two-theta given as d",
       halitewith("h k l d", [](auto& l) { return idx(l) + " " + halite::fixed(l.two_theta, 4); }),
       1, "the d values rise as the indices rise: are they two-theta in degrees"},
      {"two-theta beyond 180", "h k l 2theta\n1 1 1 27.3\n6 2 2 229.8\n", 3,
       "two_theta = 229.8 is not inside 0 to 180 degrees"},
      {"two-theta of 0", "h k l 2theta\n1 1 1 0\n", 2,
       "two_theta = 0 is not inside 0 to 180 degrees"},
      {"d below 0", "h k l d\n1 1 1 -3.2\n", 2, "d = -3.2 is not above 0"},
      {"sigma below 0", "h k l 2theta sigma\n1 1 1 27.3 -0.01\n", 2, "sigma = -0.01 is below 0"},
      {"header only", "h k l 2theta\n", 1, "a header and no lines after it"},
      {"header and comments only", "# halite\nh k l 2theta\n# no lines yet\n\n", 2,
       "a header and no lines after it"},
      {"empty", "", 0, "empty: no header and no lines"},
      {"a byte-order mark and blanks only", "\xEF\xBB\xBF \r\n\r\n", 0,
       "empty: no header and no lines"},
      {"no header", "1 1 1 27.3473\n2 0 0 31.6868\n", 1,
       "no header: the first line must name the columns"},
      {"NaN", "h k l 2theta\n1 1 1 27.3473\n2 0 0 NaN\n", 3, "'NaN' is not a number (two_theta)"},
      {"infinity", "h k l 2theta\n1 1 1 inf\n", 2, "'inf' is not a number (two_theta)"},
      {"beyond a double", "h k l 2theta\n1 1 1 1e999\n", 2,
       "'1e999' is beyond the range of a number (two_theta)"},
      {"a word", "h k l 2theta\n1 1 1 27.3x\n", 2, "'27.3x' is not a number (two_theta)"},
      {"an index word", "h k l 2theta\n1 one 1 27.3\n", 2, "'one' is not an integer (k)"},
      {"an index too large", "h k l 2theta\n1 1 99999999999 27.3\n", 2,
       "'99999999999' is too large for an index (l)"},
      {"an empty index", "h,k,l,2theta\n1,,1,27.3\n", 2, "no value for k"},
      {"two columns of two-theta", "h k l 2theta tth\n1 1 1 27.3 27.3\n", 1,
       "two columns for two_theta ('2theta' and 'tth')"},
      {"two columns of h", "H k l 2theta h\n1 1 1 27.3 1\n", 1, "two columns for h ('H' and 'h')"},
      {"binary junk",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0",
                   10) +
           "\n\x03\x00",
       1, "a control character (byte 0x7f): not a text table"},
      {"UTF-16, as a spreadsheet's Unicode text", std::string("\xFF\xFEh\0\tk\0\tl\0\td\0\n\0", 15),
       1, "UTF-16 text: save it as UTF-8"},
      {"a control character later",
       "h k l 2theta\n1 1 1 27.3\n2 0 0 \x01"
       "31.6\n",
       3, "a control character (byte 0x01)"},
      {"minus infinity", "h k l 2theta\n1 1 1 -inf\n", 2, "'-inf' is not a number (two_theta)"},
      {"NaN as sigma", "h k l 2theta sigma\n1 1 1 27.3 nan\n", 2, "'nan' is not a number (sigma)"},
      {"two columns of l", "h k l l 2theta\n1 1 1 1 27.3\n", 1, "two columns for l ('l' and 'l')"},
      // 10 MB, not the 1 GB of a hostile file: the reader keeps no line limit, so the size only
      // scales the time, and a unit test stays quick and light.
      {"a row of 10 MB", "h k l 2theta\n1 1 1 27.3" + tenmegabytes(" 1") + "\n", 2,
       "5000004 values for 4 columns: shifted columns?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const readers::ReadResult r = readers::readtable(c.text, "bad.csv");
    EXPECT_TRUE(r.sets.empty());
    // With decimal commas every row is wrong, yet only the first is reported.
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].name, "bad.csv");
    EXPECT_EQ(r.errors[0].line, c.line);
    EXPECT_NE(r.errors[0].what.find(c.message), std::string::npos) << r.errors[0].what;
  }
}

}  // namespace
