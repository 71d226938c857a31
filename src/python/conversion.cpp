// The checks of the DataSet constructor's arguments, as TypeError and ValueError messages that
// name the argument, and the data set they make through build().
#include "python/conversion.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace python {
namespace {

// InputError's flag decides the Python exception: false leads to ValueError, true to TypeError,
// once the bindings' raise() throws it.
InputError valueerror(std::string message) { return InputError{false, std::move(message)}; }
InputError typeerror(std::string message) { return InputError{true, std::move(message)}; }

// One column of hkl, checked from its first row to its last.
std::variant<std::vector<int>, InputError> indexcolumn(const ArrayIn& a, std::size_t column) {
  // indices() has already checked the N x 3 shape and that the kind is 'i', 'u' or 'f', so the
  // last branch below can take the elements from reals.
  const std::size_t n = a.shape[0];
  std::vector<int> out;
  out.reserve(n);
  // The comparison runs at 64 bits, before the cast narrows the value: 2147483648 is refused here
  // instead of wrapping to a negative index.
  auto ranged = [](auto x) {
    return x >= std::numeric_limits<int>::min() && x <= std::numeric_limits<int>::max();
  };
  for (std::size_t i = 0; i < n; ++i) {
    // Elements lie in row order, three to a row: k of row 2 is element 3 * 2 + 1 = 7.
    const std::size_t at = 3 * i + column;
    if (a.kind == 'i') {
      const std::int64_t x = a.ints[at];
      if (!ranged(x)) return valueerror("hkl: index " + std::to_string(x) + " out of range");
      out.push_back(static_cast<int>(x));
    } else if (a.kind == 'u') {
      const std::uint64_t x = a.uints[at];
      if (x > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return valueerror("hkl: index " + std::to_string(x) + " out of range");
      out.push_back(static_cast<int>(x));
    } else {
      const double x = a.reals[at];
      // The test is negated so that NaN, unequal to itself, is refused as well. Infinity equals
      // its own trunc and is stopped by the bound instead.
      if (!(std::trunc(x) == x && std::fabs(x) <= 2147483647.0)) {
        return valueerror("hkl: index " + floatrepr(x) + " is not a whole number of int range");
      }
      out.push_back(static_cast<int>(x));
    }
  }
  return out;
}

}  // namespace

std::string floatrepr(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  // "d.ddde+XX": the shortest digits that read back, as Python's repr has them.
  char buffer[40];
  // Without a precision argument to_chars writes the fewest digits that read back to the same
  // double. The longest such text has 24 characters, so the buffer has room to spare.
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
  if (ec != std::errc{}) return "?";
  const std::string s(buffer, end);
  const bool negative = s[0] == '-';
  const std::size_t e = s.find('e');
  // The digits are gathered without sign and point, to be laid out anew below: "-1.25e-03" gives
  // digits "125" and exponent -3.
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < e; ++i)
    if (s[i] != '.') digits += s[i];
  // The text after 'e' has a sign and at least two digits; atoi reads "-03" as -3 and "+16" as 16.
  const int exponent = std::atoi(s.c_str() + e + 1);
  // Python writes the point where the value's place lies between 1e-4 and 1e16, else the exponent:
  // 1e16 -> "1e+16", 1e15 -> "1000000000000000.0", 1e-5 -> "1e-05", 0.0001 -> "0.0001".
  const int point = exponent + 1;  // digits before the point
  std::string out = negative ? "-" : "";
  if (point > -4 && point <= 16) {
    // 0.00125 has digits "125" and point -2, so two zeros follow "0." before the digits.
    if (point <= 0) {
      out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
      // 1500 has digits "15" and point 4: two zeros fill the places up to the point, and ".0"
      // marks the text as a float.
      out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
    } else {
      // 12.5 has digits "125" and point 2, which splits them into "12" and "5".
      out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
             digits.substr(static_cast<std::size_t>(point));
    }
    return out;
  }
  // 1.5e-7 has digits "15" and exponent -7, giving "1.5" and then "e-07". An exponent below 10 is
  // padded to two digits, a longer one is written as it is.
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  const int magnitude = std::abs(exponent);
  out += std::string(exponent < 0 ? "e-" : "e+") + (magnitude < 10 ? "0" : "") +
         std::to_string(magnitude);
  return out;
}

// A name is compared in lower case with the seven names of systemname(), so "Cubic" matches.
// Digits in a string are not read as a code. A value that is neither name nor number falls through
// to the message, which lists every code with its name.
std::variant<int, InputError> systemcode(const SystemIn& system) {
  if (system.name) {
    std::string name = *system.name;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int code = 1; code <= 7; ++code) {
      if (systemname(code) == name) return code;
    }
  } else if (system.number) {
    // The range is tested on the long long, so the cast to int cannot lose anything.
    if (*system.number >= 1 && *system.number <= 7) return static_cast<int>(*system.number);
  }
  std::string known;
  for (int code = 1; code <= 7; ++code)
    known += (code > 1 ? ", " : "") + std::to_string(code) + " " + systemname(code);
  return valueerror("system: " + system.repr + " is no crystal system (" + known + ")");
}

std::variant<std::vector<double>, InputError> numbers(const ArrayIn& values, const char* name,
                                                      std::size_t n) {
  // Kind 'O' from the bindings ends here as TypeError, before its empty shape could be reported as
  // a wrong count.
  if (values.kind != 'f') return typeerror(std::string(name) + ": numbers expected");
  if (values.shape.size() != 1 || values.shape[0] != n) {
    // The name also picks the end of the message, so the unit cell must be passed as exactly
    // "cell".
    const bool per_line = std::string(name) != "cell";
    return valueerror(std::string(name) + ": " + std::to_string(n) + " values expected" +
                      (per_line ? ", one per line of hkl" : " (a, b, c, alpha, beta, gamma)"));
  }
  return values.reals;
}

std::variant<std::array<std::vector<int>, 3>, InputError> indices(
    const std::optional<ArrayIn>& hkl) {
  // The shape comes before the kind because the bindings copy no elements for a wrong shape;
  // indexcolumn() would read past empty vectors.
  if (!hkl || hkl->shape.size() != 2 || hkl->shape[1] != 3)
    return valueerror("hkl: an array of N rows of h, k, l expected");
  if (hkl->kind != 'i' && hkl->kind != 'u' && hkl->kind != 'f')
    return typeerror("hkl: indices must be integers (got dtype " + hkl->dtype + ")");
  std::array<std::vector<int>, 3> out;
  // Columns are checked one after another, so a bad h in the last row is reported before a bad k
  // in the first.
  for (std::size_t column = 0; column < 3; ++column) {
    auto c = indexcolumn(*hkl, column);
    if (auto* e = std::get_if<InputError>(&c)) return *e;
    out[column] = std::move(std::get<std::vector<int>>(c));
  }
  return out;
}

Converted convert(const DataSetIn& in) {
  Converted out;
  // lines stays empty on this path, so a caller has to look at error before it uses lines.
  auto failed = [&](InputError e) {
    out.error = std::move(e);
    return std::move(out);
  };
  LineArrays x;
  x.title = in.title;
  x.wavelength = in.wavelength;
  const auto code = systemcode(in.system);
  if (const auto* e = std::get_if<InputError>(&code)) return failed(*e);
  x.system_code = std::get<int>(code);
  x.radius = in.radius;
  if (in.cell) {
    const auto t = numbers(*in.cell, "cell", 6);
    if (const auto* e = std::get_if<InputError>(&t)) return failed(*e);
    const std::vector<double>& c = std::get<std::vector<double>>(t);
    x.cell = cellrefine::UnitCell{c[0], c[1], c[2], c[3], c[4], c[5]};
  }
  auto hkl = indices(in.hkl);
  if (const auto* e = std::get_if<InputError>(&hkl)) return failed(*e);
  auto& columns = std::get<std::array<std::vector<int>, 3>>(hkl);
  // The count is taken before the columns are moved out, since a moved-from vector no longer tells
  // its length. It then fixes the length that two_theta and sigma must have.
  const std::size_t n = columns[0].size();
  x.h = std::move(columns[0]);
  x.k = std::move(columns[1]);
  x.l = std::move(columns[2]);
  auto two_theta = numbers(in.two_theta, "two_theta", n);
  if (const auto* e = std::get_if<InputError>(&two_theta)) return failed(*e);
  x.two_theta = std::move(std::get<std::vector<double>>(two_theta));
  if (in.sigma) {
    auto sigma = numbers(*in.sigma, "sigma", n);
    if (const auto* e = std::get_if<InputError>(&sigma)) return failed(*e);
    x.sigma = std::move(std::get<std::vector<double>>(sigma));
  }
  // build() walks the positions of two_theta and reads h, k, l and sigma at the same places, so it
  // relies on the equal lengths enforced above.
  Built built = build(x);
  if (!built.lines) {
    // A line of -1 means that no single line is at fault, and the message then goes out without a
    // "line N: " prefix.
    return failed(valueerror(
        built.line >= 0 ? "line " + std::to_string(built.line) + ": " + built.error : built.error));
  }
  out.lines = std::move(built.lines);
  out.warnings = std::move(built.warnings);
  return out;
}

}  // namespace python
