// The command line's number texts on random doubles: value(esd), the plain decimals, the JSON
// number and the quoting of cell parameters and error terms. Each text is read back as an exact
// decimal and held against the double's own shortest decimal, so rounding is judged exactly.
//
// Input: a mode byte, then doubles as raw bits, as decimal mantissa and exponent pairs (values
// near rounding points: 0.0995, 1.95e-5), or mixed.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "harness.h"
#include "results/outcome.h"
#include "results/quoting.h"

namespace {

// An exact decimal: magnitude = digits x 10^exp, digits without leading zeros ("" is zero).
struct Dec {
  bool negative = false;
  std::string digits;
  int exp = 0;
};

Dec trimmed(Dec d) {
  const std::size_t nz = d.digits.find_first_not_of('0');
  if (nz == std::string::npos) return Dec{d.negative, "", 0};
  d.digits.erase(0, nz);
  return d;
}

// The double's shortest round-trip decimal: the value the texts are rounded from.
Dec shortest(double x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
  Dec d;
  if (t.front() == '-') {
    d.negative = true;
    t.remove_prefix(1);
  }
  const std::size_t e = t.find('e');
  int e10 = 0;
  std::from_chars(t.data() + e + 1 + (t[e + 1] == '+'), t.data() + t.size(), e10);
  for (char c : t.substr(0, e)) {
    if (c != '.') d.digits.push_back(c);
  }
  d.exp = e10 - static_cast<int>(d.digits.size()) + 1;
  return trimmed(d);
}

// Digit strings of a and b on the smaller exponent.
void align(const Dec& a, const Dec& b, std::string& x, std::string& y) {
  const int e = std::min(a.exp, b.exp);
  x = a.digits + std::string(static_cast<std::size_t>(a.exp - e), '0');
  y = b.digits + std::string(static_cast<std::size_t>(b.exp - e), '0');
  if (a.digits.empty()) x = "0";
  if (b.digits.empty()) y = "0";
  const std::size_t n = std::max(x.size(), y.size());
  x.insert(0, n - x.size(), '0');
  y.insert(0, n - y.size(), '0');
}

int cmpmag(const Dec& a, const Dec& b) {
  std::string x, y;
  align(a, b, x, y);
  return x.compare(y) < 0 ? -1 : x == y ? 0 : 1;
}

// |a - b| for magnitudes (signs ignored).
Dec diffmag(const Dec& a, const Dec& b) {
  std::string x, y;
  align(a, b, x, y);
  if (x < y) std::swap(x, y);
  std::string r(x.size(), '0');
  int borrow = 0;
  for (std::size_t i = x.size(); i-- > 0;) {
    int d = (x[i] - '0') - (y[i] - '0') - borrow;
    borrow = d < 0;
    if (d < 0) d += 10;
    r[i] = static_cast<char>('0' + d);
  }
  return trimmed(Dec{false, r, std::min(a.exp, b.exp)});
}

// A signed difference is a difference of magnitudes only for equal signs: the texts checked
// here carry the value's sign, or none for zero.
Dec absdiff(const Dec& a, const Dec& b) {
  if (a.digits.empty() || b.digits.empty() || a.negative == b.negative) return diffmag(a, b);
  // Opposite signs: |a| + |b|, only ever compared against half a unit, so the larger suffices
  // to show the text is off.
  return cmpmag(a, b) >= 0 ? a : b;
}

Dec unitsat(std::string digits, int exp) { return trimmed(Dec{false, std::move(digits), exp}); }

// "12.345" or "-0.5" or "1950": the decimal and its count of decimals; false if no such text.
bool parsedecimal(std::string_view t, Dec& d, int& decimals) {
  d = Dec{};
  decimals = 0;
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') {
    d.negative = true;
    ++i;
  }
  std::string digits;
  std::size_t intdigits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') digits.push_back(t[i++]), ++intdigits;
  if (intdigits == 0) return false;
  if (intdigits > 1 && digits[0] == '0') return false;  // no leading zeros
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') digits.push_back(t[i++]), ++decimals;
    if (decimals == 0) return false;
  }
  if (i != t.size()) return false;
  const bool negative = d.negative;
  d = trimmed(Dec{negative, digits, -decimals});
  if (negative && d.digits.empty()) return false;  // no minus on a zero
  return true;
}

// Within half a unit of 10^place of the value, and a tie rounded away from zero; the reason
// when not.
const char* rounded(const Dec& shown, double value, int place) {
  const Dec v = shortest(value);
  const Dec half = unitsat("5", place - 1);
  const int c = cmpmag(absdiff(shown, v), half);
  if (c > 0) return "does not read back within half a unit of its last digit";
  if (c == 0 && cmpmag(shown, v) < 0) return "a tie not rounded away from zero";
  if (!shown.digits.empty() && shown.negative != std::signbit(value)) return "the sign is wrong";
  return nullptr;
}

void checkrounded(const std::string& text, const Dec& shown, double value, int place) {
  if (const char* why = rounded(shown, value, place)) fuzzing::finding(why, text);
}

// The esd digits `sig` (1 to 9, or 10 to 19) at 10^place against the rule of 19 and the value
// rounded to that place; the reason when they do not fit.
const char* fits(const Dec& shown, const std::string& sig, int place, double value, double esd) {
  const int m = std::atoi(sig.c_str());
  const bool two = sig.size() == 2;
  if (sig.empty() || sig.size() > 2 || m < 1 || (two && m > 19))
    return "the esd digits break the rule of 19";
  // r = esd / 10^place, held against the windows of the rule as exact decimals:
  // one digit 1: [0.95, 0.995); 2 to 9: [1.95, 9.5); two digits 10 to 19: [9.95, 19.5).
  const Dec es = shortest(esd);
  auto at = [&](const char* digits, int exp) { return unitsat(digits, exp + place); };
  auto within = [&](const Dec& lo, const Dec& hi) {
    return cmpmag(es, lo) >= 0 && cmpmag(es, hi) < 0;
  };
  const bool window = two      ? within(at("995", -2), at("195", -1))
                      : m == 1 ? within(at("95", -2), at("995", -3))
                               : within(at("195", -2), at("95", -1));
  if (!window) return "the esd digits are not those the rule of 19 gives";
  if (const char* why = rounded(unitsat(sig, place), esd, place)) return why;
  return rounded(shown, value, place);
}

void checkvalueesd(double value, double esd) {
  if (!(esd > 0) || !std::isfinite(esd)) return;  // outside its contract
  const std::string t = results::valueesd(value, esd);
  if (!std::isfinite(value)) {
    if (t != "undefined") fuzzing::finding("value(esd) of a value that is no number", t);
    return;
  }
  const std::size_t open = t.find('(');
  if (open == std::string::npos || t.back() != ')')
    fuzzing::finding("value(esd) without its brackets", t);
  Dec v;
  int decimals = 0;
  if (!parsedecimal(std::string_view(t).substr(0, open), v, decimals))
    fuzzing::finding("value(esd): the value is no plain decimal", t);
  const std::string e = t.substr(open + 1, t.size() - open - 2);
  if (e.empty() || e.find_first_not_of("0123456789") != std::string::npos || e[0] == '0') {
    fuzzing::finding("value(esd): the esd is no digit string", t);
  }
  // After a point the esd digits stand at the value's last place. Without one, the esd may be
  // written out with zeros (1950(170)), and "(100)" is 1 at the hundreds or 10 at the tens:
  // every reading is tried.
  const char* why = nullptr;
  if (decimals > 0) {
    why = fits(v, e, -decimals, value, esd);
  } else {
    std::string sig = e;
    int place = 0;
    why = fits(v, sig, place, value, esd);
    while (why != nullptr && sig.size() > 1 && sig.back() == '0') {
      sig.pop_back();
      ++place;
      why = fits(v, sig, place, value, esd);
    }
  }
  if (why != nullptr)
    fuzzing::finding(why, t + " for " + std::to_string(value) + " with esd " + std::to_string(esd));
}

void checkfixed(double value, int decimals) {
  const std::string t = results::fixeddecimals(value, decimals);
  if (!std::isfinite(value)) {
    if (t != "undefined") fuzzing::finding("fixed decimals of a value that is no number", t);
    return;
  }
  Dec v;
  int got = 0;
  if (!parsedecimal(t, v, got) || got != decimals)
    fuzzing::finding("fixed decimals: not a decimal with that many places", t);
  checkrounded(t, v, value, -decimals);
}

void checkjson(double value) {
  const std::string t = results::jsonnumber(value);
  if (!std::isfinite(value)) {
    if (t != "null") fuzzing::finding("a JSON number for a value that is none", t);
    return;
  }
  // number := [-] (0 | [1-9] digits) [. digits] [(e|E) [+|-] digits]
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t s = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i - s;
  };
  if (i < t.size() && t[i] == '-') ++i;
  const std::size_t lead = i;
  const std::size_t n = digits();
  bool ok = n > 0 && !(n > 1 && t[lead] == '0');
  if (ok && i < t.size() && t[i] == '.') ++i, ok = digits() > 0;
  if (ok && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    ok = digits() > 0;
  }
  if (!ok || i != t.size()) fuzzing::finding("not a JSON number", t);
  const double back = std::strtod(t.c_str(), nullptr);
  if (std::memcmp(&back, &value, sizeof back) != 0)
    fuzzing::finding("a JSON number that does not read back to its double", t);
}

// Quoting never shows a number that is none, and never stops on one.
void checkquotes(double value, double esd, bool held) {
  results::DataSetOutcome o;
  o.cell[0] = results::CellValue{value, esd, held, ""};
  o.cell[1] = results::CellValue{value, esd, true, "a"};
  for (int i = 0; i < 2; ++i) {
    const std::string t = results::cellquote(o, i);
    if (t.find("nan") != std::string::npos || t.find("inf") != std::string::npos)
      fuzzing::finding("a cell quote shows a number that is none", t);
  }
  for (bool known : {false, true}) {
    const results::TermValue term{!known, known, value, esd, "mm"};
    const std::string t = results::termquote(term, 4);
    if (t.find("nan") != std::string::npos || t.find("inf") != std::string::npos)
      fuzzing::finding("a term quote shows a number that is none", t);
  }
  const std::string s = results::shortnumber(value, 4);
  if (s.find("nan") != std::string::npos || s.find("inf") != std::string::npos)
    fuzzing::finding("a short number shows a number that is none", s);
}

struct Bytes {
  const std::uint8_t* p;
  std::size_t n;
  std::uint64_t take(std::size_t k) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < k; ++i) v = (v << 8) | (n > 0 ? (--n, *p++) : 0);
    return v;
  }
  double raw() {
    const std::uint64_t bits = take(8);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // mantissa of up to 7 digits times a power of ten: decimals near every rounding point
  double decimal() {
    const auto mant = static_cast<std::int64_t>(take(3) % 20000000) - 10000000;
    const int e = static_cast<int>(take(1) % 64) - 40;
    return std::strtod((std::to_string(mant) + "e" + std::to_string(e)).c_str(), nullptr);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Bytes b{data + 1, size - 1};
  const int mode = data[0] % 4;
  double value = 0, esd = 0;
  switch (mode) {
    case 0:
      value = b.raw(), esd = b.raw();
      break;
    case 1:
      value = b.decimal(), esd = std::fabs(b.decimal());
      break;
    case 2:
      value = b.raw(), esd = std::fabs(b.decimal());
      break;
    case 3:
      value = b.decimal(), esd = std::fabs(b.raw());
      break;
  }
  const int decimals = static_cast<int>(b.take(1) % 24);
  const bool held = (b.take(1) & 1) != 0;
  const fuzzing::Ending e = fuzzing::guarded(
      [&] {
        checkvalueesd(value, esd);
        checkfixed(value, decimals);
        checkjson(value);
        checkjson(esd);
        checkquotes(value, esd, held);
      },
      false);
  if (e.kind != fuzzing::Ending::Kind::returned)
    fuzzing::finding("the number texts ended the run", e.stderr_text);
  return 0;
}
