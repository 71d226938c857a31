// value(esd) by the rule of 19, worked by hand digit by digit.
#include "results/quoting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ValueEsd, RuleOfNineteenWithTheCarries) {
  struct Case {
    double value, esd;
    const char* want;
  };
  const Case cases[] = {
      {5.641223, 0.000071, "5.64122(7)"},      // 71: one digit; value to 5 places
      {4.055907, 0.001304, "4.0559(13)"},      // 13: both digits kept
      {12.992309, 0.0000024, "12.992309(2)"},  // 24: one digit
      {9.96, 0.97, "10(1)"},            // 97 -> 1.0: the esd moves up, the value carries to 10
      {1946.167, 166.98, "1950(170)"},  // 16.698 -> 17 at the tens; value 194.6 tens -> 195
      {1.23456, 0.0196, "1.23(2)"},     // 19.6 rounds to 20: one digit, 0.0196 -> 0.02
      {1.23456, 0.0994, "1.2(1)"},      // 99.4 -> 99: one digit, 0.0994 -> 10 hundredths -> 1 tenth
      {1.23456, 0.0996, "1.23(10)"},    // 99.6 -> 100 moves one place up: 10 at 0.01
      {1.23456, 0.0149, "1.235(15)"},   // 14.9 -> 15: both digits
      {1.23456, 0.0101, "1.235(10)"},   // 10.1 -> 10: both digits
      {1.23456, 0.0251, "1.23(3)"},     // 25: one digit, 0.0251 -> 0.03
      {1.23456, 0.0249, "1.23(2)"},     // 0.0249 rounds to 0.02, not 0.03 by a second rounding
      {2.675, 0.01, "2.675(10)"},       // 10: two digits, nothing to round
      {2.675, 0.02, "2.68(2)"},         // half away from zero on the decimal 2.675
      {-2.675, 0.02, "-2.68(2)"},       // and away from zero when negative
      {-0.004, 0.02, "0.00(2)"},        // rounds to zero: no sign
      {0.0, 0.0003, "0.0000(3)"},       // zero value
      {99.95, 0.1, "99.95(10)"},        // two-digit esd keeps the hundredths
      {99.95, 0.3, "100.0(3)"},         // value carries through every digit
      {179.52, 0.5, "179.5(5)"},        // 179.52 -> 179.5
      {123456.0, 2500.0, "123000(3000)"},              // esd 25 -> one digit 3 at the thousands
      {0.000012345, 0.0000000123, "0.000012345(12)"},  // 12: both, at 1e-9
      {17.0, 1.5, "17.0(15)"},                         // 15 at the tenths
      {17.0, 15.0, "17(15)"},                          // 15 at the units
      {1.5e-5, 2.1e-7, "0.0000150(2)"},                // small numbers in plain decimals
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(results::valueesd(c.value, c.esd), c.want);
  }
}

// 0.0195 is 0.01949999... in binary but its shortest text is 0.0195: its two digits 19.5 round
// (half away from zero) to 20, so it is quoted with one digit, 0.0195 -> 0.02.
TEST(ValueEsd, RoundsTheDecimalTheEsdShows) {
  EXPECT_EQ(results::valueesd(1.23456, 0.0195), "1.23(2)");
  EXPECT_EQ(results::valueesd(1.23456, 0.0185), "1.235(19)");  // 18.5 -> 19: still both digits
}

TEST(FixedDecimals, RoundsHalfAwayFromZero) {
  struct Case {
    double value;
    int decimals;
    const char* want;
  };
  const Case cases[] = {
      {5.6412, 6, "5.641200"},     // pads
      {4.1568255, 6, "4.156826"},  // half up
      {-4.1568255, 6, "-4.156826"}, {90.0, 4, "90.0000"},
      {0.00004, 4, "0.0000"},       {-0.00004, 4, "0.0000"},  // no sign on a zero
      {9.99996, 4, "10.0000"},                                // carry adds a digit
      {1e-300, 2, "0.00"},          {123.5, 0, "124"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(results::fixeddecimals(c.value, c.decimals), c.want);
  }
}

TEST(EsdNotation, ValuesThatAreNoNumbersAreUndefined) {
  for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(results::valueesd(v, 0.001), "undefined");
    EXPECT_EQ(results::fixeddecimals(v, 4), "undefined");
  }
}

// A refined term of an exact fit has an esd of 0: the report's decimals, no brackets.
TEST(Quotes, RefinedTermOfAnExactFitWithTheReportsDecimals) {
  EXPECT_EQ(results::termquote(results::TermValue{true, false, 0.012345, 0, "deg two-theta"}, 4),
            "0.0123");
  EXPECT_EQ(results::termquote(results::TermValue{true, false, -0.00005, 0, "mm"}, 4),
            "-0.0001");  // half away from zero
}

// A value that is no number never shows as one.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(Quotes, ValuesThatAreNoNumbersAreUndefined) {
  struct Case {
    double value, esd;
    bool held;
  };
  const Case cases[] = {
      {nan, 0, false},      // an exact fit would take the report's decimals
      {nan, 0.001, false},  // with an esd: value(esd) needs a finite value
      {inf, 0.001, false}, {-inf, 0, false}, {nan, 0, true},  // a fixed parameter as it stands
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " " << c.esd << " " << c.held);
    results::DataSetOutcome o;
    o.cell[0] = results::CellValue{c.value, c.esd, c.held, ""};
    o.cell[1] = results::CellValue{c.value, c.esd, true, "a"};  // b = a takes a's text
    EXPECT_EQ(results::cellquote(o, 0), "undefined");
    EXPECT_EQ(results::cellquote(o, 1), "undefined");
    for (bool known : {false, true}) {
      const results::TermValue term{!known, known, c.value, c.esd, "mm"};
      EXPECT_EQ(results::termquote(term, 4), "undefined");
    }
  }
}

}  // namespace
