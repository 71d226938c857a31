// The fixed-field and free-form writers on arbitrary doubles, integers and texts, for every
// layout the program writes. The layouts are walked here independently of the writer: every
// quoted text, blank and record end must stand where the layout puts it, and every field must be
// exactly its width and hold asterisks only when the value cannot be shown in it, or a number
// that reads back to the value within half a unit of its last decimal.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "textio/fixed_output.h"

namespace {

// Every layout of the report and of the corrected copy.
constexpr std::array<std::string_view, 31> layouts{
    "(A)",
    "(33X,',')",
    "(1X,'Refined Cell Dimensions by Cohen s Method of Least',' Squares')",
    "(1X,58('-'),/)",
    "(/A)",
    "(1X,'Wavelength = ',F8.6,' A',/)",
    "(1X,'Trial  Cell  Dimensions')",
    "(1X,23('-'))",
    "(1X,'Cell Dimensions')",
    "(1X,15('-'))",
    "(1X,'a     = ',F9.6,' A,    b    = ',F9.6,' A,    c     =    ',F9.6,' A,')",
    "(1X,'Alpha = ',F8.4,' Deg.,  Beta = ',F8.4,' Deg.,  Gamma = ',F8.4,' Deg.')",
    "(A,F10.4,A)",
    "(1x,f12.6,a,f12.6)",
    "(/,1X,'Refined Cell Dimensions')",
    "(1X,'Std. Errors in a, b and c are',F9.6,',',F9.6,' and',F9.6,' A')",
    "(1X,'Std. Errors in Alpha, Beta and Gamma are',F7.4,',',F7.4,' and',F7.4,' Deg.',/)",
    "(1X,'Volume = ',F11.4,' A**3,',1X,'Std. Error = ',F8.4,' A**3')",
    "(1X,'Equatorial Divergence is about',F8.4,' Degree.')",
    "(3(A,F10.6))",
    "(3(A,F10.6)/)",
    "(A,F7.4,A,A,F7.4,A)",
    "(A,F7.2,A,A,F7.2,A/)",
    "(/,1X,'d-Spacings, etc.')",
    "(1X,16('-'))",
    "(1X,'n = ',I3)",
    "(3X,'h',2X,'k',2X,'l',2X,'2THobs',3X,'2THcor',3X,'2THcal',3X,'Del2TH',4X,'Do A',7X,'Dc "
    "A',7X,'ED A',/)",
    "(1X,3I3,3F9.4,F8.4,3F11.6,3X,F9.6)",
    "(F10.7,F8.3)",
    "(3F10.6,3F10.4)",
    "(3I4,2F10.4)",
};

// --- an independent walk of the layouts above --------------------------------------------------

struct Item {
  // A slash starts a new record. The three field kinds take one value apiece from the caller's
  // list; blanks, text and slash take none.
  enum Kind { blanks, text, slash, ifield, ffield, afield } kind;
  int n = 0;  // blanks: count; fields: width
  // Decimals, filled in for ffield. An afield leaves both n and d at 0, because its width is the
  // length of the value it is given.
  int d = 0;
  std::string s;
};

// Recursive descent over one layout string. number and group share the cursor p, also across
// nested calls, so an inner group leaves p just past its own ')' and the outer one goes on from
// there. Parentheses must balance and quotes must be closed, as they are in the table of layouts.
struct Parser {
  std::string_view s;
  std::size_t p = 0;

  // Leaves p on the first character that is no digit: in "F10.6", started after the F, it gives 10
  // and stops on the point. Without a digit it gives 0 and p stays put.
  int number() {
    int v = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') v = v * 10 + (s[p++] - '0');
    return v;
  }

  // items until the matching ')' (already past the '(')
  void group(std::vector<Item>& out) {
    while (p < s.size()) {
      const char c = s[p];
      if (c == ')') {
        ++p;
        return;
      }
      // Commas merely separate, so an item may also follow without one, as the slash does in
      // "(3(A,F10.6)/)".
      if (c == ',') {
        ++p;
        continue;
      }
      // One item per slash. In "(/A)" the slash comes before the field, so walk leaves the first
      // record empty and puts the text in a second one.
      if (c == '/') {
        ++p;
        out.push_back({Item::slash, 0, 0, {}});
        continue;
      }
      // Everything up to the closing quote is taken as text, so the quoted comma in "(33X,',')" is
      // not mistaken for a separator.
      if (c == '\'') {
        ++p;
        std::string t;
        while (s[p] != '\'') t.push_back(s[p++]);
        ++p;
        out.push_back({Item::text, 0, 0, t});
        continue;
      }
      const bool counted = c >= '0' && c <= '9';
      // A repeat count stands before its item and a missing one means 1: "58('-')" gives 58, "(A)"
      // gives 1.
      const int count = counted ? number() : 1;
      // Folding to upper case lets "(1x,f12.6,a,f12.6)" go through the same branches as the other
      // layouts.
      const char k = static_cast<char>(std::toupper(static_cast<unsigned char>(s[p])));
      if (k == 'X') {
        ++p;
        // For X the count is a width: 33X becomes one item of 33 blanks, not 33 items.
        out.push_back({Item::blanks, count, 0, {}});
      } else if (k == '(') {
        ++p;
        // The group is parsed once and its items are copied count times: "3(A,F10.6)" becomes six
        // items, afield and ffield in turn.
        std::vector<Item> inner;
        group(inner);
        for (int r = 0; r < count; ++r) out.insert(out.end(), inner.begin(), inner.end());
      } else if (k == 'A') {
        ++p;
        for (int r = 0; r < count; ++r) out.push_back({Item::afield, 0, 0, {}});
      } else if (k == 'I') {
        ++p;
        const int w = number();
        for (int r = 0; r < count; ++r) out.push_back({Item::ifield, w, 0, {}});
      } else if (k == 'F') {
        ++p;
        // In "3F11.6" the count 3 is already taken; w becomes 11, the point is skipped and d
        // becomes 6.
        const int w = number();
        ++p;  // '.'
        const int d = number();
        for (int r = 0; r < count; ++r) out.push_back({Item::ffield, w, d, {}});
      } else {
        fuzzing::finding("the fuzz target's own layout walk met an unknown item");
      }
    }
  }
};

std::vector<Item> parse(std::string_view layout) {
  // Starts at 1 because group expects to stand past the opening '('.
  Parser parser{layout, 1};
  std::vector<Item> items;
  parser.group(items);
  return items;
}

// A record as the layout builds it: fixed characters, and the places of the data fields.
struct Span {
  std::size_t start;
  int width;  // 0 for a text field: its value's length
  // Index into the values. It is also the ordinal of the field among the field items, since walk
  // takes both in step; fixedcase relies on this to find the item again.
  std::size_t value;
};
struct Expected {
  std::string skeleton;  // fixed characters; field columns hold '\0'
  std::vector<Span> spans;
};

// Lays the values into the items and gives the records that must come out. Fixed characters go
// into the skeleton as they are, fields as a run of '\0' plus a Span. A layout is walked once and
// not started over, so there must be no more values than fields.
std::vector<Expected> walk(const std::vector<Item>& items,
                           const std::vector<textio::Value>& values) {
  // There is one record from the start, so a layout without a slash gives one. "(1X,58('-'),/)"
  // gives two: the dashes, then an empty record.
  std::vector<Expected> records(1);
  // Blanks wait here until a text or a field follows them. Blanks before a slash, at the end of
  // the layout or before a field without a value therefore do not lengthen the record.
  int pending = 0;
  std::size_t next = 0;
  auto place = [&](std::string_view chars) {
    records.back().skeleton.append(static_cast<std::size_t>(pending), ' ');
    pending = 0;
    records.back().skeleton.append(chars);
  };
  for (const Item& it : items) {
    switch (it.kind) {
      case Item::blanks:
        pending += it.n;
        break;
      case Item::text:
        place(it.s);
        break;
      case Item::slash:
        records.emplace_back();
        pending = 0;
        break;
      default: {
        // Output stops at the first field that has no value, but what was placed before it stays:
        // "(1X,'n = ',I3)" without a value still gives one blank and "n = ", five characters.
        if (next == values.size()) return records;
        const textio::Value& v = values[next];
        const int width = it.kind == Item::afield ? static_cast<int>(v.t.size()) : it.n;
        records.back().skeleton.append(static_cast<std::size_t>(pending), ' ');
        pending = 0;
        // The start column is taken after the waiting blanks are added and before the '\0' run is;
        // in another order the span would point beside its field.
        records.back().spans.push_back({records.back().skeleton.size(), width, next});
        records.back().skeleton.append(static_cast<std::size_t>(width), '\0');
        ++next;
      }
    }
  }
  return records;
}

// An empty text does not count as asterisks.
bool allstars(std::string_view s) {
  return !s.empty() && s.find_first_not_of('*') == std::string_view::npos;
}

// Length of the F-field text of x with d decimals: exact decimal rounding, no zero before the
// point.
std::size_t fixedlength(double x, int d) {
  char buf[400];
  // The sign is left off here and counted below, because it depends on whether any digit other
  // than 0 is shown.
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::fixed, d);
  std::string_view t(buf, static_cast<std::size_t>(res.ptr - buf));
  std::size_t len = t.size();
  // 0.125 with four decimals is "0.1250" here but ".1250" in the field, so 5 characters and not 6.
  if (t.starts_with("0.")) --len;
  // A negative value that rounds to nothing is shown without its minus: -0.00001 with four
  // decimals is ".0000", length 5.
  const bool shown_zero = t.find_first_not_of("0.") == std::string_view::npos;
  if (x < 0 && !shown_zero) ++len;
  return len;
}

// Checks one F field in two stages: first whether asterisks or a number are due, from the lengths
// the value may have, then the form of the number and the value it reads back to.
void checkreal(std::string_view field, double x, int w, int d, std::string_view layout) {
  const std::string context =
      std::string(layout) + " value " + std::to_string(x) + " field [" + std::string(field) + "]";
  // 1e20 already needs 21 digits before the point, while the widest F field in the layouts has 12
  // columns, so asterisks are the one right answer from there on.
  if (!std::isfinite(x) || std::fabs(x) >= 1e20) {
    if (!allstars(field)) fuzzing::finding("a value that cannot fit is shown", context);
    return;
  }
  // The writer rounds the 17-digit expansion half up; exact rounding may differ at a tie,
  // which can only move a carry: look at the neighbours before demanding one answer.
  const std::size_t lo = fixedlength(x * (1 - 1e-15), d);
  const std::size_t mid = fixedlength(x, d);
  const std::size_t hi = fixedlength(x * (1 + 1e-15), d);
  // Asterisks are wrong if even the longest of the three texts fits, a number is wrong if even the
  // shortest does not. For 9.9999995 in F8.6 the lengths are 8 (9.999999) and 9 (10.000000), so
  // either answer passes.
  const std::size_t wide = std::max({lo, mid, hi});
  const std::size_t narrow = std::min({lo, mid, hi});
  const auto uw = static_cast<std::size_t>(w);
  if (allstars(field)) {
    if (wide <= uw) fuzzing::finding("asterisks for a value that fits", context);
    return;
  }
  if (narrow > uw) fuzzing::finding("a number in a field too narrow for it", context);
  // Numbers stand at the right of the field, so leading blanks are skipped. A trailing blank would
  // count as a decimal below and fail.
  std::size_t p = field.find_first_not_of(' ');
  if (p == std::string_view::npos) fuzzing::finding("an empty field", context);
  std::string_view t = field.substr(p);
  const bool minus = t.starts_with('-');
  std::string_view u = minus ? t.substr(1) : t;
  const std::size_t point = u.find('.');
  if (point == std::string_view::npos || u.size() - point - 1 != static_cast<std::size_t>(d)) {
    fuzzing::finding("a field without its decimals", context);
  }
  if (u.find_first_not_of("0123456789.") != std::string_view::npos ||
      u.find('.', point + 1) != std::string_view::npos) {
    fuzzing::finding("a field with characters that are no number", context);
  }
  // ".5000" passes and "0.5000" does not, in line with the length that fixedlength counts.
  if (point > 0 && u[0] == '0') fuzzing::finding("a zero before the point", context);
  double back = 0;
  const auto res = std::from_chars(t.data(), t.data() + t.size(), back);
  if (res.ec != std::errc() || res.ptr != t.data() + t.size())
    fuzzing::finding("a field that does not read back", context);
  // "-.0000" reads back as negative zero, which compares equal to 0, so the test catches it.
  if (minus && back == 0) fuzzing::finding("a minus sign on a zero", context);
  // Half a unit of the last decimal, 0.00005 for d = 4. The comparison adds a little slack,
  // relative to half and to x, for binary rounding in the power, the reading back and the
  // difference.
  const double half = 0.5 * std::pow(10.0, -d);
  if (std::fabs(back - x) > half * (1 + 1e-9) + std::fabs(x) * 1e-15) {
    fuzzing::finding("a field that reads back to another value", context);
  }
}

void checkint(std::string_view field, std::int32_t v, int w, std::string_view layout) {
  const std::string digits = std::to_string(v);
  // The sign takes a column too: in I3, -120 has four characters and must give "***", while 7
  // gives two blanks and the digit. The sizes are compared first because the unsigned subtraction
  // for the padding would wrap on a text that is too long.
  std::string want = digits.size() > static_cast<std::size_t>(w)
                         ? std::string(static_cast<std::size_t>(w), '*')
                         : std::string(static_cast<std::size_t>(w) - digits.size(), ' ') + digits;
  if (field != want) {
    fuzzing::finding("integer field",
                     std::string(layout) + " [" + std::string(field) + "] want [" + want + "]");
  }
}

// Draws a double from one of four sources, so that odd bit patterns, values next to a rounding
// point, exact ties and ordinary sizes all turn up often.
double anydouble(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      // Any bit pattern can come out, so NaN, infinities, subnormal values and negative zero do as
      // well.
      return std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());
    case 1: {
      // decimals near the rounding points: 99995 / 10^4 and the like
      const auto m = in.ConsumeIntegral<std::int64_t>() % 100000000000000LL;
      const int k = in.ConsumeIntegralInRange<int>(0, 14);
      // m stays below 10^14 in size and is exact as a double, so the division is the step that
      // rounds. The remainder keeps its sign, which gives negative values too.
      return static_cast<double>(m) / std::pow(10.0, k);
    }
    case 2: {
      // exact binary values, ties included: 0.125, 1.00005 is not one, 2.5 is
      const auto m = in.ConsumeIntegral<std::int32_t>();
      // A 32-bit integer scaled by a power of two is exact here: m = 5 with exponent -1 is 2.5, m
      // = 1 with exponent -3 is 0.125.
      return std::ldexp(static_cast<double>(m), in.ConsumeIntegralInRange<int>(-60, 20));
    }
    default:
      // The range runs past 1e7 on both sides, where checkfreereal expects the change from the F
      // form to the E form.
      return in.ConsumeFloatingPointInRange<double>(-2e7, 2e7);
  }
}

// Draws a layout and values of the kinds its fields ask for, then compares the writer's records
// with those of walk: first their number, then lengths and fixed text, then the fields one by one.
void fixedcase(FuzzedDataProvider& in) {
  const std::string_view layout =
      layouts[in.ConsumeIntegralInRange<std::size_t>(0, layouts.size() - 1)];
  const std::vector<Item> items = parse(layout);
  // Counted on the parsed items, where repeats are written out: "(3I4,2F10.4)" has five fields.
  std::size_t fields = 0;
  for (const Item& it : items)
    fields += it.kind == Item::ifield || it.kind == Item::ffield || it.kind == Item::afield;
  // Either all fields get a value or a drawn number of them from 0 up, which tests output that
  // stops inside a layout. It is not more than fields, as walk requires.
  const std::size_t given =
      in.ConsumeBool() ? fields : in.ConsumeIntegralInRange<std::size_t>(0, fields);

  std::vector<std::string> texts;
  // The values are built from views into the strings of texts. The reserve keeps push_back from
  // moving those strings, which would leave such a view dangling.
  texts.reserve(fields);
  std::vector<textio::Value> values;
  std::vector<double> reals(fields);
  std::vector<std::int32_t> ints(fields);
  std::size_t k = 0;
  for (const Item& it : items) {
    if (k == given) break;
    if (it.kind == Item::ifield) {
      // The small range lies around the limits of I3 and I4, so fitting and overflowing values are
      // both common: 999 fits I3, 1000 does not, and -1200 is too long for I4.
      ints[k] = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int32_t>(-1200, 1200)
                                 : in.ConsumeIntegral<std::int32_t>();
      values.emplace_back(ints[k]);
      ++k;
    } else if (it.kind == Item::ffield) {
      reals[k] = anydouble(in);
      values.emplace_back(reals[k]);
      ++k;
    } else if (it.kind == Item::afield) {
      std::string t = in.ConsumeRandomLengthString(90);
      // Gives an A field a width of at least one column.
      if (t.empty()) t = " ";
      texts.push_back(t);
      values.emplace_back(std::string_view(texts.back()));
      ++k;
    }
  }

  const std::vector<Expected> want = walk(items, values);
  const std::vector<std::string> got =
      textio::fixedrecords(layout, std::span<const textio::Value>(values.data(), values.size()));
  if (got.size() != want.size())
    fuzzing::finding("a layout gave the wrong number of records", layout);
  for (std::size_t r = 0; r < got.size(); ++r) {
    const std::string& line = got[r];
    const Expected& e = want[r];
    // The lengths must agree before the columns are compared, since the loop below indexes the
    // skeleton with columns of the line.
    if (line.size() != e.skeleton.size()) {
      fuzzing::finding("a record of the wrong length", std::string(layout) + " [" + line + "]");
    }
    for (std::size_t c = 0; c < line.size(); ++c) {
      // '\0' marks a field column, which is left to the span checks below.
      if (e.skeleton[c] != '\0' && e.skeleton[c] != line[c]) {
        fuzzing::finding("a layout's fixed text is not where it belongs",
                         std::string(layout) + " [" + line + "]");
      }
    }
    for (const Span& s : e.spans) {
      const std::string_view field =
          std::string_view(line).substr(s.start, static_cast<std::size_t>(s.width));
      const textio::Value& v = values[s.value];
      if (v.kind == textio::Value::Kind::text) {
        if (field != v.t) fuzzing::finding("a text field changed its text", layout);
        continue;
      }
      // Finds the item behind this value by counting field items, A fields included because they
      // take values too. The item supplies the width and the decimals.
      const Item* item = nullptr;
      std::size_t seen = 0;
      for (const Item& it : items) {
        if (it.kind == Item::ifield || it.kind == Item::ffield || it.kind == Item::afield) {
          if (seen++ == s.value) {
            item = &it;
            break;
          }
        }
      }
      if (v.kind == textio::Value::Kind::integer) {
        checkint(field, v.i, item->n, layout);
      } else {
        checkreal(field, v.r, item->n, item->d, layout);
      }
    }
  }
}

// Checks one list-directed real: the F form for sizes from 1 up to but not including 1e7, the E
// form for all other finite values, zero included. Leading blanks are skipped, so the caller may
// pass the separating blank along.
void checkfreereal(std::string_view field, double x) {
  const std::string context =
      "free-form value " + std::to_string(x) + " [" + std::string(field) + "]";
  const std::size_t p = field.find_first_not_of(' ');
  if (p == std::string_view::npos) fuzzing::finding("an empty free-form value", context);
  std::string_view t = field.substr(p);
  if (!std::isfinite(x)) {
    if (!allstars(t)) fuzzing::finding("a free-form value that is not finite is shown", context);
    return;
  }
  const bool minus = t.starts_with('-');
  std::string_view u = minus ? t.substr(1) : t;
  const double m = std::fabs(x);
  if (m >= 1 && m < 1e7) {
    const std::size_t point = u.find('.');
    // Without its sign the text needs 1 to 8 digits, the point and exactly 15 decimals, as in
    // 2.500000000000000 for 2.5.
    if (point == std::string_view::npos || point < 1 || point > 8 || u.size() - point - 1 != 15 ||
        u.find_first_not_of("0123456789.") != std::string_view::npos || u[0] == '0') {
      fuzzing::finding("a free-form value not in its F form", context);
    }
  } else {
    // One digit, the point, 15 decimals, E, a sign and three exponent digits make 22 characters:
    // 0.125 is 1.250000000000000E-001. The length is tested first so that the fixed positions
    // after it exist.
    const bool form = u.size() == 22 && u[1] == '.' && u[17] == 'E' &&
                      (u[18] == '+' || u[18] == '-') &&
                      std::string_view(u.substr(0, 1)).find_first_not_of("0123456789") ==
                          std::string_view::npos &&
                      u.substr(2, 15).find_first_not_of("0123456789") == std::string_view::npos &&
                      u.substr(19).find_first_not_of("0123456789") == std::string_view::npos;
    if (!form) fuzzing::finding("a free-form value not in its E form", context);
    // Zero itself may start with 0; other values must be scaled so that the first digit is not 0.
    if (x != 0 && u[0] == '0') fuzzing::finding("an E form with a leading zero", context);
  }
  // Read back in long double: 16 digits of the largest double round above the double range.
  const std::string copy(t);
  char* end = nullptr;
  const long double back = std::strtold(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size())
    fuzzing::finding("a free-form value that does not read back", context);
  if (minus && back == 0) fuzzing::finding("a minus sign on a free-form zero", context);
  // 16 significant digits; a subnormal value has fewer bits than that
  if (std::fabs(back - static_cast<long double>(x)) >
      static_cast<long double>(m) * 1e-15L + 1e-320L) {
    fuzzing::finding("a free-form value that reads back to another value", context);
  }
}

// Writes up to six mixed values free-form. When they fit one record, its columns are worked out
// here and compared; when they do not, just the leading blank and the record width are checked.
void freecase(FuzzedDataProvider& in) {
  const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 6);
  std::vector<std::string> texts;
  // n is the most texts there can be, so the strings stay put under the views taken of them.
  texts.reserve(n);
  std::vector<textio::Value> values;
  for (std::size_t k = 0; k < n; ++k) {
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
      case 0:
        values.emplace_back(in.ConsumeIntegral<std::int32_t>());
        break;
      case 1:
        values.emplace_back(anydouble(in));
        break;
      default: {
        std::string t = in.ConsumeRandomLengthString(40);
        for (char& c : t) {
          if (c == '\r' || c == '\n') c = ' ';
        }
        if (t.empty()) t = " ";
        texts.push_back(t);
        values.emplace_back(std::string_view(texts.back()));
      }
    }
  }
  const std::vector<std::string> got =
      textio::freerecords(std::span<const textio::Value>(values.data(), values.size()));
  // Even a line without values must give a record: a single blank, as total is then 0.
  if (got.empty()) fuzzing::finding("a free-form line gave no record");
  // Columns after the leading blank. An integer takes 11, a real 24, and each number after the
  // first one more for a separating blank, even with a text between: integer, "ab", integer makes
  // 11 + 2 + 12 = 25.
  std::size_t total = 0;
  bool numeric_seen = false;
  for (const textio::Value& v : values) {
    if (v.kind == textio::Value::Kind::text) {
      total += v.t.size();
    } else {
      const std::size_t w = v.kind == textio::Value::Kind::integer ? 11 : 24;
      total += w + (numeric_seen ? 1 : 0);
      numeric_seen = true;
    }
  }
  for (const std::string& r : got) {
    if (r.empty() || r[0] != ' ')
      fuzzing::finding("a free-form record without its leading blank", r);
    if (r.size() > 79) fuzzing::finding("a free-form record wider than 78 columns of values", r);
  }
  if (total > 78) return;  // continued records: their layout is the writer's own choice
  // got is not empty at this point, so a size other than 1 means that got[1] exists.
  if (got.size() != 1) fuzzing::finding("a short free-form line split into records", got[1]);
  const std::string& line = got[0];
  if (line.size() != total + 1) fuzzing::finding("a free-form record of the wrong length", line);
  // Column 0 is the leading blank checked above.
  std::size_t col = 1;
  numeric_seen = false;
  for (const textio::Value& v : values) {
    if (v.kind == textio::Value::Kind::text) {
      if (std::string_view(line).substr(col, v.t.size()) != v.t)
        fuzzing::finding("a free-form text changed", line);
      col += v.t.size();
      continue;
    }
    const std::size_t w =
        (v.kind == textio::Value::Kind::integer ? 11 : 24) + (numeric_seen ? 1 : 0);
    numeric_seen = true;
    const std::string_view field = std::string_view(line).substr(col, w);
    col += w;
    if (v.kind == textio::Value::Kind::integer) {
      // The longest integer, -2147483648, has 11 characters, so the padding does not go below
      // zero.
      const std::string digits = std::to_string(v.i);
      if (field != std::string(w - digits.size(), ' ') + digits)
        fuzzing::finding("a free-form integer", line);
    } else {
      checkfreereal(field, v.r);
    }
  }
}

}  // namespace

// The first draw picks the writer. Empty input draws false and then a count of 0, so it tests a
// free-form line without values.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) {
    fixedcase(in);
  } else {
    freecase(in);
  }
  return 0;
}
