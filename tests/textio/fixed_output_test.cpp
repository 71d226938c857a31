// Field texts, layouts and free-form lines. Every expected text is worked out by hand from the
// field's rule; a 17-digit expansion quoted in a note is that of Python's '%.16e' % value.
#include "textio/fixed_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace textio {
namespace {

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

using Records = std::vector<std::string>;

Records fixed(std::string_view layout, std::initializer_list<Value> values) {
  return fixedrecords(layout, std::span<const Value>(values.begin(), values.size()));
}

Records free(std::initializer_list<Value> values) {
  return freerecords(std::span<const Value>(values.begin(), values.size()));
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(IntField, DigitsSignAndAsterisks) {
  struct Case {
    std::int32_t value;
    int w;
    std::string want;
  };
  const Case cases[] = {
      {5, 3, "  5"},                         // right-justified in w columns
      {-12, 3, "-12"},                       // the sign fills the field
      {1234, 3, "***"},                      // too wide
      {0, 3, "  0"},                         // zero is "0"
      {-5, 1, "*"},                          // "-5" is two characters
      {300, 4, " 300"},                      // no leading zeros
      {-2147483647 - 1, 11, "-2147483648"},  // the most negative 32-bit value
      {2147483647, 10, "2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(intfield(c.value, c.w), c.want);
  }
}

TEST(IntField, EveryWidthRightJustifiedOrAsterisks) {
  // The rule on std::to_string's digits, for the narrow fields and those past 32 columns.
  const std::int32_t values[] = {0, 7, -7, 42, -310, 99999, -100000, 2147483647, -2147483647 - 1};
  for (std::int32_t v : values) {
    for (int w = 1; w <= 40; ++w) {
      SCOPED_TRACE(std::to_string(v) + " in I" + std::to_string(w));
      const std::string digits = std::to_string(v);
      const std::string want =
          digits.size() > static_cast<std::size_t>(w)
              ? std::string(static_cast<std::size_t>(w), '*')
              : std::string(static_cast<std::size_t>(w) - digits.size(), ' ') + digits;
      EXPECT_EQ(intfield(v, w), want);
    }
  }
}

TEST(RealField, WorkedResults) {
  struct Case {
    double value;
    int w, d;
    std::string want;
  };
  const Case cases[] = {
      {0.5, 8, 4, "   .5000"},  // no zero before the point
      {-0.5, 8, 4, "  -.5000"},
      {0.0, 8, 4, "   .0000"},
      {-0.00004, 8, 4, "   .0000"},     // rounds to zero: no sign
      {-0.00006, 8, 4, "  -.0001"},     // 6 rounds up: the sign stays
      {0.00005, 8, 4, "   .0001"},      // 17 digits 50000000000000002, t = 0 -> "1"
      {9.99996, 8, 4, " 10.0000"},      // carry out of the first digit adds an integer digit
      {1234.56789, 8, 4, "********"},   // 1234.5679 has 9 characters
      {12.3456789, 9, 6, "12.345679"},  // 17 digits 12345678899999999, cut at 8: 9 rounds up
      {123.45, 9, 6, "*********"},      // 123.450000 has 10 characters
      {-3.0, 12, 6, "   -3.000000"},
      // edge cases
      {0.1234, 10, 4, "     .1234"},
      {-0.00004, 7, 4, "  .0000"},
      {1.54056, 8, 6, "1.540560"},  // 17 digits 15405599999999999, cut at 7 rounds up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(realfield(c.value, c.w, c.d), c.want);
  }
}

TEST(RealField, RoundsHalfUpOnTheDigitString) {
  struct Case {
    double value;
    int w, d;
    std::string want;
  };
  const Case cases[] = {
      {0.125, 5, 2, "  .13"},  // exact tie: half up, where half-even would give .12
      {2.5, 4, 0, "  3."},     // exact tie with d = 0: 3, not 2
      {0.375, 5, 2, "  .38"},
      {1.005, 5, 2, " 1.00"},         // 17 digits 10049999999999999: below the half
      {3.255, 11, 6, "   3.255000"},  // 17 digits 32549999999999999, cut at 7: 9 rounds up
      // 17 digits 32956212316547955 kept to 16: the dropped 5 rounds up (the exact binary value,
      // 3.29562123165479547..., lies below the half: correct rounding would end in 5)
      {3.2956212316547955, 18, 15, " 3.295621231654796"},
      {0.1, 20, 18, " .100000000000000000"},  // 17 digits 10000000000000001: 16 kept, rest 0
      {-0.0, 8, 4, "   .0000"},               // negative zero: no sign
      {-0.0, 3, 0, " 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(realfield(c.value, c.w, c.d), c.want);
  }
}

TEST(RealField, CarriesAndSmallMagnitudes) {
  struct Case {
    double value;
    int w, d;
    std::string want;
  };
  const Case cases[] = {
      {0.5, 3, 0, " 1."},   // t = 0: D1 = 5 gives the digit 1, n grows to 1
      {0.4, 3, 0, " 0."},   // t = 0, rounded to nothing: the single "0"
      {-0.4, 3, 0, " 0."},  // ... and no sign
      {-0.5, 3, 0, "-1."},
      {0.04, 3, 0, " 0."},            // e = -1 < -d: "0." at once
      {0.0, 3, 0, " 0."},             // zero with d = 0
      {0.000004, 8, 4, "   .0000"},   // e = -5 < -4: all digits beyond the 4th decimal
      {-0.000004, 8, 4, "   .0000"},  // ... with no sign
      {99.5, 3, 0, "***"},            // carry to 100. (4 characters)
      {99.5, 4, 0, "100."},
      {0.99999999999999989, 4, 2, "1.00"},  // largest double below 1: carry gives "1.00"
      {1e-6, 10, 8, " .00000100"},          // 17 digits 99999999999999995 (e = -6), carry
      {1200.0, 7, 1, " 1200.0"},            // digit string "12": positions past it are 0
      {1e20, 25, 1, "  100000000000000000000.0"},
      {1e300, 10, 4, "**********"},
      {-0.25, 7, 2, "   -.25"},
      {0.4, 40, 0, blanks(38) + "0."},  // the same rules in a field wider than 32 columns
      {-0.5, 40, 0, blanks(37) + "-1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(realfield(c.value, c.w, c.d), c.want);
  }
}

// A NaN or an infinity is asterisks filling its field (no digits to show).
TEST(RealField, NotFiniteFillsTheFieldWithAsterisks) {
  EXPECT_EQ(realfield(nan, 8, 4), "********");
  EXPECT_EQ(realfield(inf, 9, 6), "*********");
  EXPECT_EQ(realfield(-inf, 7, 2), "*******");
}

TEST(FreeValue, Integers) {
  EXPECT_EQ(freeint(7), "7");
  EXPECT_EQ(freeint(-12), "-12");
  EXPECT_EQ(freeint(0), "0");
  EXPECT_EQ(freeint(-2147483647 - 1), "-2147483648");
}

TEST(FreeValue, RealsInFAndEForm) {
  struct Case {
    double value;
    std::string want;
  };
  const Case cases[] = {
      // worked results (without the blank fill)
      {0.5, "5.000000000000000E-001"},
      {1.5, "1.500000000000000"},
      {-1.5, "-1.500000000000000"},
      {0.0, "0.000000000000000E+000"},
      {1234567.0, "1234567.000000000000000"},
      {12345678.0, "1.234567800000000E+007"},
      {-0.001, "-1.000000000000000E-003"},
      // the F/E switch, judged on e before rounding
      {1.0, "1.000000000000000"},                       // e = 1: F form
      {0.99999999999999989, "9.999999999999999E-001"},  // largest double below 1: E form
      {1e7, "1.000000000000000E+007"},                  // e = 8: E form
      {9999999.5, "9999999.500000000000000"},
      {9999999.999999998, "9999999.999999998000000"},  // largest double below 1e7: F form
      // 16 of the 17 digits, half up
      {1.54056, "1.540560000000000"},             // 15405599999999999
      {3.2956212316547955, "3.295621231654796"},  // 32956212316547955: the 5 rounds up
      {0.1, "1.000000000000000E-001"},            // 10000000000000001
      {1e-6, "1.000000000000000E-006"},    // 99999999999999995 (e = -6): carry, exponent e - 1
      {1e24, "1.000000000000000E+024"},    // 99999999999999998 (e = 24): carry
      {-0.0, "0.000000000000000E+000"},    // negative zero: no sign
      {5e-324, "4.940656458412465E-324"},  // 49406564584124654
      {1.7976931348623157e308, "1.797693134862316E+308"},  // 17976931348623157
      {0.012, "1.200000000000000E-002"},
      {123.456, "123.456000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(freereal(c.value), c.want);
  }
}

TEST(FreeRecords, ValuesAndColumns) {
  struct Case {
    const char* what;
    Records got;
    Records want;
  };
  const Case cases[] = {
      {"integer 7 alone: leading blank, 11 columns", free({7}), {blanks(11) + "7"}},
      {"Freedom line of the report", free({" Freedom = ", 7}), {"  Freedom =" + blanks(11) + "7"}},
      {"first numeric 24 columns", free({0.5}), {blanks(3) + "5.000000000000000E-001"}},
      {"1.5 in 24 columns", free({1.5}), {blanks(8) + "1.500000000000000"}},
      {"-1.5", free({-1.5}), {blanks(7) + "-1.500000000000000"}},
      {"zero", free({0.0}), {blanks(3) + "0.000000000000000E+000"}},
      {"1234567", free({1234567.0}), {blanks(2) + "1234567.000000000000000"}},
      {"12345678", free({12345678.0}), {blanks(3) + "1.234567800000000E+007"}},
      {"-0.001", free({-0.001}), {blanks(2) + "-1.000000000000000E-003"}},
      {"0.5 and 0.012: 50 characters",
       free({0.5, 0.012}),
       {blanks(3) + "5.000000000000000E-001" + blanks(3) + "1.200000000000000E-002"}},
      {"second integer gets 12 columns", free({7, 8}), {blanks(11) + "7" + blanks(11) + "8"}},
      {"an integer after a real: 12",
       free({1.5, -3}),
       {blanks(8) + "1.500000000000000" + blanks(10) + "-3"}},
      {"a real after an integer: 25",
       free({2, 0.5}),
       {blanks(11) + "2" + blanks(3) + "5.000000000000000E-001"}},
      {"texts join directly, blanks kept",
       free({"Save file ", "TORVA.OUT       ", " for output"}),
       {" Save file TORVA.OUT" + blanks(7) + " for output"}},
      {"texts neither count nor reset the rule",
       free({1.5, "x", 2.5}),
       {blanks(8) + "1.500000000000000" + "x" + blanks(8) + "2.500000000000000"}},
      {"a text before the first numeric value", free({"n=", 7}), {" n=" + blanks(10) + "7"}},
      {"empty list: the leading blank only", free({}), {" "}},
      {"an empty text: the leading blank only", free({""}), {" "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }
  EXPECT_EQ(free({0.5, 0.012})[0].size(), 50u);
}

// NaN and infinity fill the free-form field, 24 or 25 columns.
TEST(FreeRecords, NotFiniteFillsTheFieldWithAsterisks) {
  EXPECT_EQ(freereal(nan), repeat('*', 24));
  EXPECT_EQ(free({nan}), Records{" " + repeat('*', 24)});
  EXPECT_EQ(free({1.0, inf}), Records{blanks(8) + "1.000000000000000" + repeat('*', 25)});
  EXPECT_EQ(free({-inf, 3}), Records{" " + repeat('*', 24) + blanks(11) + "3"});
  EXPECT_EQ(free({7, "x", -nan}), Records{blanks(11) + "7x" + repeat('*', 25)});
}

TEST(FreeRecords, SeventyEightColumnLimit) {
  const std::string x100 = repeat('x', 100);
  const std::string x78 = repeat('x', 78);
  const std::string x77 = repeat('x', 77);
  const std::string x70 = repeat('x', 70);
  const std::string one = blanks(8) + "1.500000000000000";  // 25 columns
  struct Case {
    const char* what;
    Records got;
    Records want;
  };
  const Case cases[] = {
      {"24 + 25 + 25 = 74 fit; the fourth moves whole",
       free({1.5, 1.5, 1.5, 1.5}),
       {blanks(8) + "1.500000000000000" + one + one, " " + one}},
      {"a text is cut at the limit and continued",
       free({x100}),
       {" " + x78, " " + repeat('x', 22)}},
      {"a text of exactly 78 fits", free({x78}), {" " + x78}},
      {"a number after a full record starts a new one",
       free({x78, 7}),
       {" " + x78, blanks(11) + "7"}},
      {"70 + 11 > 78: the integer moves", free({x70, 7}), {" " + x70, blanks(11) + "7"}},
      {"the cut falls inside the second text", free({x77, "yz"}), {" " + x77 + "y", " z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
    for (const std::string& record : c.got) EXPECT_LE(record.size(), 79u);
  }
}

TEST(FixedRecords, TheReportLayoutsAndTheirRecordEnds) {
  const std::string title = "HALITE NaCl" + blanks(69);  // an 80-character holder
  struct Case {
    const char* what;
    Records got;
    Records want;
  };
  const Case cases[] = {
      {"no values: items up to the end, then the empty record after /",
       fixed("(1X,58('-'),/)", {}),
       {" " + repeat('-', 58), ""}},
      {"no values, no data field", fixed("(33X,',')", {}), {blanks(33) + ","}},
      {"/ first: an empty record, then the text", fixed("(/A)", {"abc"}), {"", "abc"}},
      {"three pairs, then the empty record of the final /",
       fixed("(3(A,F10.6)/)", {"a=", 1.0, "b=", 2.0, "c=", 0.5}),
       {"a=  1.000000b=  2.000000c=   .500000", ""}},
      {"Wavelength",
       fixed("(1X,'Wavelength = ',F8.6,' A',/)", {1.54056}),
       {" Wavelength = 1.540560 A", ""}},
      {"d-spacing line ends after its tenth value: 3X and F9.6 write nothing",
       fixed("(1X,3I3,3F9.4,F8.4,3F11.6,3X,F9.6)",
             {1, 1, 1, 27.35, 27.36, 27.34, 0.02, 3.255, 3.2551, -0.0001}),
       {"   1  1  1  27.3500  27.3600  27.3400   .0200   3.255000   3.255100   -.000100"}},
      {"the title keeps its trailing blanks", fixed("(A)", {title}), {title}},
      {"n = ", fixed("(1X,'n = ',I3)", {12}), {" n =  12"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }
  EXPECT_EQ(fixed("(A)", {title})[0].size(), 80u);
}

TEST(FixedRecords, LayoutNotation) {
  struct Case {
    const char* what;
    Records got;
    Records want;
  };
  const Case cases[] = {
      {"lower-case letters",
       fixed("(1x,f12.6,a,f12.6)", {1.5, " and ", -2.25}),
       {"     1.500000 and    -2.250000"}},
      {"repeat counts on fields",
       fixed("(3I4,2F10.4)", {1, -2, 300, 0.5, 12.25}),
       {"   1  -2 300     .5000   12.2500"}},
      {"repeat count on a group of text", fixed("(1X,15('-'))", {}), {" " + repeat('-', 15)}},
      {"nested groups", fixed("(2(1X,2('ab')))", {}), {" abab abab"}},
      {"doubled apostrophe", fixed("(1X,'Cohen''s')", {}), {" Cohen's"}},
      {"double-quote delimiter, doubled inside",
       fixed("(1X,\"say \"\"hi\"\"\")", {}),
       {" say \"hi\""}},
      {"an apostrophe inside double quotes", fixed("(1X,\"it's\")", {}), {" it's"}},
      {"blanks outside quotes ignored, kept inside",
       fixed("( 1X , 'a b' , I 3 )", {5}),
       {" a b  5"}},
      {"text after the closing parenthesis ignored", fixed("(1X,'a')(1X,'b')", {}), {" a"}},
      {"/ without commas",
       fixed("(A,F7.2,A,A,F7.2,A/)", {"x", 1.5, "y", "z", -0.25, "w"}),
       {"x   1.50yz   -.25w", ""}},
      {"the long head layout",
       fixed("(3X,'h',2X,'k',2X,'l',2X,'2THobs',3X,'2THcor',3X,'2THcal',3X,'Del2TH',4X,"
             "'Do A',7X,'Dc A',7X,'ED A',/)",
             {}),
       {"   h  k  l  2THobs   2THcor   2THcal   Del2TH    Do A       Dc A       ED A", ""}},
      {"a field of asterisks, the line goes on",
       fixed("(1X,I3,'|',F5.1)", {1234, 2.0}),
       {" ***|  2.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(FixedRecords, EndsAtADataFieldWithNoValue) {
  struct Case {
    const char* what;
    Records got;
    Records want;
  };
  const Case cases[] = {
      {"text before the field is written, after it not", fixed("(1X,'a',I3,'b')", {}), {" a"}},
      {"owed blanks before the field are not written", fixed("(2X,I3)", {}), {""}},
      {"trailing X never written", fixed("(1X,'a',2X)", {}), {" a"}},
      {"a / before the field still ends its record", fixed("(A,/,I3)", {"x"}), {"x", ""}},
      {"ends inside a repeated group", fixed("(3(A,F10.6))", {"a", 1.0, "b"}), {"a  1.000000b"}},
      {"ends inside a repeat count", fixed("(1X,3I3)", {4, 5}), {"   4  5"}},
      {"owed blanks dropped at /", fixed("(3X,/,'a')", {}), {"", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }
}

// The cache of parsed layouts is keyed by the contents, not by where the string lives.
// Owed blanks beyond what a record keeps spare (64) before a field: every one written.
TEST(FixedRecords, LongSkipsBeforeAField) {
  EXPECT_EQ(fixed("(I2,70X,I2)", {std::int32_t{1}, std::int32_t{2}}),
            (Records{" 1" + blanks(70) + " 2"}));
  EXPECT_EQ(fixed("(100X,I2)", {std::int32_t{1}}), (Records{blanks(100) + " 1"}));
}

TEST(FixedRecords, SameStorageNewLayout) {
  std::string layout = "(1X,'a',I2)";
  EXPECT_EQ(fixed(layout, {1}), Records{" a 1"});
  EXPECT_EQ(fixed(layout, {2}), Records{" a 2"});
  layout = "(1X,'b',I3)";
  EXPECT_EQ(fixed(layout, {3}), Records{" b  3"});
}

}  // namespace
}  // namespace textio
