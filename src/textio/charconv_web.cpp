// The floating-point to_chars and from_chars of the WebAssembly build: dragonbox for the shortest
// round-trip digits, laid out as the standard library lays them out; musl's printf (exact) for a
// given precision; fast_float for reading, with the standard library's out-of-range results.
#include <dragonbox/dragonbox.h>
#include <fast_float/fast_float.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "textio/charconv.h"

namespace textio {

namespace {

std::to_chars_result put(char* first, char* last, const std::string& text) {
  if (text.size() > static_cast<std::size_t>(last - first))
    return {last, std::errc::value_too_large};
  std::memcpy(first, text.data(), text.size());
  return {first + text.size(), std::errc()};
}

// inf, -inf, nan, -nan and the zeros, as libstdc++ writes them; false for a finite non-zero value.
bool special(double value, std::chars_format fmt, std::string& text) {
  if (std::isinf(value)) {
    text = value < 0 ? "-inf" : "inf";
  } else if (std::isnan(value)) {
    text = std::signbit(value) ? "-nan" : "nan";
  } else if (value == 0) {
    text = std::signbit(value) ? "-0" : "0";
    if (fmt == std::chars_format::scientific) text += "e+00";
  } else {
    return false;
  }
  return true;
}

// d.ddde+XX of the digits D and the power of their last digit.
std::string scientific(const std::string& d, int e) {
  std::string s(1, d[0]);
  if (d.size() > 1) {
    s += '.';
    s.append(d, 1);
  }
  const int x = e + static_cast<int>(d.size()) - 1;
  s += x < 0 ? "e-" : "e+";
  const std::string xs = std::to_string(x < 0 ? -x : x);
  if (xs.size() < 2) s += '0';
  return s + xs;
}

// D x 10^e without an exponent. An integer beyond the digits (e > 0) is written exactly, as
// libstdc++ does (1e23 in fixed notation is 99999999999999991611392).
std::string fixed(double magnitude, const std::string& d, int e) {
  if (e > 0) {
    char buffer[400];
    const int n = std::snprintf(buffer, sizeof buffer, "%.0f", magnitude);
    return std::string(buffer, static_cast<std::size_t>(n));
  }
  const int whole = static_cast<int>(d.size()) + e;
  if (e == 0) return d;
  if (whole > 0)
    return d.substr(0, static_cast<std::size_t>(whole)) + "." +
           d.substr(static_cast<std::size_t>(whole));
  return "0." + std::string(static_cast<std::size_t>(-whole), '0') + d;
}

template <class Float>
std::to_chars_result shortest(char* first, char* last, Float value, std::chars_format fmt,
                              bool either) {
  std::string text;
  if (special(value, fmt, text)) return put(first, last, text);
  const auto v = jkj::dragonbox::to_decimal(value);
  const std::string d = std::to_string(v.significand);
  const double magnitude = std::fabs(static_cast<double>(value));
  const std::string sign = value < 0 ? "-" : "";
  if (either) {
    const std::string s = scientific(d, v.exponent);
    const std::string f = fixed(magnitude, d, v.exponent);
    // 1e+23 against 99999999999999991611392; the same length goes to fixed.
    return put(first, last, sign + (f.size() <= s.size() ? f : s));
  }
  if (fmt == std::chars_format::scientific)
    return put(first, last, sign + scientific(d, v.exponent));
  return put(first, last, sign + fixed(magnitude, d, v.exponent));
}

}  // namespace

std::to_chars_result tochars(char* first, char* last, double value) {
  return shortest(first, last, value, std::chars_format::general, true);
}

std::to_chars_result tochars(char* first, char* last, float value) {
  return shortest(first, last, value, std::chars_format::general, true);
}

std::to_chars_result tochars(char* first, char* last, double value, std::chars_format fmt) {
  return shortest(first, last, value, fmt, fmt == std::chars_format::general);
}

std::to_chars_result tochars(char* first, char* last, double value, std::chars_format fmt,
                             int precision) {
  const char* form = fmt == std::chars_format::fixed        ? "%.*f"
                     : fmt == std::chars_format::scientific ? "%.*e"
                                                            : "%.*g";
  if (std::isnan(value)) return put(first, last, std::signbit(value) ? "-nan" : "nan");
  char buffer[400];
  const int n = std::snprintf(buffer, sizeof buffer, form, precision, value);
  if (n < 0 || n >= static_cast<int>(sizeof buffer)) return {last, std::errc::value_too_large};
  return put(first, last, std::string(buffer, static_cast<std::size_t>(n)));
}

std::from_chars_result fromchars(const char* first, const char* last, double& value,
                                 std::chars_format fmt) {
  const fast_float::chars_format f =
      fmt == std::chars_format::fixed        ? fast_float::chars_format::fixed
      : fmt == std::chars_format::scientific ? fast_float::chars_format::scientific
                                             : fast_float::chars_format::general;
  double x = 0;
  const auto r = fast_float::from_chars(first, last, x, f);
  if (r.ec != std::errc()) return {r.ptr, r.ec};
  // libstdc++ calls a finite text that rounds to infinity or to zero out of range and leaves the
  // value as it was; a subnormal result is a value.
  const char* p = first;
  if (p != r.ptr && *p == '-') ++p;
  const bool word = p != r.ptr && (*p == 'i' || *p == 'I' || *p == 'n' || *p == 'N');
  if (!word && std::isinf(x)) return {r.ptr, std::errc::result_out_of_range};
  if (x == 0) {
    for (const char* q = p; q != r.ptr && *q != 'e' && *q != 'E'; ++q) {
      if (*q >= '1' && *q <= '9') return {r.ptr, std::errc::result_out_of_range};
    }
  }
  value = x;
  return {r.ptr, std::errc()};
}

}  // namespace textio
