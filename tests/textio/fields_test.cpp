// The 17-digit expansion held to std::to_chars, and the fixed and free-form field texts held to a
// plain second writing of the field rules on to_chars' digit strings, over millions of doubles
// chosen to hit the hard cases. TORVANEW_DIGITS_SEED and TORVANEW_DIGITS_SAMPLES in the
// environment set the seed and the number of random values for long runs; the suite fixes both.
#include "textio/fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "textio/charconv.h"

namespace textio {
namespace {

std::uint64_t envnumber(const char* name, std::uint64_t fallback) {
  const char* s = std::getenv(name);
  return s != nullptr && *s != '\0' ? std::strtoull(s, nullptr, 10) : fallback;
}

// "3.3333333333333331e-01" -> 33333333333333331 and e = 0 (|value| = 0.D1...D17 x 10^e)
Decimal17 reference(double value) {
  char buf[40];
  const auto res =
      textio::tochars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 16);
  if (value == 0) return {};
  std::uint64_t n = static_cast<std::uint64_t>(buf[0] - '0');
  for (int i = 2; i < 18; ++i) n = n * 10 + static_cast<std::uint64_t>(buf[i] - '0');
  return {n, std::atoi(std::string(buf + 19, res.ptr).c_str()) + 1};
}

double frombits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// Values whose expansion is hard to get right, besides random bit patterns.
std::vector<double> hardcases(std::uint64_t seed) {
  std::vector<double> v;
  auto neighbours = [&v](double x, int steps) {
    double up = x, down = x;
    v.push_back(x);
    for (int i = 0; i < steps; ++i) {
      up = std::nextafter(up, std::numeric_limits<double>::infinity());
      down = std::nextafter(down, 0.0);
      v.push_back(up);
      v.push_back(down);
    }
  };
  // Powers of ten (as the nearest doubles) and of two, and their neighbours.
  for (int p = -323; p <= 308; ++p) {
    char text[16];
    std::snprintf(text, sizeof text, "1e%d", p);
    double x = 0;
    textio::fromchars(text, text + std::strlen(text), x);
    neighbours(x, 4);
  }
  for (int p = -1074; p <= 1023; ++p) neighbours(std::ldexp(1.0, p), 2);
  // The extremes: the smallest subnormal, the subnormal/normal border, the largest finite.
  neighbours(std::numeric_limits<double>::denorm_min(), 20);
  neighbours(std::numeric_limits<double>::min(), 20);
  neighbours(std::numeric_limits<double>::max(), 20);
  // Ties: m / 2^j with an 18th digit of exactly 5 (m odd, j small), and integers of every size.
  std::mt19937_64 gen(seed);
  for (int j = 1; j <= 12; ++j) {
    for (int i = 0; i < 4000; ++i) {
      const std::uint64_t m = (std::uint64_t{1} << 52) | (gen() & ((std::uint64_t{1} << 52) - 1));
      v.push_back(std::ldexp(static_cast<double>(m | 1), -j));
      v.push_back(std::ldexp(static_cast<double>(m), -j));
    }
  }
  for (int q = -70; q <= 70; ++q) {
    for (int i = 0; i < 200; ++i) {
      const std::uint64_t m = (std::uint64_t{1} << 52) | (gen() & ((std::uint64_t{1} << 52) - 1));
      v.push_back(std::ldexp(static_cast<double>(m), q));
      v.push_back(std::ldexp(static_cast<double>(m >> (i % 50)), q));  // short significands
    }
  }
  // Short decimals and decimals one digit past 17 ending in 5: near-ties from the other side.
  for (int i = 0; i < 20000; ++i) {
    char text[48];
    const int exponent = static_cast<int>(gen() % 600) - 300;
    std::snprintf(
        text, sizeof text, "%llu5e%d",
        static_cast<unsigned long long>(gen() % 90000000000000000ull + 10000000000000000ull),
        exponent);
    double x = 0;
    textio::fromchars(text, text + std::strlen(text), x);
    if (std::isfinite(x)) neighbours(x, 1);
    std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(gen() % 100000),
                  exponent / 10);
    textio::fromchars(text, text + std::strlen(text), x);
    v.push_back(x);
  }
  // Subnormals of every length.
  for (int i = 0; i < 20000; ++i) v.push_back(frombits(gen() >> (12 + i % 52)));
  return v;
}

TEST(Decimal17, EqualsToCharsOnHardAndRandomValues) {
  const std::uint64_t seed = envnumber("TORVANEW_DIGITS_SEED", 20261222);
  std::vector<double> values = hardcases(seed);
  const std::uint64_t samples = envnumber("TORVANEW_DIGITS_SAMPLES", 3000000);
  std::mt19937_64 gen(seed);
  std::uint64_t undecided = 0, failures = 0, checked = 0;
  auto check = [&](double x) {
    if (!std::isfinite(x)) return;
    ++checked;
    for (double s : {x, -x}) {
      const Decimal17 want = reference(s);
      Decimal17 exact;
      if (!decimal17exact(s, exact)) {
        ++undecided;
      } else if (exact.n != want.n || exact.e != want.e) {
        if (++failures <= 10)
          ADD_FAILURE() << "value " << s << ": n " << exact.n << " e " << exact.e << ", to_chars n "
                        << want.n << " e " << want.e;
      }
      const Decimal17 got = decimal17(s);
      EXPECT_TRUE(got.n == want.n && got.e == want.e) << s;
    }
  };
  for (double x : values) check(x);
  for (std::uint64_t i = 0; i < samples; ++i) check(frombits(gen()));
  EXPECT_EQ(failures, 0u);
  // Only a product within 2^-63 of a half that is no true tie is left to to_chars: none here.
  EXPECT_EQ(undecided, 0u);
  std::printf("checked %llu values and their negatives, seed %llu, %llu undecided\n",
              static_cast<unsigned long long>(checked), static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(undecided));
}

// ---------------------------------------------------------------------------------------------
// The field texts written a second, plain way from to_chars' digit string: Fw.d by shortening
// the digit string half up, free form as F with 15 decimals or E with 16 digits

struct Digits {
  std::string d;  // trailing zeros dropped; "0" for the value 0
  int e = 0;
  char at(int i) const {
    return i < static_cast<int>(d.size()) ? d[static_cast<std::size_t>(i)] : '0';
  }
};

Digits digitsof(double value) {
  if (value == 0) return {"0", 0};
  const Decimal17 x = reference(value);
  std::string d = std::to_string(x.n);
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  return {d, x.e};
}

// Half up on the digit string; a carry out of the first digit raises e.
void roundto(Digits& x, int keep) {
  if (static_cast<int>(x.d.size()) <= keep) return;
  const bool up = x.d[static_cast<std::size_t>(keep)] >= '5';
  x.d.resize(static_cast<std::size_t>(keep));
  if (!up) return;
  int i = keep - 1;
  while (i >= 0 && x.d[static_cast<std::size_t>(i)] == '9')
    x.d[static_cast<std::size_t>(i--)] = '0';
  if (i >= 0) {
    ++x.d[static_cast<std::size_t>(i)];
  } else {
    x.d.insert(x.d.begin(), '1');
    ++x.e;
  }
}

std::string fixedbyrule(double value, int d) {
  Digits x = digitsof(value);
  const bool zero = value == 0;
  if (!zero && x.e < -d) {
    if (d == 0) return "0.";
    std::string s(static_cast<std::size_t>(d) + 1, '0');
    s[0] = '.';
    return s;
  }
  roundto(x, std::min((zero ? 0 : x.e) + d, 16));
  const int n = zero ? 0 : x.e;
  const int t = n + d;
  const bool negative = value < 0 && x.d.find_first_not_of('0') != std::string::npos;
  std::string s = negative ? "-" : "";
  for (int i = 0; i < n; ++i) s += x.at(i);
  if (n == 0 && t == 0) s += '0';
  s += '.';
  for (int i = 0; i < d; ++i) s += (n + i < 0) ? '0' : x.at(n + i);
  return s;
}

std::string realbyrule(double value, int w, int d) {
  std::string s = fixedbyrule(value, d);
  if (static_cast<int>(s.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

std::string freebyrule(double value) {
  Digits x = digitsof(value);
  const bool zero = value == 0;
  if (!zero && x.e >= 1 && x.e <= 7) return fixedbyrule(value, 15);
  roundto(x, 16);
  std::string s = value < 0 ? "-" : "";
  s += x.at(0);
  s += '.';
  for (int i = 1; i < 16; ++i) s += x.at(i);
  const int exponent = zero ? 0 : x.e - 1;
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return s + tail;
}

TEST(FieldTexts, EqualTheRulesOnToCharsDigits) {
  // The widths and decimals of the system's layouts, and a few wider and narrower.
  struct Form {
    int w, d;
  };
  const Form forms[] = {{7, 2},  {7, 4},  {8, 3},  {8, 4},   {8, 6},   {9, 4},
                        {9, 6},  {10, 4}, {10, 6}, {10, 7},  {11, 4},  {11, 6},
                        {12, 6}, {3, 0},  {5, 0},  {30, 20}, {40, 25}, {2, 1}};
  const std::uint64_t seed = envnumber("TORVANEW_DIGITS_SEED", 20261222);
  std::vector<double> values = hardcases(seed);
  std::mt19937_64 gen(seed);
  // Values a report shows: a few digits each side of the point, and halves of the last decimal.
  for (int i = 0; i < 300000; ++i) {
    const double scale = std::pow(10.0, static_cast<int>(gen() % 16) - 8);
    values.push_back(
        static_cast<double>(static_cast<std::int64_t>(gen() % 2000000001) - 1000000000) * scale *
        1e-3);
    values.push_back((static_cast<double>(gen() % 200001) + 0.5) *
                     std::pow(10.0, -static_cast<int>(gen() % 8)));
    values.push_back(frombits(gen()));
  }
  int failures = 0;
  for (double x : values) {
    if (!std::isfinite(x)) continue;
    for (double s : {x, -x}) {
      const Form& f = forms[gen() % std::size(forms)];
      const std::string got = realfield(s, f.w, f.d);
      const std::string want = realbyrule(s, f.w, f.d);
      if (got != want && ++failures <= 10)
        ADD_FAILURE() << s << " F" << f.w << "." << f.d << ": " << got << " / " << want;
      const std::string free_got = freereal(s);
      const std::string free_want = freebyrule(s);
      if (free_got != free_want && ++failures <= 10)
        ADD_FAILURE() << s << " free: " << free_got << " / " << free_want;
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace textio
