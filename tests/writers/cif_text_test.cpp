// CIF values quoted so that gemmi reads every one back as written.
#include "writers/cif_text.h"

#include <gtest/gtest.h>

#include "writers/python_run.h"

namespace {

TEST(CifValue, QuotesOnlyWhatTheSyntaxNeeds) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"NaCl", "NaCl"},
      {"5.64122(7)", "5.64122(7)"},
      {"two words", "'two words'"},
      {"it's", "it's"},                        // an apostrophe not followed by a blank is no end
      {"it's here", "'it's here'"},            // nor inside quotes
      {"'quoted' word", "\"'quoted' word\""},  // apostrophe and a blank: double quotes
      {"_tag", "'_tag'"},
      {"#x", "'#x'"},
      {"$x", "'$x'"},
      {"[x", "'[x'"},
      {";x", "';x'"},
      {"data_x", "'data_x'"},  // reserved words in any case
      {"LOOP_", "'LOOP_'"},
      {"Global_", "'Global_'"},
      {".", "'.'"},
      {"?", "'?'"},
      {"", "''"},
      {"a' \"b\" c", ";a' \"b\" c\n;"},       // both delimiters followed by blanks: a text field
      {"x' \"y\"\n;z", ";x' \"y\"\n ;z\n;"},  // a later line may not start with ';'

  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(writers::cifvalue(c.text), c.want);
  }
}

// Titles of every awkward kind, read back by gemmi (as_string undoes the quoting).
TEST(CifValue, GemmiReadsEveryTitleBack) {
  const std::string titles[] = {
      "NaCl (halite), measured, Cu Ka1, Bragg-Brentano R = 240 mm",
      "it's 'quoted' and \"double\" too",
      "a' b\" c; d",
      ";starts with a semicolon 'and' \"both\" ",
      "_looks like a tag",
      "data_block",
      "ends with a quote'",
      "#hash",
      "tab\tinside",
      "?",
  };
  writers::CifText cif;
  cif.line("data_titles");
  for (std::size_t i = 0; i < std::size(titles); ++i) cif.item("_t" + std::to_string(i), titles[i]);
  cif.loop({"_row_n", "_row_text"},
           {{"1", writers::cifvalue("x y")}, {"2", writers::cifvalue("it's")}});
  const auto r = clitest::python(
      "import sys, gemmi\n"
      "b = gemmi.cif.read_file(sys.argv[1]).sole_block()\n"
      "i = 0\n"
      "while b.find_value('_t%d' % i) is not None:\n"
      "    print(gemmi.cif.as_string(b.find_value('_t%d' % i)).encode().hex())\n"
      "    i += 1\n"
      "for row in b.find('_row_', ['n', 'text']):\n"
      "    print(gemmi.cif.as_string(row[1]).encode().hex())\n",
      cif.text());
  ASSERT_EQ(r.status, 0) << r.out << cif.text();
  auto hex = [](const std::string& s) {
    std::string h;
    for (unsigned char c : s) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", c);
      h += b;
    }
    return h + "\n";
  };
  std::string want;
  for (const std::string& t : titles) {
    want += hex(t);
  }
  want += hex("x y") + hex("it's");
  EXPECT_EQ(r.out, want) << cif.text();
}

// A bare value is printable ASCII only: gemmi stops at anything else. Bytes that are no UTF-8
// (a title in Latin-1) come back as the characters they stand for there, as in the JSON.
TEST(CifValue, GemmiReadsTitlesBeyondAscii) {
  struct Case {
    const char* title;
    const char* back;  // UTF-8
  };
  const Case cases[] = {
      {"\xc3\x84pfel", "\xc3\x84pfel"},              // one word in UTF-8
      {"NaCl\x01", "NaCl\x01"},                      // one word with a control character
      {"\xc5ngstr\xf6m", "\xc3\x85ngstr\xc3\xb6m"},  // one word in Latin-1
      {"caf\xe9 au lait", "caf\xc3\xa9 au lait"},    // Latin-1 among blanks
      {"\xe2\x82", "\xc3\xa2\xc2\x82"},              // a UTF-8 sequence cut short
  };
  writers::CifText cif;
  cif.line("data_titles");
  for (std::size_t i = 0; i < std::size(cases); ++i)
    cif.item("_t" + std::to_string(i), cases[i].title);
  const auto r = clitest::python(
      "import sys, gemmi\n"
      "b = gemmi.cif.read_file(sys.argv[1]).sole_block()\n"
      "i = 0\n"
      "while b.find_value('_t%d' % i) is not None:\n"
      "    print(gemmi.cif.as_string(b.find_value('_t%d' % i)).encode().hex())\n"
      "    i += 1\n",
      cif.text());
  ASSERT_EQ(r.status, 0) << r.out << cif.text();
  std::string want;
  for (const Case& c : cases) {
    for (unsigned char ch : std::string(c.back)) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", ch);
      want += b;
    }
    want += "\n";
  }
  EXPECT_EQ(r.out, want) << cif.text();
}

// A comment of several lines (a file name with a line feed) is a comment on each of them.
TEST(CifText, CommentOfSeveralLines) {
  writers::CifText cif;
  cif.comment("from a\nb.tva");
  EXPECT_EQ(cif.text(), "# from a\n# b.tva\n");
}

TEST(CifBlockName, KeepsPrintableCharacters) {
  EXPECT_EQ(writers::cifblockname("TORVA"), "data_TORVA");
  EXPECT_EQ(writers::cifblockname("my set\t2\xc3\xa9"), "data_my_set_2__");
  EXPECT_EQ(writers::cifblockname(""), "data_unnamed");
}

}  // namespace
