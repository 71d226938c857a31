// The number texts every module writes and reads through textio::tochars and fromchars. The
// expected texts follow the standard's rules (shortest digits that read back; fixed or scientific,
// whichever is shorter, fixed on a tie; printf's rounding for a given precision), worked by hand.
// The native build holds the standard library to them, the WebAssembly build its stand-ins.
#include "textio/charconv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

std::string text(double v) {
  char buf[400];
  const auto r = textio::tochars(buf, buf + sizeof buf, v);
  EXPECT_EQ(r.ec, std::errc());
  return std::string(buf, r.ptr);
}

std::string text(double v, std::chars_format f) {
  char buf[400];
  const auto r = textio::tochars(buf, buf + sizeof buf, v, f);
  EXPECT_EQ(r.ec, std::errc());
  return std::string(buf, r.ptr);
}

std::string text(double v, std::chars_format f, int precision) {
  char buf[400];
  const auto r = textio::tochars(buf, buf + sizeof buf, v, f, precision);
  EXPECT_EQ(r.ec, std::errc());
  return std::string(buf, r.ptr);
}

TEST(Charconv, ShortestRoundTrip) {
  struct Case {
    double v;
    const char* plain;
    const char* scientific;
    const char* fixed;
  } cases[] = {
      {0.1, "0.1", "1e-01", "0.1"},  // the double nearest 0.1, not 0.1000000000000000055
      {5.64122, "5.64122", "5.64122e+00", "5.64122"},
      {-179.5233, "-179.5233", "-1.795233e+02", "-179.5233"},
      {123456.0, "123456", "1.23456e+05", "123456"},
      {1e-5, "1e-05", "1e-05", "0.00001"},   // 5 characters against 7
      {0.0001, "1e-04", "1e-04", "0.0001"},  // 6 characters against 5
      {1e21, "1e+21", "1e+21", "1000000000000000000000"},
      {1e23, "1e+23", "1e+23", "99999999999999991611392"},  // fixed writes the exact integer
      {4.9406564584124654e-324, "5e-324", "5e-324", nullptr},
      {0.0, "0", "0e+00", "0"},
      {-0.0, "-0", "-0e+00", "-0"},
      {1.0 / 3, "0.3333333333333333", "3.333333333333333e-01", "0.3333333333333333"},
      {100.0, "100", "1e+02", "100"},  // a tie in length (3 and 5): fixed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(text(c.v), c.plain);
    EXPECT_EQ(text(c.v, std::chars_format::scientific), c.scientific);
    if (c.fixed) {
      EXPECT_EQ(text(c.v, std::chars_format::fixed), c.fixed);
    }
  }
  EXPECT_EQ(text(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(text(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(text(std::nan("")), "nan");
  char buf[40];
  const auto r = textio::tochars(buf, buf + sizeof buf, 0.5038217f);
  EXPECT_EQ(std::string(buf, r.ptr), "0.5038217");  // a float's shortest, not a double's 17 digits
}

TEST(Charconv, GivenPrecisionRoundsAsPrintf) {
  // 2.675 is 2.67499999999999982236431605997495353221893310546875: down, whatever a tie would do.
  EXPECT_EQ(text(2.675, std::chars_format::fixed, 2), "2.67");
  EXPECT_EQ(text(0.125, std::chars_format::fixed, 2), "0.12");  // an exact tie: to even
  EXPECT_EQ(text(-0.0004, std::chars_format::fixed, 3), "-0.000");
  EXPECT_EQ(text(1.0 / 3, std::chars_format::scientific, 16), "3.3333333333333331e-01");
  EXPECT_EQ(text(0.00012345, std::chars_format::general, 3), "0.000123");
  EXPECT_EQ(text(1234567.0, std::chars_format::general, 6), "1.23457e+06");
  EXPECT_EQ(text(20.0, std::chars_format::general, 6), "20");
  char small[4];
  EXPECT_EQ(textio::tochars(small, small + sizeof small, 12345.0, std::chars_format::fixed, 1).ec,
            std::errc::value_too_large);
}

TEST(Charconv, ReadsAsFromChars) {
  struct Case {
    const char* s;
    std::errc ec;
    int used;
    double v;  // 42: left as it was
  } cases[] = {
      {"27.3473", std::errc(), 7, 27.3473},
      {"1.5e2x", std::errc(), 5, 150},
      {"1e", std::errc(), 1, 1},  // the exponent needs a digit
      {".5", std::errc(), 2, 0.5},
      {"-0", std::errc(), 2, -0.0},
      {"0.1e-320", std::errc(), 8, 1e-321},  // subnormal: a value
      {"1e400", std::errc::result_out_of_range, 5, 42},
      {"1e-400", std::errc::result_out_of_range, 6, 42},
      {"0e-400", std::errc(), 6, 0},  // zero is no underflow
      {"+1", std::errc::invalid_argument, 0, 42},
      {" 1", std::errc::invalid_argument, 0, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    double v = 42;
    const auto r = textio::fromchars(c.s, c.s + std::strlen(c.s), v);
    EXPECT_EQ(r.ec, c.ec);
    if (c.ec != std::errc::invalid_argument) {
      EXPECT_EQ(r.ptr - c.s, c.used);
    }
    EXPECT_EQ(v, c.v);
  }
  double v = 0;
  const char* inf = "-inf";
  EXPECT_EQ(textio::fromchars(inf, inf + 4, v).ec, std::errc());
  EXPECT_EQ(v, -std::numeric_limits<double>::infinity());
}

}  // namespace
