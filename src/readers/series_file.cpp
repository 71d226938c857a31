// The series file: one walk over the bytes into records of fields, then the header and the rows.
#include "readers/series_file.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "textio/charconv.h"

namespace readers {

namespace {

// Blanks and tabs only; CR and LF stay. The result is a view into the caller's bytes, so it must
// not outlive them.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A byte below a blank other than tab, CR and LF, or DEL: binary, or text no message should echo.
bool controlcharacter(char c) {
  // Taken as unsigned so that the bytes of UTF-8 letters, 0x80 and up, do not count as negative
  // and fall under the 0x20 test.
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t' && c != '\r' && c != '\n') || u == 0x7f;
}

std::string hexbyte(char c) {
  const char* digits = "0123456789abcdef";
  const auto u = static_cast<unsigned char>(c);
  return std::string("0x") + digits[u >> 4] + digits[u & 15];
}

// One record as readrecord leaves it. The fields are filled even when there is a fault, so that a
// faulty row can still be matched by its file name.
struct Record {
  int line = 0;  // where it starts
  std::vector<std::string> fields;
  bool blank = true;  // one empty unquoted field: a blank line
  std::optional<std::string> fault;
};

// record := field ( ',' field )* ( CR? LF | end )
// field  := '"' ( any but '"' | '""' )* '"' | ( any but ',' CR LF '"' )*
// A control character anywhere (tab, CR and LF aside) is the record's fault.
// Returns the position after the record; `line` counts the line ends passed.
std::size_t readrecord(std::string_view s, std::size_t at, int& line, Record& r) {
  r.line = line;
  std::string field;
  bool quoted = false;
  while (true) {
    if (at < s.size() && s[at] == '"' && field.empty() && !quoted) {
      quoted = true;
      r.blank = false;
      ++at;
      while (true) {
        if (at >= s.size()) {
          // Replaces an earlier fault of the record. The open quote has swallowed the rest of the
          // bytes, so the position returned is the end and the caller's loop stops there.
          r.fault = "a quoted field is not closed";
          r.fields.push_back(field);
          return at;
        }
        if (s[at] == '"') {
          // A doubled quote stands for one: "a""b" gives a"b. This has to be tested before the
          // closing quote is accepted.
          if (at + 1 < s.size() && s[at + 1] == '"') {
            field += '"';
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        // A line end inside quotes belongs to the field but is still counted, so later records
        // report their true lines while r.line keeps the starting one.
        if (s[at] == '\n') ++line;
        // Reading goes on after a fault, so that the position returned is the start of the next
        // record and one bad row does not spoil those after it.
        if (controlcharacter(s[at]) && !r.fault)
          r.fault = "a control character (byte " + hexbyte(s[at]) + "): not a text file";
        field += s[at++];
      }
      continue;
    }
    // The end of the bytes acts as a line feed, which closes a last record that has no line end. A
    // CR ends the record only before LF or as the very last byte; elsewhere it is kept as part of
    // the field.
    const bool end = at >= s.size();
    const char c = end ? '\n' : s[at];
    if (c == ',' || c == '\n' || (c == '\r' && at + 1 < s.size() && s[at + 1] == '\n') ||
        (c == '\r' && at + 1 == s.size())) {
      r.fields.push_back(field);
      field.clear();
      quoted = false;
      // A comma promises another field, so "a," gives two, the second empty, even at the end of
      // the bytes.
      if (c == ',') {
        r.blank = false;
        ++at;
        continue;
      }
      if (!end) {
        at += c == '\r' ? 2 : 1;
        // A CR as the last byte has no LF to step over, and the step of 2 would go past the end.
        if (at > s.size()) at = s.size();
        ++line;
      }
      if (r.blank && !trimmed(r.fields[0]).empty()) r.blank = false;
      return at;
    }
    if (controlcharacter(c) && !r.fault) {
      r.fault = "a control character (byte " + hexbyte(c) + "): not a text file";
    } else if (quoted) {
      // "a"b: RFC 4180 allows nothing between the closing quote and the separator.
      if (!r.fault) r.fault = "text follows a closing quote";
    } else if (c == '"' && !r.fault) {
      r.fault = "a quote inside an unquoted field";
    }
    field += c;
    ++at;
  }
}

// Digits after the point as written: "1.25" 2, "1250" 0, "1.25e-3" 5, "125e1" 0.
int writtendecimals(std::string_view s) {
  const std::size_t e = s.find_first_of("eE");
  const std::string_view mantissa = s.substr(0, e);
  const std::size_t point = mantissa.find('.');
  int d = point == std::string_view::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
  if (e != std::string_view::npos) {
    int exponent = 0;
    std::string_view x = s.substr(e + 1);
    // std::from_chars takes no leading plus; left in place, it would make "1e+2" count as exponent
    // 0.
    if (!x.empty() && x.front() == '+') x.remove_prefix(1);
    std::from_chars(x.data(), x.data() + x.size(), exponent);
    // A negative exponent adds decimals: "1.25e-3" has 2 in its mantissa, and 2 + 3 = 5.
    d -= exponent;
  }
  return d < 0 ? 0 : d;
}

// A finite decimal number, the whole field; a leading '+' as spreadsheets may write it.
std::optional<double> number(std::string_view s) {
  s = trimmed(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return {};
  double v = 0;
  const auto [end, ec] =
      textio::fromchars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // The number must use up the whole field, so "12K" is refused, and so are infinities and NaN.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return {};
  return v;
}

std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string finalcomponent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string where(const std::string& name, const SeriesError& e) {
  return name + ":" + std::to_string(e.line) + ": " + e.message;
}

// Errors have two levels. A bad header, or no rows at all, sets the table's error; a bad row
// carries its own error and stays in the table, so the other rows remain usable.
SeriesTable readseries(std::string_view bytes, const std::string& name) {
  SeriesTable t;
  t.name = name;
  std::size_t at = 0;
  // A UTF-8 byte order mark is skipped, else the first field would not compare equal to "file".
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
  int line = 1;
  bool header = false;
  while (at < bytes.size()) {
    Record r;
    at = readrecord(bytes, at, line, r);
    if (r.blank && !r.fault) continue;
    if (!header) {
      header = true;
      if (r.fault) {
        t.error = SeriesError{r.line, "the header: " + *r.fault};
        return t;
      }
      if (r.fields.size() < 2 || trimmed(r.fields[0]) != "file") {
        t.error = SeriesError{r.line, "the header must be file,NAME[,NAME...]"};
        return t;
      }
      for (std::size_t i = 1; i < r.fields.size(); ++i) {
        const std::string n(trimmed(r.fields[i]));
        if (n.empty()) {
          t.error =
              SeriesError{r.line, "column " + std::to_string(i + 1) + " of the header has no name"};
          return t;
        }
        for (const std::string& before : t.names)
          if (before == n) {
            t.error = SeriesError{r.line, "the header names " + n + " twice"};
            return t;
          }
        t.names.push_back(n);
      }
      continue;
    }
    SeriesRow row;
    row.line = r.line;
    // Taken untrimmed, unlike the header's names: blanks around a file name count when matchseries
    // compares it.
    row.file = r.fields[0];
    if (r.fault) {
      row.error = SeriesError{r.line, *r.fault};
    } else if (row.file.empty()) {
      row.error = SeriesError{r.line, "no file named"};
    } else if (r.fields.size() != t.names.size() + 1) {
      row.error = SeriesError{r.line, count(r.fields.size() - 1, "value", "values") +
                                          " where the header names " +
                                          count(t.names.size(), "column", "columns")};
    } else {
      // Only the later row gets the error; the first one of that name stays valid.
      for (const SeriesRow& before : t.rows)
        if (before.file == row.file) {
          row.error = SeriesError{r.line, row.file + " is named again (first on line " +
                                              std::to_string(before.line) + ")"};
          break;
        }
    }
    // The index i + 1 stays in range because a wrong field count has already set row.error, which
    // keeps the loop from starting. An empty field is not a number and ends the loop with an
    // error.
    for (std::size_t i = 0; !row.error && i < t.names.size(); ++i) {
      const std::string& text = r.fields[i + 1];
      if (const std::optional<double> v = number(text)) {
        row.values.push_back(*v);
        row.decimals.push_back(writtendecimals(trimmed(text)));
      } else {
        row.error = SeriesError{r.line, t.names[i] + " is \"" + text + "\", not a number"};
      }
    }
    if (row.error) {
      // A row with an error holds no partial values.
      row.values.clear();
      row.decimals.clear();
    }
    t.rows.push_back(std::move(row));
  }
  if (!header) {
    t.error = SeriesError{1, "the file is empty: no header file,NAME[,NAME...]"};
  } else if (t.rows.empty()) {
    t.error = SeriesError{line, "no row after the header"};
  }
  return t;
}

// Gives one entry per file, in the order of files, with either the index of its row or an error,
// then a message for each row no file took.
SeriesMatch matchseries(const SeriesTable& table, const std::vector<std::string>& files) {
  SeriesMatch m;
  std::vector<bool> used(table.rows.size(), false);
  for (const std::string& file : files) {
    SeriesMatch::Entry e;
    if (table.error) {
      e.error = where(table.name, *table.error);
      m.data_sets.push_back(e);
      continue;
    }
    std::optional<std::size_t> found;
    // The full path is tried over all rows before the last component, so for runs/a.dat a row
    // "runs/a.dat" wins over an earlier row "a.dat".
    for (std::size_t i = 0; i < table.rows.size() && !found; ++i)
      if (table.rows[i].file == file) found = i;
    const std::string last = finalcomponent(file);
    for (std::size_t i = 0; i < table.rows.size() && !found; ++i) {
      const std::string& named = table.rows[i].file;
      // A row that names a directory matches by its full path alone: "x/a.dat" never serves
      // y/a.dat. A bare "a.dat" can serve both.
      if (named.find('/') == std::string::npos && named == last) found = i;
    }
    if (!found) {
      e.error = table.name + ": no row names " + file;
    } else {
      // Marked even when the row has an error, since the entry reports it and the loop over unused
      // rows would say it again.
      used[*found] = true;
      const SeriesRow& row = table.rows[*found];
      if (row.error) {
        e.error = where(table.name, *row.error);
      } else {
        e.row = found;
      }
    }
    m.data_sets.push_back(e);
  }
  if (table.error) {
    m.unmatched.push_back(where(table.name, *table.error));
    return m;
  }
  // A row that repeats a file name is never found above, because both searches stop at the first,
  // so its error comes out here.
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    if (used[i]) continue;
    const SeriesRow& row = table.rows[i];
    m.unmatched.push_back(
        row.error ? where(table.name, *row.error)
                  : where(table.name, {row.line, row.file + " is no data set of this run"}));
  }
  return m;
}

SeriesQuantity seriesquantity(std::string_view name) {
  // The value in K or kPa is value * scale + offset. The shift is the power of ten in scale and
  // offset_decimals the digits after the point in offset; a new entry must keep them in step.
  struct Known {
    std::string_view name;
    AmbientItem item;
    const char* quantity;
    const char* unit;
    double scale, offset;
    int shift, offset_decimals;
  };
  // 0 C = 273.15 K exactly; 1 bar = 100 kPa exactly.
  static const Known known[] = {
      {"temperature_K", AmbientItem::temperature, "temperature", "K", 1, 0, 0, 0},
      {"temperature_C", AmbientItem::temperature, "temperature", "\u00b0C", 1, 273.15, 0, 2},
      {"pressure_kPa", AmbientItem::pressure, "pressure", "kPa", 1, 0, 0, 0},
      {"pressure_MPa", AmbientItem::pressure, "pressure", "MPa", 1e3, 0, 3, 0},
      {"pressure_GPa", AmbientItem::pressure, "pressure", "GPa", 1e6, 0, 6, 0},
      {"pressure_bar", AmbientItem::pressure, "pressure", "bar", 1e2, 0, 2, 0},
  };
  for (const Known& k : known)
    if (k.name == name)
      return {k.item, k.quantity, k.unit, k.scale, k.offset, k.shift, k.offset_decimals};
  SeriesQuantity q;
  q.quantity = std::string(name);
  return q;
}

double ambientvalue(const SeriesQuantity& q, double value, int decimals) {
  const double raw = value * q.scale + q.offset;
  // Scaling by a power of ten moves the point: 1.01325 bar has 5 decimals, 5 - 2 = 3, giving
  // 101.325 kPa. The offset may need more: 25 C has none but keeps 2, giving 298.15 K.
  int keep = decimals - q.shift;
  if (keep < q.offset_decimals) keep = q.offset_decimals;
  if (keep < 0) keep = 0;
  // Rounded through the decimal text: the value the user wrote, converted, as a decimal.
  char buffer[400];
  const auto r =
      textio::tochars(buffer, buffer + sizeof buffer, raw, std::chars_format::fixed, keep);
  // A double can have 309 digits before the point, so very many decimals may not fit the buffer;
  // the unrounded value is returned then.
  if (r.ec != std::errc()) return raw;
  double back = raw;
  textio::fromchars(buffer, r.ptr, back);
  return back;
}

// "pressure_bar" becomes "pressure (bar)"; a name seriesquantity does not list has no unit and is
// shown as written.
std::string serieslabel(std::string_view name) {
  const SeriesQuantity q = seriesquantity(name);
  if (q.unit.empty()) return std::string(name);
  return q.quantity + " (" + q.unit + ")";
}

}  // namespace readers
