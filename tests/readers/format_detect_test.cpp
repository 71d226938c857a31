// Which reader the bytes go to, and the named wavelengths.
#include "readers/format_detect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "readers/wavelengths.h"

namespace {

using readers::Format;

// Binary mode keeps the line ends as they stand in the file, so the detector sees the same bytes a
// reader would be given. A file that can't be opened gives an empty string, which then fails as a
// missing format in the table below.
std::string filebytes(const std::string& relative) {
  std::ifstream in(std::string(TORVANEW_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(FormatDetect, FromTheContent) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<Format> format;
  };
  // The near misses matter most here. The header "h k l 2theta" is a title when a wavelength, a
  // system code and a cell follow it, and a table header when rows of h, k, l and an angle follow.
  // The junk case gives its length of 10 because it holds zero bytes, at which a plain literal
  // would end; its first byte is a literal of its own, since the E after \x7f would be read as
  // another hex digit.
  const Case cases[] = {
      {"the example data set", filebytes("examples/TORVA.TVA"), Format::tva},
      {"one of the series", filebytes("examples/series/LAB6_Z00.TVA"), Format::tva},
      {"repeats and commas", "Title\n1.54056, 240\n7\n3*5.64 3*90\n1 1 1 27.3 0\n", Format::tva},
      {"decimal commas in the lines are still the data set file",
       "T\n1.54056 240\n7\n3*5.64 3*90\n1 1 1 27,3 0\n", Format::tva},
      {"a title that reads like a header", "h k l 2theta\n1.54056 240\n7\n3*5.64 3*90\n",
       Format::tva},
      {"a blank title, CR LF", "\r\n1.54056 240\r\n7\r\n5.64 5.64 5.64 90 90 90\r\n", Format::tva},
      {"comments before the title",
       "# from the diffractometer\nNaCl\n1.54056 240\n7\n3*5.64 3*90\n", Format::tva},
      {"CSV", "h,k,l,two_theta\n1,1,1,27.3473\n", Format::table},
      {"a table with lines 2 to 4 of numbers",
       "h k l 2theta\n1 1 1 27.3473\n2 0 0 31.6868\n2 2 0 45.4307\n", Format::table},
      {"whitespace with comments and a byte-order mark",
       "\xEF\xBB\xBF# halite\n\n  H  K  L  2theta  I\n1 1 1 27.3 100\n", Format::table},
      {"a header in quotes", "\"h\";\"k\";\"l\";\"d\"\n1;1;1;3.2\n", Format::table},
      {"a header of a table only", "h k l d\n", Format::table},
      {"CIF", "data_halite\n_cell_length_a 5.64\n", Format::cif},
      {"the program's CIF: a comment first", "# Unit cells refined\n\ndata_TORVA\n", Format::cif},
      {"a CIF in capitals", "DATA_X\n", Format::cif},
      {"a global block", "global_\n_a 1\ndata_x\n", Format::cif},
      {"empty", "", std::nullopt},
      {"words", "just a note\nabout nothing\n", std::nullopt},
      {"numbers without a header or the data set's lines", "1 1 1 27.3\n2 0 0 31.7\n",
       std::nullopt},
      {"binary junk",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0",
                   10),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(readers::detectformat(c.text), c.format);
  }
}

TEST(FormatDetect, Names) {
  // Name and format must map back to each other for each of the three.
  for (Format f : {Format::tva, Format::table, Format::cif})
    EXPECT_EQ(readers::formatnamed(readers::formatname(f)), f);
  // CSV text is detected as a table, but "csv" names no format; names also have to match in case.
  EXPECT_FALSE(readers::formatnamed("csv"));
  EXPECT_FALSE(readers::formatnamed("TVA"));
}

TEST(Wavelengths, ByName) {
  // Case doesn't matter for these names, unlike the format names above.
  EXPECT_EQ(readers::namedwavelength("CuKa1"), 1.5405929);
  EXPECT_EQ(readers::namedwavelength("cuka1"), 1.5405929);
  // The mean of Cu Ka1 and Ka2 (1.5444274 A) weighted 2 : 1 by intensity.
  ASSERT_TRUE(readers::namedwavelength("CuKa"));
  // (2 x 1.5405929 + 1.5444274) / 3 = 1.5418711.
  EXPECT_NEAR(*readers::namedwavelength("CuKa"), 1.5418711, 1e-7);
  EXPECT_FALSE(readers::namedwavelength("CuKb"));
  EXPECT_FALSE(readers::namedwavelength("Cu"));
  EXPECT_FALSE(readers::namedwavelength(""));
  // Every listed name gives its own value; the order of the anodes' Ka1 follows their atomic
  // numbers (Cr 24 < Fe 26 < Co 27 < Cu 29 < Mo 42 < Ag 47: shorter with each).
  const auto [table, n] = readers::namedwavelengths();
  // The six Ka1 names below and CuKa.
  ASSERT_EQ(n, 7);
  // Two entries under one name with different values would fail here, as a lookup can return just
  // one of them.
  for (int i = 0; i < n; ++i)
    EXPECT_EQ(readers::namedwavelength(table[i].name), table[i].angstrom) << table[i].name;
  const char* by_z[] = {"CrKa1", "FeKa1", "CoKa1", "CuKa1", "MoKa1", "AgKa1"};
  // Five neighbouring pairs, each strictly falling, so two swapped values in the table show up.
  for (int i = 0; i + 1 < 6; ++i)
    EXPECT_GT(*readers::namedwavelength(by_z[i]), *readers::namedwavelength(by_z[i + 1]));
}

}  // namespace
