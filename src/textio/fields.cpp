// Field texts: the 17-digit expansion of a double in integer arithmetic, then the Iw, Fw.d and
// free-form texts from its digits. Where a field stands in a record is fixed_output's business.
#include "textio/fields.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "textio/charconv.h"

namespace textio {
namespace {

__extension__ typedef unsigned __int128 uint128;

constexpr std::array<std::uint64_t, 18> pow10 = [] {
  std::array<std::uint64_t, 18> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

// ---------------------------------------------------------------------------------------------
// Powers of five in 128 bits

// 10^k brings any finite double into [10^16, 10^17) for k in this range (|value| runs from
// 4.9e-324 to 1.8e308), with room for an estimate one off either way.
constexpr int min_k = -300;
constexpr int max_k = 345;

// 5^k <= p * 2^s with p in [2^127, 2^128) and p - 5^k / 2^s < 1: exact while 5^k fits in
// 128 bits, else rounded up.
struct Power5 {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;
  int s = 0;
};

// Just enough of an unsigned big integer to build the table at compile time.
struct Big {
  static constexpr int limbs = 32;  // 1024 bits: 5^345 has 801, the 2^960 divided below has 961
  std::array<std::uint32_t, limbs> v{};

  constexpr int bits() const {
    for (int i = limbs - 1; i >= 0; --i) {
      if (v[static_cast<std::size_t>(i)] != 0)
        return 32 * i + 32 - std::countl_zero(v[static_cast<std::size_t>(i)]);
    }
    return 0;
  }
  constexpr bool bit(int i) const {
    return i >= 0 && ((v[static_cast<std::size_t>(i / 32)] >> (i % 32)) & 1) != 0;
  }
  constexpr void times5() {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : v) {
      const std::uint64_t x = std::uint64_t{limb} * 5 + carry;
      limb = static_cast<std::uint32_t>(x);
      carry = x >> 32;
    }
  }
  constexpr void over5() {  // floor division
    std::uint64_t rest = 0;
    for (int i = limbs - 1; i >= 0; --i) {
      const std::uint64_t x = (rest << 32) | v[static_cast<std::size_t>(i)];
      v[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(x / 5);
      rest = x % 5;
    }
  }
  // The top 128 bits as p * 2^s, rounded up when bits are cut off; `cut` says whether the value
  // itself lies above what the bits hold (a floor taken earlier).
  constexpr Power5 top128(bool cut) const {
    const int length = bits();
    const int shift = length - 128;
    uint128 p = 0;
    for (int i = length - 1; i >= shift; --i) p = (p << 1) | (bit(i) ? 1 : 0);
    bool below = cut;
    for (int i = 0; i < shift && !below; ++i) below = bit(i);
    if (below) ++p;  // cannot overflow: a 128-bit top of all ones is no power of five
    return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p), shift};
  }
};

constexpr auto power5 = [] {
  std::array<Power5, max_k - min_k + 1> table{};
  Big up;
  up.v[0] = 1;
  for (int k = 0; k <= max_k; ++k) {
    table[static_cast<std::size_t>(k - min_k)] = up.top128(false);
    up.times5();
  }
  // 5^-j = (2^960 / 5^j) * 2^-960, the quotient taken by floor: its bits are cut from below.
  constexpr int m = 960;
  Big down;
  down.v[m / 32] = std::uint32_t{1} << (m % 32);
  for (int j = 1; j <= -min_k; ++j) {
    down.over5();
    Power5 p = down.top128(true);
    p.s -= m;
    table[static_cast<std::size_t>(-j - min_k)] = p;
  }
  return table;
}();

constexpr auto pow5_64 = [] {
  std::array<std::uint64_t, 23> p{};  // 5^22 < 2^53 <= 5^23
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 5;
  return p;
}();

// Whether m * 2^e2 * 10^k lies exactly halfway between two integers: 2 * that is odd.
bool halfway(std::uint64_t m, int e2, int k) {
  const int t = e2 + k + 1;  // 2 * m * 2^e2 * 10^k = m * 5^k * 2^t
  if (t > 0) return false;   // an even integer
  if (k < 0) {
    // m * 2^t / 5^j: an integer only if 5^j divides m
    const int j = -k;
    if (j >= static_cast<int>(pow5_64.size()) || m % pow5_64[static_cast<std::size_t>(j)] != 0)
      return false;
  }
  return std::countr_zero(m) == -t;
}

// ---------------------------------------------------------------------------------------------
// Digits

constexpr auto digit_pairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// q as exactly `count` digits (count <= 17), leading zeros included, two at a time from the end.
// Past 8 digits the last 8 and the rest are two independent runs of divisions, not one chain.
void putdigits(std::uint64_t q, int count, char* out) {
  if (count > 8) {
    std::uint64_t low = q % 100000000;
    q /= 100000000;
    char* tail = out + count;
    for (int k = 0; k < 4; ++k) {
      tail -= 2;
      std::memcpy(tail, digit_pairs.data() + 2 * (low % 100), 2);
      low /= 100;
    }
    count -= 8;
  }
  char* end = out + count;
  for (; count >= 2; count -= 2) {
    end -= 2;
    std::memcpy(end, digit_pairs.data() + 2 * (q % 100), 2);
    q /= 100;
  }
  if (count == 1) end[-1] = static_cast<char>('0' + q);
}

// n / 10^e and n % 10^e for e in 0..17, each with a constant divisor (a multiplication, not a
// division instruction).
template <std::size_t... E>
constexpr auto divisors(std::index_sequence<E...>) {
  using Split = void (*)(std::uint64_t, std::uint64_t&, std::uint64_t&);
  return std::array<Split, sizeof...(E)>{[](std::uint64_t n, std::uint64_t& q, std::uint64_t& r) {
    q = n / pow10[E];
    r = n % pow10[E];
  }...};
}
constexpr auto splitpow10 = divisors(std::make_index_sequence<18>());

// The undecided few: the expansion through std::to_chars.
Decimal17 throughtochars(double value) {
  // 1/3 -> "3.3333333333333331e-01" -> n = 33333333333333331, e = 0
  std::array<char, 40> buf{};
  const auto res = textio::tochars(buf.data(), buf.data() + buf.size(), std::fabs(value),
                                   std::chars_format::scientific, 16);
  assert(res.ec == std::errc());
  Decimal17 x;
  x.n = static_cast<std::uint64_t>(buf[0] - '0');
  for (std::size_t i = 2; i < 18; ++i) x.n = x.n * 10 + static_cast<std::uint64_t>(buf[i] - '0');
  const char* p = buf.data() + 19;  // past the 'e'
  const bool negative_exponent = *p == '-';
  int exponent = 0;
  std::from_chars(p + 1, res.ptr, exponent);
  x.e = (negative_exponent ? -exponent : exponent) + 1;
  return x;
}

// n <= 32 bytes as two fixed-size copies that may overlap: no library call for a field.
void copyshort(char* out, const char* from, std::size_t n) {
  if (n >= 16) {
    std::memcpy(out, from, 16);
    std::memcpy(out + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(out, from, 8);
    std::memcpy(out + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(out, from, 4);
    std::memcpy(out + n - 4, from + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = from[i];
  }
}

char* stars(char* out, int w) {
  if (w <= 0) return out;
  std::memset(out, '*', static_cast<std::size_t>(w));
  return out + w;
}

// The field of fixedtext below when it has at most 32 columns, every part copied in fixed-size
// pieces into room to spare and the whole written out once: no call per part.
char* composeshort(char* out, int wide, int length, std::uint64_t q, int count, int n, int d,
                   bool negative) {
  // z holds the digit string and zeros after it, as far as any part can reach.
  std::array<char, 64> z;
  std::memset(z.data(), '0', z.size());
  putdigits(q, count, z.data());
  const char* digits = z.data();
  std::array<char, 64> text;
  std::memset(text.data(), ' ', 32);
  char* p = text.data() + (wide - length);
  if (negative) *p++ = '-';
  if (n > 0) {
    std::memcpy(p, digits, 32);
    p += n;
  } else if (n == 0 && d == 0) {
    *p++ = '0';  // d = 0 and |value| < 1: 0.4 in F3.0 -> " 0."
  }
  // 0.5 in F8.4 -> "   .5000": no zero before the point, whatever the width
  *p++ = '.';
  if (n >= 0) {
    std::memcpy(p, digits + n, 32);
  } else {
    // 0.0012 in F8.4: two zeros after the point, then the digits
    const int zeros = std::min(-n, d);
    std::memset(p, '0', 32);
    std::memcpy(p + zeros, digits, 32);
  }
  copyshort(out, text.data(), static_cast<std::size_t>(wide));
  return out + wide;
}

// The text of value with d decimals (value finite, x its expansion). Right-justified in w
// columns, or w asterisks when longer; w < 0: the text alone, whatever its length.
char* fixedtext(char* out, double value, const Decimal17& x, int d, int w) {
  const bool zero = value == 0;
  if (!zero && x.e < -d) {
    // 0.000004 with d = 4: every digit beyond the fourth decimal -> ".0000", never "-.0000"
    const int length = d == 0 ? 2 : d + 1;
    if (w >= 0 && length > w) return stars(out, w);
    if (w > length) {
      std::memset(out, ' ', static_cast<std::size_t>(w - length));
      out += w - length;
    }
    if (d == 0) {
      out[0] = '0';
      out[1] = '.';
      return out + 2;
    }
    out[0] = '.';
    std::memset(out + 1, '0', static_cast<std::size_t>(d));
    return out + length;
  }
  // Shorten to min(n + d, 16) digits, half up on the digit string (not on the binary value):
  // 0.125 kept to 2 digits is 13.
  int n = zero ? 0 : x.e;
  const int keep = std::min(n + d, 16);
  std::uint64_t q = 0;
  int count = keep;
  if (!zero) {
    const auto dropped = static_cast<std::size_t>(17 - keep);
    std::uint64_t rest = 0;
    splitpow10[dropped](x.n, q, rest);
    if (rest >= pow10[dropped] / 2) ++q;
    // 9.99996 in F8.4: 99999|6 -> 100000, one more integer digit
    if (q == pow10[static_cast<std::size_t>(keep)]) {
      ++n;
      ++count;
    }
  }
  const int t = n + d;
  // -0.00004 with d = 4 rounds to nothing: no sign
  const bool negative = value < 0 && q != 0;
  const int length = (negative ? 1 : 0) + (n > 0 ? n : (n == 0 && t == 0 ? 1 : 0)) + 1 + d;
  if (w >= 0 && length > w) return stars(out, w);
  const int wide = std::max(w, length);
  if (wide <= 32) return composeshort(out, wide, length, q, count, n, d, negative);
  if (w > length) {
    std::memset(out, ' ', static_cast<std::size_t>(w - length));
    out += w - length;
  }
  // The digit string, then zeros: positions beyond it (beyond 16 significant digits in any
  // case) are written as 0. The text is no longer than w, so n and d are small here.
  std::array<char, 17> string;
  putdigits(q, count, string.data());
  const char* digits = string.data();
  auto copy = [&out, digits, count](int from, int size) {  // positions [from, from + size)
    const int have = std::clamp(count - from, 0, size);
    std::memcpy(out, digits + from, static_cast<std::size_t>(have));
    std::memset(out + have, '0', static_cast<std::size_t>(size - have));
    out += size;
  };
  if (negative) *out++ = '-';
  if (n > 0) {
    copy(0, n);
  } else if (n == 0 && t == 0) {
    *out++ = '0';  // d = 0 and |value| < 1: 0.4 in F3.0 -> " 0."
  }
  // 0.5 in F8.4 -> "   .5000": no zero before the point, whatever the width
  *out++ = '.';
  const int zeros = std::min(std::max(-n, 0), d);
  std::memset(out, '0', static_cast<std::size_t>(zeros));
  out += zeros;
  copy(std::max(n, 0), d - zeros);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The expansion
//
// |value| = m * 2^e2 exactly. With the right k, N = m * 2^e2 * 10^k lies in [10^16, 10^17) and
// the 17 digits are N rounded to an integer, ties to even. 10^k = 5^k * 2^k, and 5^k is held as
// p * 2^s (p of 128 bits, at most one unit of its last place too high), so
//   A = m * p / 2^sh,  sh = -(s + k + e2),
// is N or a little above it, by less than m / 2^sh < 2^-69 (A being at least 2^53). The
// 192-bit product gives A's integer part and the 64 bits after its point; dropping the rest costs
// less than 2^-64. N is therefore within two units of 2^-64 of what we hold, and only a fraction
// within those two units of a half leaves the rounding open: then N is either exactly halfway,
// which m, e2 and k decide, or undecided here.

bool decimal17exact(double value, Decimal17& out) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  assert(biased != 0x7ff && "the expansion of a value that is not finite");
  if (biased == 0 && fraction == 0) {
    out = {};
    return true;
  }
  const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int e2 = (biased == 0 ? 1 : biased) - 1075;
  // |value| in [2^top, 2^(top+1)); 78913 / 2^18 is log10(2) to 6 digits, so the estimate of
  // floor(log10 |value|) may be one off: the loop moves k until N has its 17 digits.
  const int top = e2 + 63 - std::countl_zero(m);
  int k = 16 - ((top * 78913) >> 18);
  std::uint64_t integer = 0;
  std::uint64_t after = 0;
  for (int tries = 0;; ++tries) {
    assert(tries < 4 && k >= min_k && k <= max_k);
    if (tries == 4 || k < min_k || k > max_k) return false;
    const Power5& p = power5[static_cast<std::size_t>(k - min_k)];
    const int t = -(p.s + k + e2) - 64;  // A = (m * p / 2^64) / 2^t
    if (t >= 64) {                       // A < m <= 2^53 < 10^16
      ++k;
      continue;
    }
    if (t <= 0) {  // A >= 2^63 > 10^17
      --k;
      continue;
    }
    const uint128 low = uint128{m} * p.lo;
    const uint128 high = uint128{m} * p.hi;
    const uint128 middle = (low >> 64) + static_cast<std::uint64_t>(high);
    const auto w0 = static_cast<std::uint64_t>(low);
    const auto w1 = static_cast<std::uint64_t>(middle);
    const std::uint64_t w2 =
        static_cast<std::uint64_t>(high >> 64) + static_cast<std::uint64_t>(middle >> 64);
    if ((w2 >> t) != 0) {  // A >= 2^64
      --k;
      continue;
    }
    integer = (w2 << (64 - t)) | (w1 >> t);
    after = (w1 << (64 - t)) | (w0 >> t);
    if (integer < pow10[16]) {
      ++k;
    } else if (integer >= pow10[17]) {
      --k;
    } else {
      break;
    }
  }
  constexpr std::uint64_t half = std::uint64_t{1} << 63;
  if (after > half + 2) {
    ++integer;
  } else if (after >= half - 2) {
    if (!halfway(m, e2, k)) return false;
    integer += integer & 1;
  }
  out.n = integer;
  out.e = 17 - k;
  if (integer == pow10[17]) {  // 99999999999999999.5 -> 10^17: one digit more, at one place higher
    out.n = pow10[16];
    ++out.e;
  }
  return true;
}

Decimal17 decimal17(double value) {
  Decimal17 x;
  if (decimal17exact(value, x)) return x;
  return throughtochars(value);
}

// ---------------------------------------------------------------------------------------------
// Field texts

char* putintfield(char* out, std::int32_t value, int w) {
  std::array<char, 12> buf{};  // copied whole below
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  const int length = static_cast<int>(res.ptr - buf.data());
  if (length > w) return stars(out, w);
  if (w <= 32) {
    // Blanks, then the digits copied whole: the buffer's 12 bytes fit past any start below 32.
    std::array<char, 32 + 12> text;
    std::memset(text.data(), ' ', 32);
    std::memcpy(text.data() + (w - length), buf.data(), buf.size());
    copyshort(out, text.data(), static_cast<std::size_t>(w));
    return out + w;
  }
  std::memset(out, ' ', static_cast<std::size_t>(w - length));
  std::memcpy(out + (w - length), buf.data(), static_cast<std::size_t>(length));
  return out + w;
}

char* putrealfield(char* out, double value, int w, int d) {
  if (!std::isfinite(value)) return stars(out, w);
  // 1234.56789 in F8.4 -> "1234.5679" has 9 characters -> "********"
  return fixedtext(out, value, decimal17(value), d, w);
}

char* putfreeint(char* out, std::int32_t value) { return std::to_chars(out, out + 11, value).ptr; }

char* putfreereal(char* out, double value) {
  if (!std::isfinite(value)) return stars(out, 24);  // a field of its own; writefree fills 24 or 25
  Decimal17 x = decimal17(value);
  const bool zero = value == 0;
  // The switch is judged on e before rounding: 9999999.999999998 stays in F form.
  if (!zero && x.e >= 1 && x.e <= 7) return fixedtext(out, value, x, 15, -1);

  // 0.5 -> "5.000000000000000E-001"; 1e-6 (17 digits 99999999999999995) -> carry -> "1.0...E-006"
  std::uint64_t q = x.n / 10;
  if (x.n % 10 >= 5) ++q;
  int e = x.e;
  if (q == pow10[16]) {
    q = pow10[15];
    ++e;
  }
  std::array<char, 16> digits;
  putdigits(q, 16, digits.data());
  if (value < 0) *out++ = '-';
  *out++ = digits[0];
  *out++ = '.';
  std::memcpy(out, digits.data() + 1, 15);
  out += 15;
  const int exponent = zero ? 0 : e - 1;
  *out++ = 'E';
  *out++ = exponent < 0 ? '-' : '+';
  const int magnitude = std::abs(exponent);
  *out++ = static_cast<char>('0' + magnitude / 100);
  *out++ = static_cast<char>('0' + magnitude / 10 % 10);
  *out++ = static_cast<char>('0' + magnitude % 10);
  return out;
}

std::string intfield(std::int32_t value, int w) {
  std::string s(static_cast<std::size_t>(std::max(w, 0)), ' ');
  putintfield(s.data(), value, w);
  return s;
}

std::string realfield(double value, int w, int d) {
  std::string s(static_cast<std::size_t>(std::max(w, 0)), ' ');
  putrealfield(s.data(), value, w, d);
  return s;
}

std::string freeint(std::int32_t value) {
  std::array<char, 11> buf;
  return std::string(buf.data(), putfreeint(buf.data(), value));
}

std::string freereal(double value) {
  std::array<char, max_free_field + 1> buf;
  return std::string(buf.data(), putfreereal(buf.data(), value));
}

}  // namespace textio
