// The text of every output line: field texts, the layout parser and walker, free-form lines.
// Where a finished record goes (file buffer, console carriage control) is units.cpp's business.
#include "textio/fixed_output.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "textio/units.h"

namespace textio {
namespace {

// ---------------------------------------------------------------------------------------------
// Digit strings

// |value| = 0.D1 D2 ... Dk x 10^e, D1 != 0; the value 0 is the string "0" with e = 0.
// One spare place: a carry out of 16 kept digits gives "1" and 16 zeros.
struct DigitString {
  std::array<char, 18> digits{};
  int count = 0;
  int e = 0;

  char at(int i) const { return i < count ? digits[static_cast<std::size_t>(i)] : '0'; }
};

// The correctly rounded 17-digit expansion of |value|, trailing zeros dropped. Finite values only.
DigitString expand(double value) {
  DigitString x;
  if (value == 0) {  // also -0.0
    x.digits[0] = '0';
    x.count = 1;
    return x;
  }
  // 1/3 -> "3.3333333333333331e-01" -> digits 33333333333333331, e = 0
  std::array<char, 40> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value),
                                 std::chars_format::scientific, 16);
  assert(res.ec == std::errc());
  const char* p = buf.data();
  x.digits[0] = *p;
  p += 2;  // the digit and the point
  for (std::size_t i = 1; i < 17; ++i) x.digits[i] = *p++;
  x.count = 17;
  assert(*p == 'e');
  ++p;
  const bool negative_exponent = *p == '-';
  ++p;  // from_chars takes no '+'
  int exponent = 0;
  std::from_chars(p, res.ptr, exponent);
  x.e = (negative_exponent ? -exponent : exponent) + 1;
  while (x.count > 1 && x.digits[static_cast<std::size_t>(x.count - 1)] == '0') --x.count;
  return x;
}

// Shortens to `keep` digits, rounding half up on the digit string itself (not on the binary
// value): 0.125 kept to 2 digits is 13. A carry out of the first digit gives "1" and `keep`
// zeros and raises e; keep = 0 leaves either nothing or "1" (from D1 >= 5).
void roundhalfup(DigitString& x, int keep) {
  assert(keep >= 0 && keep <= 16);
  if (x.count <= keep) return;
  const bool up = x.digits[static_cast<std::size_t>(keep)] >= '5';
  x.count = keep;
  if (!up) return;
  for (int i = keep - 1; i >= 0; --i) {
    char& digit = x.digits[static_cast<std::size_t>(i)];
    if (digit != '9') {
      ++digit;
      return;
    }
    digit = '0';
  }
  // 0.99996 kept to 4 digits -> "10000" with e one higher
  x.digits[0] = '1';
  std::fill(x.digits.begin() + 1, x.digits.begin() + keep + 1, '0');
  x.count = keep + 1;
  ++x.e;
}

bool allzero(const DigitString& x) {
  return std::all_of(x.digits.begin(), x.digits.begin() + x.count, [](char c) { return c == '0'; });
}

// Step 4, sub-steps 1 to 5: the text of value with d decimals, before any width check.
std::string fixedtext(double value, int d) {
  DigitString x = expand(value);
  const bool zero = value == 0;
  if (!zero && x.e < -d) {
    // 0.000004 with d = 4: every digit beyond the fourth decimal -> ".0000", never "-.0000"
    if (d == 0) return "0.";
    std::string text(static_cast<std::size_t>(d) + 1, '0');
    text[0] = '.';
    return text;
  }
  const int n_before = zero ? 0 : x.e;
  roundhalfup(x, std::min(n_before + d, 16));
  const int n = zero ? 0 : x.e;  // one more after a carry
  const int t = n + d;
  // -0.00004 with d = 4 rounds to nothing: no sign
  const bool negative = value < 0 && !allzero(x);

  std::string s;
  if (negative) s += '-';
  if (n > 0) {
    for (int i = 0; i < n; ++i) s += x.at(i);
  } else if (n == 0 && t == 0) {
    s += '0';  // d = 0 and |value| < 1: 0.4 in F3.0 -> " 0."
  }
  // 0.5 in F8.4 -> "   .5000": no zero before the point, whatever the width
  s += '.';
  int written = 0;
  for (; written < -n && written < d; ++written) s += '0';
  for (int i = std::max(n, 0); written < d; ++i, ++written) s += x.at(i);
  return s;
}

std::string stars(int w) { return std::string(static_cast<std::size_t>(std::max(w, 0)), '*'); }

std::string rightjustify(std::string text, int w) {
  if (static_cast<int>(text.size()) > w) return stars(w);
  text.insert(0, static_cast<std::size_t>(w) - text.size(), ' ');
  return text;
}

// ---------------------------------------------------------------------------------------------
// Records (steps 2 and 6): placed characters and blanks that are owed

struct Record {
  std::string text;
  int pending = 0;

  int columns() const { return static_cast<int>(text.size()) + pending; }
  // An empty text leaves the pending blanks owed: nothing is placed.
  void place(std::string_view chars) {
    if (chars.empty()) return;
    text.append(static_cast<std::size_t>(pending), ' ');
    pending = 0;
    text += chars;
  }
};

// ---------------------------------------------------------------------------------------------
// Layouts

constexpr int max_layout_items = 40;   // the longest layout of the system has 22
constexpr int max_cached_layouts = 64; // the system has about 30 distinct layouts

struct Item {
  enum class Kind { blanks, text, integer, real, character, slash, group };
  Kind kind = Kind::blanks;
  int count = 1;   // repeat count; for X the number of blanks
  int w = 0;       // I and F
  int d = 0;       // F
  int end = 0;     // group: index one past its last item
  std::string text;
};

struct Layout {
  std::array<Item, max_layout_items> items;
  int size = 0;
};

// layout := '(' items ')'                 anything after that ')' is not looked at
// items  := item { [','] item }           a '/' needs no comma on either side
// item   := [count] ( X | I w | F w.d | A | / | 'text' | ( items ) )
// Letters in either case; blanks outside quoted text are ignored; inside 'text' a doubled
// delimiter stands for one, and '"' delimits as well as '\''.
// The layouts are fixed strings of the system: a malformed one is our bug (assert).

std::size_t skipblanks(std::string_view s, std::size_t pos) {
  while (pos < s.size() && s[pos] == ' ') ++pos;
  return pos;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool isdecimal(char c) { return c >= '0' && c <= '9'; }

// An unsigned number, blanks ignored between its digits; -1 if there is none.
std::size_t parsenumber(std::string_view s, std::size_t pos, int& number) {
  number = -1;
  pos = skipblanks(s, pos);
  while (pos < s.size() && isdecimal(s[pos])) {
    number = (number < 0 ? 0 : number * 10) + (s[pos] - '0');
    pos = skipblanks(s, pos + 1);
  }
  return pos;
}

// 'Cohen''s' -> Cohen's; pos is at the opening delimiter.
std::size_t parsetext(std::string_view s, std::size_t pos, std::string& text) {
  const char delimiter = s[pos++];
  while (pos < s.size()) {
    if (s[pos] == delimiter) {
      if (pos + 1 < s.size() && s[pos + 1] == delimiter) {
        text += delimiter;
        pos += 2;
        continue;
      }
      return pos + 1;
    }
    text += s[pos++];
  }
  assert(false && "layout: quoted text without its closing delimiter");
  return pos;
}

Item& additem(Layout& layout) {
  assert(layout.size < max_layout_items && "layout: too many items");
  if (layout.size == max_layout_items) return layout.items[max_layout_items - 1];
  Item& item = layout.items[static_cast<std::size_t>(layout.size++)];
  item = Item{};
  return item;
}

// Items up to and including the ')' that closes them; returns the position after it.
std::size_t parseitems(std::string_view s, std::size_t pos, Layout& layout) {
  while (true) {
    pos = skipblanks(s, pos);
    if (pos >= s.size()) {
      assert(false && "layout: no closing parenthesis");
      return pos;
    }
    if (s[pos] == ',') {
      ++pos;
      continue;
    }
    if (s[pos] == ')') return pos + 1;

    int count = 0;
    pos = parsenumber(s, pos, count);
    if (pos >= s.size()) continue;
    const char c = upper(s[pos]);
    const int repeat = count < 0 ? 1 : count;
    if (c == '(') {
      const int index = layout.size;
      additem(layout) = Item{Item::Kind::group, repeat, 0, 0, 0, {}};
      pos = parseitems(s, pos + 1, layout);
      layout.items[static_cast<std::size_t>(index)].end = layout.size;
    } else if (c == '\'' || c == '"') {
      Item& item = additem(layout);
      item.kind = Item::Kind::text;
      item.count = repeat;
      pos = parsetext(s, pos, item.text);
    } else if (c == '/') {
      additem(layout) = Item{Item::Kind::slash, repeat, 0, 0, 0, {}};
      ++pos;
    } else if (c == 'X') {
      additem(layout) = Item{Item::Kind::blanks, repeat, 0, 0, 0, {}};
      ++pos;
    } else if (c == 'A') {
      additem(layout) = Item{Item::Kind::character, repeat, 0, 0, 0, {}};
      ++pos;
    } else if (c == 'I') {
      int w = 0;
      pos = parsenumber(s, pos + 1, w);
      assert(w > 0 && "layout: I without a width");
      additem(layout) = Item{Item::Kind::integer, repeat, w, 0, 0, {}};
    } else if (c == 'F') {
      int w = 0;
      int d = 0;
      pos = parsenumber(s, pos + 1, w);
      pos = skipblanks(s, pos);
      assert(w > 0 && pos < s.size() && s[pos] == '.' && "layout: F needs w.d");
      if (pos < s.size() && s[pos] == '.') pos = parsenumber(s, pos + 1, d);
      additem(layout) = Item{Item::Kind::real, repeat, w, std::max(d, 0), 0, {}};
    } else {
      assert(false && "layout: item not known");
      ++pos;
    }
  }
}

void parselayout(std::string_view s, Layout& layout) {
  layout.size = 0;
  const std::size_t pos = skipblanks(s, 0);
  assert(pos < s.size() && s[pos] == '(' && "layout must begin with '('");
  if (pos < s.size() && s[pos] == '(') parseitems(s, pos + 1, layout);
}

struct CachedLayout {
  std::string key;
  Layout layout;
};

// Each layout string is parsed once: a small table keyed by the string's contents (the
// program is single-threaded). Should the table ever be full, the layout is parsed per call.
const Layout& parsedlayout(std::string_view s) {
  static std::array<CachedLayout, max_cached_layouts> cache;
  static int cached = 0;
  static Layout uncached;
  for (int i = 0; i < cached; ++i) {
    const CachedLayout& entry = cache[static_cast<std::size_t>(i)];
    if (entry.key == s) return entry.layout;
  }
  if (cached == max_cached_layouts) {
    parselayout(s, uncached);
    return uncached;
  }
  CachedLayout& entry = cache[static_cast<std::size_t>(cached++)];
  entry.key = std::string(s);
  parselayout(s, entry.layout);
  return entry.layout;
}

// ---------------------------------------------------------------------------------------------
// Walking a layout (step 1)

struct FixedWalk {
  std::span<const Value> values;
  std::size_t next = 0;
  Record record;
  std::vector<std::string> records;

  void endrecord() {
    records.push_back(std::move(record.text));  // owed blanks are dropped
    record = Record{};
  }

  void field(const Item& item, const Value& value) {
    switch (item.kind) {
      case Item::Kind::integer:
        assert(value.kind == Value::Kind::integer && "I field given a value that is no integer");
        record.place(value.kind == Value::Kind::integer ? intfield(value.i, item.w) : stars(item.w));
        break;
      case Item::Kind::real:
        assert(value.kind == Value::Kind::real && "F field given a value that is no double");
        record.place(realfield(value.kind == Value::Kind::integer ? static_cast<double>(value.i)
                                                                  : value.r,
                               item.w, item.d));
        break;
      default:  // A: the whole stored length, trailing blanks included
        assert(value.kind == Value::Kind::text && "A field given a value that is no text");
        record.place(value.t);
        break;
    }
  }

  // Items [begin, end); false when a data field found the value list exhausted.
  bool walk(const Layout& layout, int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const Item& item = layout.items[static_cast<std::size_t>(i)];
      switch (item.kind) {
        case Item::Kind::blanks:
          record.pending += item.count;
          break;
        case Item::Kind::text:
          for (int r = 0; r < item.count; ++r) record.place(item.text);
          break;
        case Item::Kind::slash:
          for (int r = 0; r < item.count; ++r) endrecord();
          break;
        case Item::Kind::group:
          for (int r = 0; r < item.count; ++r) {
            if (!walk(layout, i + 1, item.end)) return false;
          }
          i = item.end - 1;
          break;
        case Item::Kind::integer:
        case Item::Kind::real:
        case Item::Kind::character:
          for (int r = 0; r < item.count; ++r) {
            if (next == values.size()) return false;
            field(item, values[next++]);
          }
          break;
      }
    }
    return true;
  }
};

// ---------------------------------------------------------------------------------------------
// Free-form lines (step 7)

constexpr int free_limit = 1 + 78;  // the leading blank and 78 columns of values

struct FreeWalk {
  Record record{{}, 1};  // the leading blank is owed from the start
  std::vector<std::string> records;
  bool numeric_seen = false;

  void endrecord() {
    // The leading blank is written even when nothing follows it: an empty line is " ".
    records.push_back(record.text.empty() ? std::string(" ") : std::move(record.text));
    record = Record{{}, 1};
  }

  void text(std::string_view t) {
    // A text cut at the limit goes on in a new record, with its own leading blank.
    while (!t.empty()) {
      const int room = free_limit - record.columns();
      if (room <= 0) {
        endrecord();
        continue;
      }
      const std::size_t take = std::min(t.size(), static_cast<std::size_t>(room));
      record.place(t.substr(0, take));
      t.remove_prefix(take);
    }
  }

  void numeric(const Value& value) {
    // 7 then 8 -> "          7           8": the second numeric value gets a separating column
    const int width = (value.kind == Value::Kind::integer ? 11 : 24) + (numeric_seen ? 1 : 0);
    numeric_seen = true;
    std::string field;
    if (value.kind == Value::Kind::integer) {
      field = freeint(value.i);
    } else if (!std::isfinite(value.r)) {
      field = stars(width);  // the mended fault: NaN and infinity fill their field
    } else {
      field = freereal(value.r);
    }
    const int pad = std::max(width - static_cast<int>(field.size()), 0);
    if (record.columns() + pad + static_cast<int>(field.size()) > free_limit) endrecord();
    record.pending += pad;
    record.place(field);
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Field texts

std::string intfield(std::int32_t value, int w) {
  std::array<char, 16> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  return rightjustify(std::string(buf.data(), res.ptr), w);
}

std::string realfield(double value, int w, int d) {
  if (!std::isfinite(value)) return stars(w);
  // 1234.56789 in F8.4 -> "1234.5679" has 9 characters -> "********"
  return rightjustify(fixedtext(value, d), w);
}

std::string freeint(std::int32_t value) {
  std::array<char, 16> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  return std::string(buf.data(), res.ptr);
}

std::string freereal(double value) {
  if (!std::isfinite(value)) return stars(24);  // a field of its own; writefree fills 24 or 25
  DigitString x = expand(value);
  const bool zero = value == 0;
  // The switch is judged on e before rounding: 9999999.999999998 stays in F form.
  if (!zero && x.e >= 1 && x.e <= 7) return fixedtext(value, 15);

  // 0.5 -> "5.000000000000000E-001"; 1e-6 (17 digits 99999999999999995) -> carry -> "1.0...E-006"
  roundhalfup(x, 16);
  std::string s;
  if (value < 0) s += '-';
  s += x.at(0);
  s += '.';
  for (int i = 1; i < 16; ++i) s += x.at(i);
  const int exponent = zero ? 0 : x.e - 1;
  s += 'E';
  s += exponent < 0 ? '-' : '+';
  const int magnitude = std::abs(exponent);
  s += static_cast<char>('0' + magnitude / 100);
  s += static_cast<char>('0' + magnitude / 10 % 10);
  s += static_cast<char>('0' + magnitude % 10);
  return s;
}

// ---------------------------------------------------------------------------------------------
// Records of one call

std::vector<std::string> fixedrecords(std::string_view layout, std::span<const Value> values) {
  const Layout& parsed = parsedlayout(layout);
  FixedWalk walk{values, 0, {}, {}};
  walk.walk(parsed, 0, parsed.size);
  // Reached the closing parenthesis, or a data field with no value left: either way the
  // current record ends (its owed blanks unwritten).
  assert((walk.next == values.size()) && "a layout given more values than it has data fields");
  walk.endrecord();
  return std::move(walk.records);
}

std::vector<std::string> freerecords(std::span<const Value> values) {
  FreeWalk walk;
  for (const Value& value : values) {
    if (value.kind == Value::Kind::text) {
      walk.text(value.t);
    } else {
      walk.numeric(value);
    }
  }
  walk.endrecord();
  return std::move(walk.records);
}

// ---------------------------------------------------------------------------------------------
// Writers

void writefixed(int unit, std::string_view layout, std::span<const Value> values) {
  for (const std::string& record : fixedrecords(layout, values)) putrecord(unit, record);
}

void writefree(int unit, std::span<const Value> values) {
  for (const std::string& record : freerecords(values)) putrecord(unit, record);
}

void writefixed(int unit, std::string_view layout, std::initializer_list<Value> values) {
  writefixed(unit, layout, std::span<const Value>(values.begin(), values.size()));
}

void writefree(int unit, std::initializer_list<Value> values) {
  writefree(unit, std::span<const Value>(values.begin(), values.size()));
}

}  // namespace textio
