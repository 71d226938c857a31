// The records of every output line: the layout grammar, its parser and cache, the walk of a
// layout, and free-form lines. Field texts come from fields.cpp; where a finished record goes
// (file buffer, console carriage control) is units.cpp's business.
#include "textio/fixed_output.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <deque>

#include "textio/units.h"

namespace textio {
namespace {

// ---------------------------------------------------------------------------------------------
// Records: placed characters and blanks that are owed

struct Record {
  // 64 bytes beyond the characters are always there, so that owed blanks of up to 64 go in as
  // one fixed-size store.
  static constexpr std::size_t slack = 64;
  std::vector<char> storage = std::vector<char>(256 + slack);
  std::size_t size = 0;
  int pending = 0;

  std::string_view text() const { return {storage.data(), size}; }
  int columns() const { return static_cast<int>(size) + pending; }
  void clear(int owed) {
    size = 0;  // keeps its storage
    pending = owed;
  }
  // The owed blanks, then room for n characters: where they go.
  char* open(std::size_t n) {
    const auto blanks = static_cast<std::size_t>(pending);
    if (size + blanks + n + slack > storage.size()) storage.resize(2 * (size + blanks + n + slack));
    char* at = storage.data() + size;
    if (blanks <= slack) {
      std::memset(at, ' ', slack);
    } else {
      std::memset(at, ' ', blanks);
    }
    pending = 0;
    size += blanks + n;
    return at + blanks;
  }
  // An empty text leaves the pending blanks owed: nothing is placed.
  void place(std::string_view chars) {
    if (chars.empty()) return;
    std::memcpy(open(chars.size()), chars.data(), chars.size());
  }
};

// Where the records of a call go: a unit, or a list (fixedrecords, freerecords).
struct UnitSink {
  int unit;
  void operator()(std::string_view record) const { putrecord(unit, record); }
};
struct ListSink {
  std::vector<std::string>* records;
  void operator()(std::string_view record) const { records->emplace_back(record); }
};

// One record's storage for every call: the program writes one line at a time.
Record& sharedrecord() {
  static Record record;
  return record;
}

// ---------------------------------------------------------------------------------------------
// Layouts

struct Item {
  enum class Kind : std::uint8_t { blanks, text, integer, real, character, slash, group };
  Kind kind = Kind::blanks;
  std::uint8_t d = 0;         // F
  std::uint16_t w = 0;        // I and F
  std::uint16_t count = 1;    // repeat count; for X the number of blanks
  std::uint16_t end = 0;      // group: index one past its last item
  std::uint16_t text_at = 0;  // quoted text: its characters in the layout's text
  std::uint16_t text_size = 0;
};

// Items and the characters of their quoted texts, no more than the layout has.
struct Layout {
  std::vector<Item> items;
  std::string texts;

  std::string_view text(const Item& item) const {
    return std::string_view(texts).substr(item.text_at, item.text_size);
  }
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
    number = std::min((number < 0 ? 0 : number * 10) + (s[pos] - '0'), 65535);
    pos = skipblanks(s, pos + 1);
  }
  return pos;
}

std::uint16_t small(int n) {
  assert(n >= 0 && n <= 65535 && "layout: a number beyond any layout of the system");
  return static_cast<std::uint16_t>(std::clamp(n, 0, 65535));
}

// 'Cohen''s' -> Cohen's; pos is at the opening delimiter.
std::size_t parsetext(std::string_view s, std::size_t pos, Layout& layout, Item& item) {
  const char delimiter = s[pos++];
  const std::size_t at = layout.texts.size();
  bool closed = false;
  while (pos < s.size() && !closed) {
    if (s[pos] != delimiter) {
      layout.texts += s[pos++];
    } else if (pos + 1 < s.size() && s[pos + 1] == delimiter) {
      layout.texts += delimiter;
      pos += 2;
    } else {
      closed = true;
      ++pos;
    }
  }
  assert(closed && "layout: quoted text without its closing delimiter");
  item.text_at = small(static_cast<int>(at));
  item.text_size = small(static_cast<int>(layout.texts.size() - at));
  return pos;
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
    Item item;
    item.count = small(count < 0 ? 1 : count);
    if (c == '(') {
      const std::size_t index = layout.items.size();
      item.kind = Item::Kind::group;
      layout.items.push_back(item);
      pos = parseitems(s, pos + 1, layout);
      layout.items[index].end = small(static_cast<int>(layout.items.size()));
      continue;
    }
    if (c == '\'' || c == '"') {
      item.kind = Item::Kind::text;
      pos = parsetext(s, pos, layout, item);
    } else if (c == '/') {
      item.kind = Item::Kind::slash;
      ++pos;
    } else if (c == 'X') {
      item.kind = Item::Kind::blanks;
      ++pos;
    } else if (c == 'A') {
      item.kind = Item::Kind::character;
      ++pos;
    } else if (c == 'I') {
      int w = 0;
      pos = parsenumber(s, pos + 1, w);
      assert(w > 0 && "layout: I without a width");
      item.kind = Item::Kind::integer;
      item.w = small(std::max(w, 0));
    } else if (c == 'F') {
      int w = 0;
      int d = 0;
      pos = parsenumber(s, pos + 1, w);
      pos = skipblanks(s, pos);
      assert(w > 0 && pos < s.size() && s[pos] == '.' && "layout: F needs w.d");
      if (pos < s.size() && s[pos] == '.') pos = parsenumber(s, pos + 1, d);
      assert(d <= 255 && "layout: more decimals than any layout of the system");
      item.kind = Item::Kind::real;
      item.w = small(std::max(w, 0));
      item.d = static_cast<std::uint8_t>(std::clamp(d, 0, 255));
    } else {
      assert(false && "layout: item not known");
      ++pos;
      continue;
    }
    layout.items.push_back(item);
  }
}

void parselayout(std::string_view s, Layout& layout) {
  const std::size_t pos = skipblanks(s, 0);
  assert(pos < s.size() && s[pos] == '(' && "layout must begin with '('");
  if (pos < s.size() && s[pos] == '(') parseitems(s, pos + 1, layout);
  layout.items.shrink_to_fit();
  layout.texts.shrink_to_fit();
}

struct CachedLayout {
  std::string key;
  Layout layout;
};

// Each layout string is parsed once and kept, keyed by the string's contents (the program is
// single-threaded, and a caller may reuse its storage for another layout). The system has about
// 30 layouts and writes runs of lines through the same one: the last one found is tried first.
// A deque: a new entry never moves the ones handed out before.
const Layout& parsedlayout(std::string_view s) {
  static std::deque<CachedLayout> cache;
  static std::size_t last = 0;
  if (last < cache.size() && cache[last].key == s) return cache[last].layout;
  for (std::size_t i = 0; i < cache.size(); ++i) {
    if (cache[i].key == s) {
      last = i;
      return cache[i].layout;
    }
  }
  CachedLayout entry{std::string(s), {}};
  parselayout(s, entry.layout);
  cache.push_back(std::move(entry));
  last = cache.size() - 1;
  return cache[last].layout;
}

// ---------------------------------------------------------------------------------------------
// Walking a layout

template <typename Sink>
struct FixedWalk {
  const Layout& layout;
  std::span<const Value> values;
  Sink sink;
  Record& record;
  std::size_t next = 0;

  void endrecord() {
    sink(record.text());  // owed blanks are dropped
    record.clear(0);
  }

  void field(const Item& item, const Value& value) {
    switch (item.kind) {
      case Item::Kind::integer:
        assert(value.kind == Value::Kind::integer && "I field given a value that is no integer");
        if (item.w == 0) return;
        if (value.kind == Value::Kind::integer) {
          putintfield(record.open(item.w), value.i, item.w);
        } else {
          std::memset(record.open(item.w), '*', item.w);
        }
        break;
      case Item::Kind::real:
        assert(value.kind == Value::Kind::real && "F field given a value that is no double");
        if (item.w == 0) return;
        putrealfield(record.open(item.w),
                     value.kind == Value::Kind::integer ? static_cast<double>(value.i) : value.r,
                     item.w, item.d);
        break;
      default:  // A: the whole stored length, trailing blanks included
        assert(value.kind == Value::Kind::text && "A field given a value that is no text");
        record.place(value.t);
        break;
    }
  }

  // Items [begin, end); false when a data field found the value list exhausted.
  bool walk(std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const Item& item = layout.items[i];
      switch (item.kind) {
        case Item::Kind::blanks:
          record.pending += item.count;
          break;
        case Item::Kind::text:
          for (int r = 0; r < item.count; ++r) record.place(layout.text(item));
          break;
        case Item::Kind::slash:
          for (int r = 0; r < item.count; ++r) endrecord();
          break;
        case Item::Kind::group:
          for (int r = 0; r < item.count; ++r) {
            if (!walk(i + 1, item.end)) return false;
          }
          i = static_cast<std::size_t>(item.end) - 1;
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

template <typename Sink>
void fixedwalk(std::string_view layout, std::span<const Value> values, Sink sink) {
  const Layout& parsed = parsedlayout(layout);
  Record& record = sharedrecord();
  record.clear(0);
  FixedWalk<Sink> walk{parsed, values, sink, record};
  walk.walk(0, parsed.items.size());
  // Reached the closing parenthesis, or a data field with no value left: either way the
  // current record ends (its owed blanks unwritten).
  assert((walk.next == values.size()) && "a layout given more values than it has data fields");
  walk.endrecord();
}

// ---------------------------------------------------------------------------------------------
// Free-form lines

constexpr int free_limit = 1 + 78;  // the leading blank and 78 columns of values

template <typename Sink>
struct FreeWalk {
  Sink sink;
  Record& record;
  bool numeric_seen = false;

  void endrecord() {
    // The leading blank is written even when nothing follows it: an empty line is " ".
    sink(record.size == 0 ? std::string_view(" ") : record.text());
    record.clear(1);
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
    char field[max_free_field + 1];
    const char* end = nullptr;
    if (value.kind == Value::Kind::integer) {
      end = putfreeint(field, value.i);
    } else if (!std::isfinite(value.r)) {
      // No digits to show: 7 then NaN -> "          7" and 25 asterisks, the separating column too
      end = field + width;
      std::memset(field, '*', static_cast<std::size_t>(width));
    } else {
      end = putfreereal(field, value.r);
    }
    const int size = static_cast<int>(end - field);
    const int pad = std::max(width - size, 0);
    if (record.columns() + pad + size > free_limit) endrecord();
    record.pending += pad;
    record.place(std::string_view(field, static_cast<std::size_t>(size)));
  }
};

template <typename Sink>
void freewalk(std::span<const Value> values, Sink sink) {
  Record& record = sharedrecord();
  record.clear(1);  // the leading blank is owed from the start
  FreeWalk<Sink> walk{sink, record};
  for (const Value& value : values) {
    if (value.kind == Value::Kind::text) {
      walk.text(value.t);
    } else {
      walk.numeric(value);
    }
  }
  walk.endrecord();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records of one call

std::vector<std::string> fixedrecords(std::string_view layout, std::span<const Value> values) {
  std::vector<std::string> records;
  fixedwalk(layout, values, ListSink{&records});
  return records;
}

std::vector<std::string> freerecords(std::span<const Value> values) {
  std::vector<std::string> records;
  freewalk(values, ListSink{&records});
  return records;
}

// ---------------------------------------------------------------------------------------------
// Writers

void writefixed(int unit, std::string_view layout, std::span<const Value> values) {
  fixedwalk(layout, values, UnitSink{unit});
}

void writefree(int unit, std::span<const Value> values) { freewalk(values, UnitSink{unit}); }

void writefixed(int unit, std::string_view layout, std::initializer_list<Value> values) {
  writefixed(unit, layout, std::span<const Value>(values.begin(), values.size()));
}

void writefree(int unit, std::initializer_list<Value> values) {
  writefree(unit, std::span<const Value>(values.begin(), values.size()));
}

}  // namespace textio
