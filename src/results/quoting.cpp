// Decimal rounding on the digits of the shortest round-trip text of a double: exact, and free of
// the binary representation error that rounding by arithmetic would meet (2.675 is 2.67499... ).
// The quotes of an outcome's values choose among these.
#include "results/quoting.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <string_view>

#include "textio/charconv.h"

namespace results {
namespace {

// magnitude = digits x 10^last, digits without leading zeros ("" is zero).
struct Decimal {
  bool negative = false;
  std::string digits;
  int last = 0;

  // Power of ten of the leading digit.
  int lead() const { return last + static_cast<int>(digits.size()) - 1; }
};

Decimal decimal(double x) {
  char buffer[40];
  const auto [end, ec] =
      textio::tochars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
  assert(ec == std::errc());
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  Decimal d;
  if (text.front() == '-') {
    d.negative = true;
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                  exponent);
  for (char c : text.substr(0, e)) {
    if (c != '.') d.digits.push_back(c);
  }
  d.last = exponent - static_cast<int>(d.digits.size()) + 1;
  const std::size_t nonzero = d.digits.find_first_not_of('0');
  if (nonzero == std::string::npos) {
    d.digits.clear();
    d.last = 0;
  } else {
    d.digits.erase(0, nonzero);
  }
  return d;
}

// The magnitude rounded half away from zero to a multiple of 10^place, as the count of such
// units in decimal digits ("0" when it rounds to nothing).
std::string roundat(const Decimal& d, int place) {
  if (d.digits.empty() || d.lead() < place - 1) return "0";
  if (d.last >= place) return d.digits + std::string(static_cast<std::size_t>(d.last - place), '0');
  // Keep the digits down to `place`; the first one dropped decides.
  const auto keep = static_cast<std::size_t>(d.lead() - place + 1);  // may be 0
  std::string kept = d.digits.substr(0, keep);
  const bool up = d.digits[keep] >= '5';
  if (kept.empty()) kept = "0";
  if (up) {
    std::size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    if (i == 0) {
      kept.insert(kept.begin(), '1');
    } else {
      ++kept[i - 1];
    }
  }
  const std::size_t nonzero = kept.find_first_not_of('0');
  return nonzero == std::string::npos ? "0" : kept.substr(nonzero);
}

// units x 10^place as text: integer digits, or a point before the last -place digits.
std::string placed(bool negative, const std::string& units, int place) {
  std::string text;
  if (negative && units != "0") text.push_back('-');
  if (place >= 0) {
    text += units;
    if (units != "0") text.append(static_cast<std::size_t>(place), '0');
    return text;
  }
  const auto decimals = static_cast<std::size_t>(-place);
  std::string padded = units;
  if (padded.size() <= decimals) padded.insert(0, decimals + 1 - padded.size(), '0');
  text += padded.substr(0, padded.size() - decimals);
  text.push_back('.');
  text += padded.substr(padded.size() - decimals);
  return text;
}

}  // namespace

std::string valueesd(double value, double esd) {
  assert(esd > 0 && std::isfinite(esd));
  // A degenerate fit can leave a value that is no number: its text would read as digits.
  if (!std::isfinite(value)) return "undefined";
  const Decimal e = decimal(esd);
  int place = e.lead() - 1;
  std::string digits = roundat(e, place);  // "10" to "100"
  if (digits == "100") {
    // 0.0996 -> 10 at the next place up
    digits = "10";
    ++place;
  } else if (!(digits.size() == 2 && digits[0] == '1')) {
    // 20 to 99: one digit, rounded from the esd itself; 0.96 -> 10 -> 1 at the next place up
    place = e.lead();
    digits = roundat(e, place);
    if (digits == "10") {
      digits = "1";
      ++place;
    }
  }
  const Decimal v = decimal(value);
  std::string text = placed(v.negative, roundat(v, place), place);
  text.push_back('(');
  // At a place of 10 or more the esd is written out in the value's own units: 1950(170).
  text += place > 0 ? digits + std::string(static_cast<std::size_t>(place), '0') : digits;
  text.push_back(')');
  return text;
}

std::string fixeddecimals(double value, int decimals) {
  assert(decimals >= 0);
  if (!std::isfinite(value)) return "undefined";
  const Decimal v = decimal(value);
  return placed(v.negative, roundat(v, -decimals), -decimals);
}

std::string shortnumber(double value, int digits) {
  if (!std::isfinite(value)) return "undefined";
  char buffer[48];
  const auto [end, ec] =
      textio::tochars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  return std::string(buffer, end);
}

std::string integer(long long n) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  return std::string(buffer, end);
}

void appendjsonnumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // "-0" would read back as the integer 0: the sign needs the point.
  if (value == 0 && std::signbit(value)) {
    out += "-0.0";
    return;
  }
  char buffer[40];
  const auto [end, ec] = textio::tochars(buffer, buffer + sizeof buffer, value);
  assert(ec == std::errc());
  out.append(buffer, end);
}

std::string jsonsingle(float value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0 && std::signbit(value)) return "-0.0";
  char buffer[40];
  const auto [end, ec] = textio::tochars(buffer, buffer + sizeof buffer, value);
  assert(ec == std::errc());
  return std::string(buffer, end);
}

std::string jsonnumber(double value) {
  std::string s;
  appendjsonnumber(s, value);
  return s;
}

std::string fixed(double value, int decimals) {
  // Room for the 309 digits of the largest double before the point, and the decimals after it.
  char buffer[400];
  const auto r =
      textio::tochars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  std::string s(buffer, r.ptr);
  if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-') s.erase(0, 1);  // -0.00
  return s;
}

std::string cellquote(const DataSetOutcome& o, int index) {
  // The report's decimals: lengths 6, angles and volume 4.
  static constexpr int cell_decimals[7] = {6, 6, 6, 4, 4, 4, 4};
  const CellValue& v = o.cell[static_cast<std::size_t>(index)];
  // Its value is the trial cell's moved along what the lines do not see: no result to quote.
  if (v.undetermined) return "undetermined";
  // A NaN or infinity would come out as digits of its text ("n.an0000"), or stop on an assert.
  if (!std::isfinite(v.value)) return "undefined";
  if (v.held) {
    // Tied: the digits of the parameter it equals, without esd. Fixed: 90 or 120 as it stands.
    for (int j = 0; j < index && !v.equal_to.empty(); ++j) {
      if (v.equal_to == cell_names[j]) {
        const std::string tied = cellquote(o, j);
        return tied.substr(0, tied.find('('));
      }
    }
    return jsonnumber(v.value);
  }
  if (!(v.esd > 0) || !std::isfinite(v.esd)) return fixeddecimals(v.value, cell_decimals[index]);
  return valueesd(v.value, v.esd);
}

std::string termquote(const TermValue& t, int decimals) {
  if (t.undetermined) return "undetermined";
  if (!std::isfinite(t.value)) return "undefined";
  if (t.known) return jsonnumber(t.value);  // as typed
  if (t.esd > 0 && std::isfinite(t.esd)) return valueesd(t.value, t.esd);
  return fixeddecimals(t.value, decimals);
}

std::string coefficientquote(const std::array<double, 2>& coefficient) {
  const auto& [e, sd] = coefficient;
  return sd > 0 && std::isfinite(sd) ? valueesd(e, sd) : shortnumber(e, 6);
}

std::string quoted(double value, double esd) {
  if (std::isgreater(esd, 0.0) && std::isfinite(esd)) return valueesd(value, esd);
  return fixeddecimals(value, 6);
}

std::string termnames(const std::array<bool, 3>& s) {
  static constexpr const char* names[3] = {"zero shift", "displacement", "transparency"};
  std::string text;
  for (int i = 0; i < 3; ++i) {
    if (!s[static_cast<std::size_t>(i)]) continue;
    if (!text.empty()) text += ", ";
    text += names[i];
  }
  return text.empty() ? "none" : text;
}

std::string termnames(const std::array<bool, 4>& s) {
  std::string text = termnames(std::array<bool, 3>{s[0], s[1], s[2]});
  if (!s[3]) return text;
  return text == "none" ? "flat specimen" : text + ", flat specimen";
}

}  // namespace results
