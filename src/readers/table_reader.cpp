// One pass over the lines: the header fixes the separator and the columns, each row is split the
// same way and converted by textio's free-form conversions; the order of the positions against
// the indices is judged once all rows are in.
#include "readers/table_reader.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "readers/text_lines.h"
#include "textio/free_input.h"

namespace readers {
namespace {

// The values are subscripts of index_, which has one slot for each of the seven; a column added
// here needs a longer array and a name in columnname.
enum class Column { ignored, h, k, l, two_theta, d, sigma };

const char* columnname(Column c) {
  switch (c) {
    case Column::h:
      return "h";
    case Column::k:
      return "k";
    case Column::l:
      return "l";
    case Column::two_theta:
      return "two_theta";
    case Column::d:
      return "d";
    case Column::sigma:
      return "sigma";
    case Column::ignored:
      break;
  }
  return "";
}

// tolower takes the value of an unsigned char, so each char is cast first: a byte of a UTF-8 name
// may be negative as a plain char.
std::string lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "d (A)" -> "d", "2theta[deg]" -> "2theta"
std::string_view withoutunit(std::string_view name) {
  const std::size_t open = name.find_first_of("([");
  // A name that starts with its bracket, such as "(A)", is kept whole, since cutting it would
  // leave nothing. For "d (A)" the bracket is at 2, and "d " is trimmed to "d".
  if (open != std::string_view::npos && open > 0 && (name.back() == ')' || name.back() == ']')) {
    return trim(name.substr(0, open));
  }
  return name;
}

Column columnof(std::string_view field) {
  const std::string n = lowercase(withoutunit(field));
  if (n == "h") return Column::h;
  if (n == "k") return Column::k;
  if (n == "l") return Column::l;
  if (n == "two_theta" || n == "2theta" || n == "tth" || n == "2th" || n == "2-theta" ||
      n == "twotheta") {
    return Column::two_theta;
  }
  if (n == "d" || n == "d_obs" || n == "d_spacing") return Column::d;
  if (n == "sigma") return Column::sigma;
  return Column::ignored;
}

char separatorof(std::string_view header) {
  // The order of this list decides, not the place in the header: "h;k;l;d,x" is split at the comma
  // although a semicolon comes first.
  for (char c : {'\t', ',', ';'}) {
    if (header.find(c) != std::string_view::npos) return c;
  }
  return ' ';
}

// Fields of one line: split at the separator (at runs of blanks for ' '); a field in double
// quotes may hold the separator, "" inside it is one quote.
std::vector<std::string> splitfields(std::string_view line, char separator) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  const std::size_t n = line.size();
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  for (;;) {
    if (separator == ' ') {
      while (i < n && blank(line[i])) ++i;
      // Blanks at the end of the line add no field here; with any other separator an empty place
      // between two separators is a field of its own.
      if (i == n) break;
    }
    std::string field;
    while (i < n && line[i] == ' ' && separator != ' ') ++i;
    // A quote opens a quoted field only as its first character; further on it is ordinary text. A
    // quoted field that is never closed runs to the end of the line.
    if (i < n && line[i] == '"') {
      ++i;
      while (i < n) {
        if (line[i] == '"') {
          if (i + 1 < n && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += line[i++];
      }
      // Text between the closing quote and the separator is kept, so "ab"c reads as abc.
      while (i < n && !(separator == ' ' ? blank(line[i]) : line[i] == separator))
        field += line[i++];
    } else {
      while (i < n && !(separator == ' ' ? blank(line[i]) : line[i] == separator))
        field += line[i++];
    }
    fields.push_back(std::string(trim(field)));
    if (i == n) break;
    ++i;  // the separator
    if (separator != ' ' && i == n) {
      fields.emplace_back();  // "a,b," ends with an empty field
      break;
    }
  }
  return fields;
}

bool alldigits(std::string_view s) {
  // Empty text does not count as digits, so "27," and ",5" are not taken for numbers with a
  // decimal comma.
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "27,3473" or "-0,5": digits, one comma, digits.
bool decimalcomma(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  const std::size_t comma = s.find(',');
  return comma != std::string_view::npos && alldigits(s.substr(0, comma)) &&
         alldigits(s.substr(comma + 1));
}

bool isnumber(std::string_view s) {
  double v = 0;
  return !s.empty() && textio::convreal(s, v) == textio::Condition::none;
}

std::string plural(std::size_t n, const char* one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

// Good for one read(): header() fills separator_, columns_ and index_, row() relies on them and
// appends to list_, and a successful read() moves list_ out. The bytes and the name are views, so
// the caller's text must outlive the reader.
class TableReader {
 public:
  TableReader(std::string_view bytes, std::string_view name) : bytes_(bytes), name_(name) {}
  ReadResult read();

 private:
  // header, row and orderofunits return nothing on success, else the message alone; read() adds
  // the file's name and the line through fail().
  std::optional<std::string> header(std::string_view text);
  std::optional<std::string> row(std::string_view text, int number);
  std::optional<std::string> orderofunits();
  // The result holds the error and no data set: rows already collected in list_ are not handed
  // out.
  ReadResult fail(int line, std::string what) {
    ReadResult r;
    r.errors.push_back({std::string(name_), line, std::move(what)});
    return r;
  }

  std::string_view bytes_;
  std::string_view name_;
  char separator_ = ' ';
  // One entry per header field, in the header's order, so that field i of a row belongs to
  // columns_[i].
  std::vector<Column> columns_;
  int index_[7] = {-1, -1, -1, -1, -1, -1, -1};  // by Column, the field that holds it
  LineList list_;
};

std::optional<std::string> TableReader::header(std::string_view text) {
  separator_ = separatorof(text);
  std::vector<std::string> fields = splitfields(text, separator_);
  if (separator_ == ' ') {
    // "2theta (deg)" between blanks: the unit is a word of its own, and belongs to the name.
    std::vector<std::string> names;
    for (std::string& f : fields) {
      // Without this, "h k l 2theta (deg)" would give five columns, and each row of four values
      // would be refused. A bracketed word that opens the line has no name before it and stays a
      // field.
      const bool unit = f.size() >= 2 && ((f.front() == '(' && f.back() == ')') ||
                                          (f.front() == '[' && f.back() == ']'));
      if (unit && !names.empty()) {
        names.back() += " " + f;
      } else {
        names.push_back(std::move(f));
      }
    }
    fields = std::move(names);
  }
  // Judged before the names are looked up, so that a table without a header is told so, and not
  // that its first row lacks the columns h, k and l.
  for (const std::string& f : fields) {
    if (isnumber(f)) {
      return "no header: the first line must name the columns (h, k, l and two_theta or d), not "
             "hold numbers";
    }
  }
  std::vector<std::string> names(7);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Column c = columnof(fields[i]);
    columns_.push_back(c);
    if (c == Column::ignored) {
      // A column without a name is listed by its place, counted from 1: the third becomes "(column
      // 3)".
      list_.ignored_columns.push_back(fields[i].empty() ? "(column " + std::to_string(i + 1) + ")"
                                                        : fields[i]);
      continue;
    }
    int& at = index_[static_cast<int>(c)];
    if (at >= 0) {
      return "two columns for " + std::string(columnname(c)) + " ('" +
             fields[static_cast<std::size_t>(at)] + "' and '" + fields[i] + "')";
    }
    at = static_cast<int>(i);
  }
  // All the missing columns go into one message: a header with only h and k gives "l, two_theta or
  // d".
  std::string missing;
  for (Column c : {Column::h, Column::k, Column::l}) {
    if (index_[static_cast<int>(c)] < 0)
      missing += missing.empty() ? columnname(c) : std::string(", ") + columnname(c);
  }
  if (index_[static_cast<int>(Column::two_theta)] < 0 && index_[static_cast<int>(Column::d)] < 0) {
    missing += missing.empty() ? "two_theta or d" : ", two_theta or d";
  }
  if (!missing.empty()) {
    std::string found;
    for (const std::string& f : fields) found += (found.empty() ? "'" : ", '") + f + "'";
    return "the header has no column " + missing + " (it names " + found + ")";
  }
  if (index_[static_cast<int>(Column::two_theta)] >= 0 &&
      index_[static_cast<int>(Column::d)] >= 0) {
    // Both: the measured angle is read, the d computed from it is not.
    const int d = index_[static_cast<int>(Column::d)];
    // Both records of d must change. Left in columns_, its value would be written to the same
    // line.position as the angle; left in index_, the list would be marked as positions in d.
    columns_[static_cast<std::size_t>(d)] = Column::ignored;
    list_.ignored_columns.push_back(fields[static_cast<std::size_t>(d)]);
    index_[static_cast<int>(Column::d)] = -1;
    list_.notes.push_back("two_theta and d both given: two_theta read, d left unread");
  }
  // Exactly one of the two position columns is set by now: a header with neither has been refused,
  // and one with both has lost its d.
  list_.positions = index_[static_cast<int>(Column::d)] >= 0 ? Position::d : Position::two_theta;
  return std::nullopt;
}

std::optional<std::string> TableReader::row(std::string_view text, int number) {
  std::vector<std::string> fields = splitfields(text, separator_);
  // Empty fields past the last column: a spreadsheet's trailing separators.
  while (fields.size() > columns_.size() && fields.back().empty()) fields.pop_back();
  // Past this check each field has its column, which the loop below needs to use one subscript for
  // both.
  if (fields.size() != columns_.size()) {
    std::string what = plural(fields.size(), "value") + " for " + plural(columns_.size(), "column");
    if (fields.size() > columns_.size() && separator_ == ',') {
      // Indices are whole: the first comma in a number is at or past the first real column.
      std::size_t first_real = fields.size();
      for (Column c : {Column::two_theta, Column::d, Column::sigma}) {
        const int at = index_[static_cast<int>(c)];
        if (at >= 0) first_real = std::min(first_real, static_cast<std::size_t>(at));
      }
      // Looks for two neighbouring fields that may be one number cut at its comma. With the header
      // h,k,l,two_theta the row 1,0,0,27,3473 has five fields; first_real is 3, and fields 3 and 4
      // give the hint '27,3473'.
      for (std::size_t i = first_real; i + 1 < fields.size(); ++i) {
        if (alldigits(fields[i].starts_with('-') ? fields[i].substr(1) : fields[i]) &&
            alldigits(fields[i + 1])) {
          return what + ": a decimal comma in '" + fields[i] + "," + fields[i + 1] +
                 "'? write a point";
        }
      }
    }
    return what + (fields.size() < columns_.size() ? ": a missing value or shifted columns?"
                                                   : ": shifted columns?");
  }
  IndexedLine line;
  line.source_line = number;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Column c = columns_[i];
    // A column left unread is not converted, so it may hold words or nothing.
    if (c == Column::ignored) continue;
    const std::string& f = fields[i];
    const char* col = columnname(c);
    if (f.empty()) {
      // Only sigma may be left empty; line.sigma then keeps the value it was created with.
      if (c == Column::sigma) continue;
      return std::string("no value for ") + col;
    }
    // Comes before the conversions, so that 27,3 gets the message about its comma whatever they
    // would make of it. A comma can still be inside a field when it was quoted or when the
    // separator is another character.
    if (decimalcomma(f)) return "a decimal comma in '" + f + "' (" + col + "): write a point";
    if (c == Column::h || c == Column::k || c == Column::l) {
      std::int32_t v = 0;
      const textio::Condition got = textio::convint(f, v);
      if (got == textio::Condition::integer_overflow)
        return "'" + f + "' is too large for an index (" + col + ")";
      if (got != textio::Condition::none) {
        // A number that is no integer, such as 27.35 under h, suggests that the columns have
        // shifted; a word gets the plain message below.
        if (isnumber(f))
          return std::string(col) + " = " + f + " is not an integer: shifted columns?";
        return "'" + f + "' is not an integer (" + col + ")";
      }
      (c == Column::h ? line.h : c == Column::k ? line.k : line.l) = v;
      continue;
    }
    double v = 0;
    const textio::Condition got = textio::convreal(f, v);
    if (got == textio::Condition::out_of_range)
      return "'" + f + "' is beyond the range of a number (" + col + ")";
    if (got != textio::Condition::none) return "'" + f + "' is not a number (" + col + ")";
    if (c == Column::sigma) {
      if (v < 0) return "sigma = " + f + " is below 0";
      line.sigma = v;
    } else if (c == Column::two_theta) {
      // Both ends are refused. Written as a negation, the test also turns away a NaN, for which
      // every comparison is false.
      if (!(v > 0 && v < 180)) return "two_theta = " + f + " is not inside 0 to 180 degrees";
      line.position = v;
    } else {
      if (!(v > 0)) return "d = " + f + " is not above 0";
      line.position = v;
    }
  }
  // Reached only when every field has passed, so a line in the list has its three indices and a
  // position.
  list_.lines.push_back(line);
  return std::nullopt;
}

// Kendall's count over the pairs of lines: two-theta rises with h^2 + k^2 + l^2 and d falls,
// for every cell that is not far from equal edges and for most pairs of any other. A list whose
// pairs go mostly the other way holds the other unit.
std::optional<std::string> TableReader::orderofunits() {
  const std::vector<IndexedLine>& lines = list_.lines;
  // Three lines make only three pairs, too few to judge by; four make six.
  if (lines.size() < 4) return std::nullopt;
  long long rising = 0, falling = 0;
  auto s = [](const IndexedLine& x) {
    return std::int64_t{x.h} * x.h + std::int64_t{x.k} * x.k + std::int64_t{x.l} * x.l;
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      const std::int64_t ds = s(lines[j]) - s(lines[i]);
      const double dp = lines[j].position - lines[i].position;
      // Pairs with equal sums or equal positions show no direction and count for neither side.
      if (ds == 0 || dp == 0) continue;
      ((ds > 0) == (dp > 0) ? rising : falling) += 1;
    }
  }
  const long long pairs = rising + falling;
  if (pairs == 0) return std::nullopt;
  // Runs from -1 (all pairs fall) to 1 (all rise); beyond 0.5 either way, more than three quarters
  // of the pairs agree. With sums 1, 2, 3, 4 and positions 3.0, 2.1, 1.7, 1.5 all six fall: tau is
  // -1, and a two_theta column is refused.
  const double tau = static_cast<double>(rising - falling) / static_cast<double>(pairs);
  if (list_.positions == Position::two_theta && tau < -0.5) {
    return "the two_theta values fall as the indices rise: are they d in angstrom (a column d)?";
  }
  if (list_.positions == Position::d && tau > 0.5) {
    return "the d values rise as the indices rise: are they two-theta in degrees (a column "
           "two_theta)?";
  }
  return std::nullopt;
}

ReadResult TableReader::read() {
  list_.name = std::string(name_);
  // Tested before the split, because plain letters in UTF-16 carry zero bytes and would be
  // reported as control characters.
  if (bytes_.starts_with("\xFF\xFE") || bytes_.starts_with("\xFE\xFF")) {
    return fail(1, "UTF-16 text: save it as UTF-8");
  }
  const TextLines text = textlines(bytes_);
  // Settled before any field is read, since the later messages quote fields as they stand. One
  // such byte refuses the whole file, even inside a comment.
  if (text.binary_line > 0) {
    return fail(text.binary_line,
                "a control character (byte " + text.binary_byte + "): not a text table");
  }
  int header_line = 0;
  bool title_taken = false;
  for (std::size_t i = 0; i < text.lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    std::string_view whole = text.lines[i];
    std::string_view content = trim(withoutcomment(whole));
    if (content.empty()) {
      const std::string_view comment = trim(whole);
      if (header_line == 0 && !title_taken && !comment.empty()) {
        // The line is not blank but nothing is left before its comment, so it starts with '#',
        // which substr drops. A bare "#" also counts as the title, an empty one.
        list_.title = std::string(trim(comment.substr(1)));
        title_taken = true;
      }
      continue;
    }
    if (header_line == 0) {
      header_line = number;
      if (std::optional<std::string> why = header(content)) return fail(number, std::move(*why));
      continue;
    }
    // The first bad row ends the reading; later rows are not looked at.
    if (std::optional<std::string> why = row(content, number)) return fail(number, std::move(*why));
  }
  if (header_line == 0) return fail(0, "empty: no header and no lines");
  if (list_.lines.empty()) return fail(header_line, "a header and no lines after it");
  // The error names the header's line, as the doubt is about the column and not about one row.
  if (std::optional<std::string> why = orderofunits()) return fail(header_line, std::move(*why));
  ReadResult result;
  result.sets.push_back(std::move(list_));
  return result;
}

}  // namespace

ReadResult readtable(std::string_view bytes, std::string_view name) {
  return TableReader(bytes, name).read();
}

}  // namespace readers
