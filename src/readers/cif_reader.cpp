// gemmi parses the file into blocks, pairs and loops (cif_document); this file picks the items of
// a line list from them. gemmi keeps the line of a loop but not of its values, so the line of
// each row is found by a second, lighter walk over the loop's tokens.
#include "readers/cif_reader.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "readers/cif_document.h"
#include "textio/free_input.h"

namespace readers {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A value as a message quotes it, on one line: a text field without its marks, up to its first
// line end or control character and at most 40 bytes, "..." where it was cut.
std::string shown(const std::string& raw) {
  // Only a text field is unwrapped; a quoted string keeps its quotes. A value of two lines shows
  // its first line and "...", while one of exactly 40 printable bytes is shown whole.
  const std::string text = !raw.empty() && raw.front() == ';' ? cifstring(raw) : raw;
  std::size_t end = 0;
  while (end < text.size() && end < 40 && static_cast<unsigned char>(text[end]) >= 0x20 &&
         text[end] != 0x7f)
    ++end;
  return end == text.size() ? text : text.substr(0, end) + "...";
}

// The line of each value of the loop that starts on line loop_line: tokens as CIF 1.1 has
// them (bare words, quoted strings that end at a quote before a blank, text fields between
// lines starting with ';', comments), past "loop_" and the tags.
std::vector<int> valuelines(std::string_view bytes, int loop_line, std::size_t tags,
                            std::size_t values) {
  std::vector<int> lines;
  lines.reserve(values);
  std::size_t i = 0;
  int line = 1;
  // Stops at the first byte of line loop_line. Only '\n' is counted, so a line ended by "\r\n"
  // counts once.
  for (; i < bytes.size() && line < loop_line; ++i) {
    if (bytes[i] == '\n') ++line;
  }
  // Items may stand before loop_ on its line: start at the keyword (any case), a word of its own.
  for (std::size_t j = i; j + 5 <= bytes.size() && bytes[j] != '\n'; ++j) {
    const bool word_start = j == i || blank(bytes[j - 1]);
    const bool word_end = j + 5 == bytes.size() || blank(bytes[j + 5]);
    if (word_start && word_end && sametag(bytes.substr(j, 5), "loop_")) {
      i = j;
      break;
    }
  }
  // Tokens are numbered from 0: loop_ is 0 and the tags are 1 to tags, so values begin at tags +
  // 1. In a loop of 4 tags the first line stored is that of token 5.
  std::size_t token = 0;
  const std::size_t n = bytes.size();
  while (i < n && lines.size() < values) {
    const char c = bytes[i];
    if (c == '\n') {
      ++line;
      ++i;
      continue;
    }
    if (blank(c)) {
      ++i;
      continue;
    }
    // A '#' opens a comment only here, between tokens; inside a bare word or a quoted string the
    // branches below consume it as part of the token.
    if (c == '#') {
      while (i < n && bytes[i] != '\n') ++i;
      continue;
    }
    // Taken before the token is walked, because a text field moves line on: such a value is
    // reported where its opening ';' stands.
    const int at = line;
    // A ';' opens a text field only as the first character of a line; anywhere else it begins a
    // bare word.
    if (c == ';' && (i == 0 || bytes[i - 1] == '\n' || bytes[i - 1] == '\r')) {
      ++i;
      for (;;) {
        while (i < n && bytes[i] != '\n') ++i;
        if (i == n) break;
        ++line;
        ++i;
        if (i < n && bytes[i] == ';') {
          ++i;
          break;
        }
      }
    } else if (c == '\'' || c == '"') {
      ++i;
      // A quote closes the string only before a blank or the end of the bytes, so 'a'b' is one
      // token. A line end stops the walk too, and the newline is left for the main loop to count.
      while (i < n && !(bytes[i] == c && (i + 1 == n || blank(bytes[i + 1]))) && bytes[i] != '\n')
        ++i;
      if (i < n && bytes[i] == c) ++i;
    } else {
      while (i < n && !blank(bytes[i])) ++i;
    }
    // The first token is loop_, then the tags.
    if (token++ > tags) lines.push_back(at);
  }
  while (lines.size() < values) lines.push_back(loop_line);
  // Exactly as many entries as values leave here, those not reached set to loop_line, because the
  // callers index lines[row * width] without a check.
  return lines;
}

std::string text(long long n) { return std::to_string(n); }

// The name of an item in the dictionaries of DDLm, where the category ends at a point:
// _cell_length_a -> _cell.length_a, _pd_peak_2theta_centroid -> _pd_peak.2theta_centroid.
std::string dotted(std::string_view tag) {
  // Here the whole tag is the category, so the prefix rule below would find no place for the
  // point.
  if (tag == "_diffrn_radiation_wavelength") return "_diffrn_radiation_wavelength.value";
  // Longer categories first: _cell_measurement before _cell.
  static constexpr const char* categories[] = {
      "_pd_refln", "_pd_peak",     "_pd_instr", "_refln",        "_cell_measurement",
      "_cell",     "_space_group", "_symmetry", "_publ_section", "_pd_block"};
  for (std::string_view c : categories) {
    // Something must follow the category and its underscore: _pd_refln_peak_id becomes
    // _pd_refln.peak_id, while _[local]_refln_two_theta_obs starts with no category and comes back
    // unchanged. The comparison minds case, which works because the callers pass lower-case
    // literals.
    if (tag.size() > c.size() + 1 && tag.starts_with(c) && tag[c.size()] == '_') {
      return std::string(c) + "." + std::string(tag.substr(c.size() + 1));
    }
  }
  return std::string(tag);
}

// The underscore spelling wins when a loop has both; -1 when it has neither.
int findtag(const CifLoop& loop, const std::string& tag) {
  const int i = loop.find(tag);
  return i >= 0 ? i : loop.find(dotted(tag));
}

// The order of tags is the order of preference. A value of '?' or '.' does not count, and the
// search goes on to the next spelling or tag. The result points into block and lives no longer
// than it.
const std::string* pairvalue(const CifBlock& block, std::initializer_list<const char*> tags) {
  for (const char* tag : tags) {
    for (const std::string& name : {std::string(tag), dotted(tag)}) {
      if (const std::string* v = block.value(name)) {
        if (!cifnull(*v)) return v;
      }
    }
  }
  return nullptr;
}

// The first row of a value that may stand as a pair or in a loop.
const std::string* anyvalue(const CifBlock& block, std::initializer_list<const char*> tags,
                            bool& several) {
  several = false;
  for (const char* tag : tags) {
    for (const std::string& name : {std::string(tag), dotted(tag)}) {
      // Unlike in pairvalue, the first spelling present decides: a null value ends the search
      // without trying the loops or the names after it.
      if (const std::string* v = block.value(name)) return cifnull(*v) ? nullptr : v;
      for (const CifLoop& loop : block.loops) {
        const int at = loop.find(name);
        if (at < 0 || loop.length() == 0) continue;
        // Tells the caller that rows after the first were passed over, so that it can say so in a
        // note.
        several = loop.length() > 1;
        const std::string& v = loop.val(0, static_cast<std::size_t>(at));
        return cifnull(v) ? nullptr : &v;
      }
    }
  }
  return nullptr;
}

// A value that is missing, unreadable, zero or negative comes back the same way, as not given, so
// the header does not fail a block over it. The su is dropped.
std::optional<double> positivenumber(const std::string* v) {
  if (v == nullptr) return std::nullopt;
  const std::optional<CifNumber> x = cifnumber(*v);
  if (!x || !(x->value > 0)) return std::nullopt;
  return x->value;
}

// The su of a column of its own: unknown ('?' or '.') is none; any other value must be a number
// of 0 or more, or the row is refused with what names it.
struct ColumnSu {
  std::optional<double> su;
  std::string error;
};

ColumnSu columnsu(const std::string& v, const std::string& tag) {
  // Tested before cifnumber, which also gives nothing for '?' and '.' and would turn an unknown su
  // into an error. With both members empty the row simply has no su.
  if (cifnull(v)) return {};
  const std::optional<CifNumber> s = cifnumber(v);
  if (!s) return {std::nullopt, "'" + shown(v) + "' is not a number (" + tag + ")"};
  if (s->value < 0) return {std::nullopt, "su '" + shown(v) + "' is below 0 (" + tag + ")"};
  return {s->value, {}};
}

struct Peak {
  CifNumber position;
  int line = 0;
  std::string error;  // a su the row cannot stand with
};

// A peak loop of the block, by peak id: the centroid, or d where no centroid is given.
struct Peaks {
  std::map<std::string, Peak> by_id;
  Position positions = Position::two_theta;
  bool found = false;
};

// Takes the first loop that has both an id and a position column; within a loop the centroid wins
// over d. found is set even when no row could be read, and that ends the caller's search through
// other blocks.
Peaks peakloop(const CifBlock& block, std::string_view bytes) {
  Peaks out;
  for (const CifLoop& loop : block.loops) {
    const int id = findtag(loop, "_pd_peak_id");
    int at = findtag(loop, "_pd_peak_2theta_centroid");
    Position kind = Position::two_theta;
    if (at < 0) {
      at = findtag(loop, "_pd_peak_d_spacing");
      kind = Position::d;
    }
    if (id < 0 || at < 0) continue;
    // The su column is named after the tag as this loop spells it: _pd_peak.2theta_centroid goes
    // with _pd_peak.2theta_centroid_su.
    const int su = loop.find(loop.tags[static_cast<std::size_t>(at)] + "_su");
    const std::vector<int> lines = valuelines(bytes, loop.line, loop.width(), loop.values.size());
    out.found = true;
    out.positions = kind;
    for (std::size_t r = 0; r < loop.length(); ++r) {
      const std::optional<CifNumber> x = cifnumber(loop.val(r, static_cast<std::size_t>(at)));
      // A peak without a readable position stays out of the map; an indexed line that names it
      // then fails as not in the loop of peaks.
      if (!x) continue;
      Peak p{*x, lines[r * loop.width()], {}};
      // An su in the parentheses of the value itself wins, and the column is then not even
      // checked.
      if (su >= 0 && !p.position.su) {
        const ColumnSu s = columnsu(loop.val(r, static_cast<std::size_t>(su)),
                                    loop.tags[static_cast<std::size_t>(su)]);
        p.position.su = s.su;
        // Kept with the peak instead of being reported here, so that a bad su matters only when an
        // indexed line refers to that peak.
        p.error = s.error;
      }
      // Stored without quotes, as read() looks ids up: 'P1' and P1 name the same peak. A repeated
      // id keeps its last row.
      out.by_id[cifstring(loop.val(r, static_cast<std::size_t>(id)))] = p;
    }
    break;
  }
  return out;
}

std::optional<std::int32_t> systemofname(std::string name,
                                         const std::optional<cellrefine::UnitCell>& cell,
                                         std::vector<std::string>& notes) {
  // The name is compared in lower case. "trigonal" is the one name that needs the cell, since it
  // fits two sets of axes, code 4 or code 5.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "triclinic") return 1;
  if (name == "monoclinic") return 2;
  if (name == "orthorhombic") return 3;
  if (name == "hexagonal") return 4;
  if (name == "rhombohedral") return 5;
  if (name == "tetragonal") return 6;
  if (name == "cubic") return 7;
  if (name == "trigonal" && cell) {
    // Trigonal on hexagonal axes (gamma 120) or on rhombohedral ones (equal edges and angles).
    const auto near = [](double x, double y) { return std::fabs(x - y) <= 1e-3 * std::fabs(y); };
    // The tolerance is relative, a thousandth of the second value: a gamma of 119.9 passes against
    // 120 (off by 0.1, allowed 0.12), 119.8 does not.
    if (near(cell->a, cell->b) && near(cell->gamma, 120) && near(cell->alpha, 90) &&
        near(cell->beta, 90))
      return 4;
    if (near(cell->a, cell->b) && near(cell->b, cell->c) && near(cell->alpha, cell->beta) &&
        near(cell->beta, cell->gamma)) {
      return 5;
    }
  }
  // Trigonal without a complete cell, or with one that fits neither choice of axes, ends here too.
  // It is a note and no error: the list goes on without a system code.
  notes.push_back("crystal system '" + name +
                  "' not read: it names none of the seven systems' axes");
  return std::nullopt;
}

// Column numbers in the loop of indexed lines, -1 for one it lacks. They hold only for the loop
// they were looked up in.
struct Columns {
  int h = -1, k = -1, l = -1;
  int peak_id = -1, two_theta = -1, d = -1;
};

int findany(const CifLoop& loop, std::initializer_list<const char*> tags) {
  for (const char* t : tags) {
    if (const int i = findtag(loop, t); i >= 0) return i;
  }
  return -1;
}

// Turns one data block into at most one line list. The first fault ends the block: it goes to the
// result's errors and no partial list is stored. The members are references and views, so the
// document, the bytes and the name must outlive the reader. It needs the whole document because
// the peaks may stand in another block.
class BlockReader {
 public:
  BlockReader(const CifDocument& doc, const CifBlock& block, std::string_view bytes,
              std::string_view name)
      : doc_(doc), block_(block), bytes_(bytes), name_(name) {}

  // False when the block holds no loop of indexed lines.
  bool read(ReadResult& result);

 private:
  void fail(ReadResult& result, int line, const std::string& what) {
    result.errors.push_back({std::string(name_), line, "data_" + block_.name + ": " + what});
  }
  void header(LineList& list);

  const CifDocument& doc_;
  const CifBlock& block_;
  std::string_view bytes_;
  std::string_view name_;
};

void BlockReader::header(LineList& list) {
  bool several = false;
  if (const std::string* t =
          pairvalue(block_, {"_pd_spec_description", "_publ_section_title", "_pd_block_id"}))
    list.title = cifstring(*t);
  // The radiation's wavelength comes first; the one of the cell measurement is tried only when
  // this is missing or not a number above 0.
  list.wavelength = positivenumber(anyvalue(block_, {"_diffrn_radiation_wavelength"}, several));
  if (list.wavelength && several) {
    list.notes.push_back("the first of the wavelengths in _diffrn_radiation_wavelength read");
  }
  if (!list.wavelength)
    list.wavelength = positivenumber(pairvalue(block_, {"_cell_measurement_wavelength"}));

  static constexpr const char* cell_tags[6] = {"_cell_length_a",   "_cell_length_b",
                                               "_cell_length_c",   "_cell_angle_alpha",
                                               "_cell_angle_beta", "_cell_angle_gamma"};
  double cell[6] = {};
  int have = 0;
  for (int i = 0; i < 6; ++i) {
    // Only values above 0 are counted, so a single '?' or 0 keeps have below 6 and the cell is not
    // set.
    if (const std::optional<double> v = positivenumber(pairvalue(block_, {cell_tags[i]}))) {
      cell[i] = *v;
      ++have;
    }
  }
  if (have == 6) {
    list.cell = cellrefine::UnitCell{cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]};
  } else if (have > 0) {
    list.notes.push_back("the cell is incomplete (" + text(have) + " of its six values): not read");
  }
  if (const std::string* s =
          pairvalue(block_, {"_space_group_crystal_system", "_symmetry_cell_setting"})) {
    // Must come after the cell, because list.cell decides what "trigonal" means.
    list.system_code = systemofname(cifstring(*s), list.cell, list.notes);
  }
  list.radius = positivenumber(pairvalue(block_, {"_pd_instr_dist_spec/detc"}));
}

// Picks the loop of indexed lines, then the header, then the source of positions, and last walks
// the rows. True means that the block has such a loop, even when it then failed: readcif needs
// this to tell a faulty block from a file without indexed lines.
bool BlockReader::read(ReadResult& result) {
  const CifLoop* found = nullptr;
  Columns col;
  for (const CifLoop& loop : block_.loops) {
    col.h = findany(loop, {"_refln_index_h", "_pd_refln_index_h"});
    col.k = findany(loop, {"_refln_index_k", "_pd_refln_index_k"});
    col.l = findany(loop, {"_refln_index_l", "_pd_refln_index_l"});
    // All three indices must stand in one loop. col is overwritten for each loop tried, so
    // stopping at the match is what keeps it in step with found.
    if (col.h >= 0 && col.k >= 0 && col.l >= 0) {
      found = &loop;
      break;
    }
  }
  if (found == nullptr) return false;
  const CifLoop& loop = *found;
  col.peak_id = findtag(loop, "_pd_refln_peak_id");
  col.two_theta = findtag(loop, "_[local]_refln_two_theta_obs");
  col.d = findtag(loop, "_refln_d_spacing");

  LineList list;
  list.name = std::string(name_) + ":" + block_.name;
  header(list);

  Peaks peaks;
  if (col.peak_id >= 0) {
    peaks = peakloop(block_, bytes_);
    // A powder CIF may keep its peaks in a block of their own.
    for (std::size_t b = 0; !peaks.found && b < doc_.blocks.size(); ++b) {
      if (&doc_.blocks[b] != &block_) peaks = peakloop(doc_.blocks[b], bytes_);
    }
  }
  // Stays -1 when the positions come from the peaks. The su column is then not looked up here, as
  // each peak brings its own su.
  int position = -1;
  if (peaks.found) {
    list.positions = peaks.positions;
  } else if (col.two_theta >= 0) {
    position = col.two_theta;
  } else if (col.d >= 0) {
    position = col.d;
    list.positions = Position::d;
  } else {
    fail(result, loop.line,
         "the loop of indexed lines gives no position (_pd_refln_peak_id with a _pd_peak loop, "
         "_[local]_refln_two_theta_obs or _refln_d_spacing)");
    return true;
  }
  const int su =
      position >= 0 ? loop.find(loop.tags[static_cast<std::size_t>(position)] + "_su") : -1;
  // Lists the columns that are not used. With peaks in use this includes a two-theta or d column
  // of this loop; without a peak loop it includes the peak ids.
  for (std::size_t t = 0; t < loop.width(); ++t) {
    const int ti = static_cast<int>(t);
    if (ti == col.h || ti == col.k || ti == col.l || ti == position || ti == su ||
        (peaks.found && ti == col.peak_id)) {
      continue;
    }
    list.ignored_columns.push_back(loop.tags[t]);
  }

  const std::vector<int> lines = valuelines(bytes_, loop.line, loop.width(), loop.values.size());
  int unknown = 0;
  for (std::size_t r = 0; r < loop.length(); ++r) {
    IndexedLine line;
    // lines has one entry for each value, so row r begins at r * width: with 5 columns, row 2
    // starts at entry 10.
    line.source_line = lines[r * loop.width()];
    const int index_col[3] = {col.h, col.k, col.l};
    std::int32_t* index[3] = {&line.h, &line.k, &line.l};
    for (int j = 0; j < 3; ++j) {
      const std::string& v = loop.val(r, static_cast<std::size_t>(index_col[j]));
      // cifnull is asked as well, so that '?' and '.' are refused as an index whatever convint
      // makes of them.
      if (textio::convint(v, *index[j]) != textio::Condition::none || cifnull(v)) {
        fail(result, line.source_line,
             "'" + shown(v) + "' is not an integer (" +
                 loop.tags[static_cast<std::size_t>(index_col[j])] + ")");
        return true;
      }
    }
    std::optional<CifNumber> x;
    if (peaks.found) {
      const std::string& id = loop.val(r, static_cast<std::size_t>(col.peak_id));
      // An unknown peak is no fault: the line is left out and counted for the note after the loop,
      // as is a line whose own position is '?' or '.'.
      if (cifnull(id)) {
        ++unknown;
        continue;
      }
      const auto p = peaks.by_id.find(cifstring(id));
      if (p == peaks.by_id.end()) {
        fail(result, line.source_line,
             "peak '" + shown(cifstring(id)) + "' is not in the loop of peaks");
        return true;
      }
      if (!p->second.error.empty()) {
        // Reported at the line of the peak, where the bad su stands, and not at the line that
        // refers to it.
        fail(result, p->second.line, p->second.error);
        return true;
      }
      x = p->second.position;
    } else {
      const std::string& v = loop.val(r, static_cast<std::size_t>(position));
      if (cifnull(v)) {
        ++unknown;
        continue;
      }
      x = cifnumber(v);
      if (!x) {
        fail(result, line.source_line,
             "'" + shown(v) + "' is not a number (" +
                 loop.tags[static_cast<std::size_t>(position)] + ")");
        return true;
      }
      if (su >= 0 && !x->su) {
        const ColumnSu s = columnsu(loop.val(r, static_cast<std::size_t>(su)),
                                    loop.tags[static_cast<std::size_t>(su)]);
        if (!s.error.empty()) {
          fail(result, line.source_line, s.error);
          return true;
        }
        x->su = s.su;
      }
    }
    // Both ends are excluded: 0 and 180 themselves are refused.
    if (list.positions == Position::two_theta && !(x->value > 0 && x->value < 180)) {
      fail(
          result, line.source_line,
          "two-theta " +
              shown(loop.val(r, static_cast<std::size_t>(position >= 0 ? position : col.peak_id))) +
              " is not inside 0 to 180 degrees");
      return true;
    }
    if (list.positions == Position::d && !(x->value > 0)) {
      fail(result, line.source_line, "d is not above 0");
      return true;
    }
    line.position = x->value;
    line.sigma = x->su;
    list.lines.push_back(line);
  }
  if (unknown > 0) list.notes.push_back(text(unknown) + " lines without a position left out");
  // Reached when every row was left out as unknown, or the loop has no rows; a list without lines
  // is not handed on.
  if (list.lines.empty()) {
    fail(result, loop.line, "the loop of indexed lines holds no line with a position");
    return true;
  }
  result.sets.push_back(std::move(list));
  return true;
}

// gemmi's messages: "file:12:3: message" from the grammar, "file:12 in data_x: message" for a
// tag given twice, "file: message" for a block name given twice -> 12 (or 0) and the message
// without the file ("data_x: message").
ListError parseerror(std::string_view name, const std::string& message) {
  ListError e{std::string(name), 0, message};
  const std::string prefix = std::string(name) + ":";
  std::size_t rest = 0;
  if (message.starts_with(prefix)) {
    std::size_t i = prefix.size();
    int line = 0;
    // The limit keeps line within an int: the last step starts from at most 99,999,999 and gives
    // at most 999,999,999.
    while (i < message.size() && message[i] >= '0' && message[i] <= '9' && line < 100'000'000)
      line = line * 10 + (message[i++] - '0');
    if (line > 0 && i < message.size() && message[i] == ':') {
      ++i;
      while (i < message.size() && message[i] >= '0' && message[i] <= '9') ++i;
      if (i < message.size() && message[i] == ':') ++i;
      e.line = line;
      // For "file:12:3: message" the line is 12, the column 3 is skipped, and rest stands at the
      // blank before "message", which the loop below steps over.
      rest = i;
    } else if (line > 0 && message.compare(i, 4, " in ") == 0) {
      e.line = line;
      // Past " in ", so that the name of the block stays in the message.
      rest = i + 4;
    } else if (line == 0) {
      rest = i;
    }
    while (rest > 0 && rest < message.size() && message[rest] == ' ') ++rest;
  }
  e.what = "not CIF: " + message.substr(rest);
  return e;
}

}  // namespace

// Reads a raw CIF value and, when it ends in parentheses, its su. Nothing comes back for a null
// value or when any part is malformed, so a good mantissa with a bad su is refused as a whole.
std::optional<CifNumber> cifnumber(std::string_view v) {
  // number := mantissa [exponent] ["(" digits ")"]
  if (v.empty() || v == "?" || v == ".") return std::nullopt;
  std::string_view number = v;
  std::optional<double> su_digits;
  if (v.back() == ')') {
    const std::size_t open = v.find('(');
    // At least one character must stand between the parentheses: in "1.5()" open is 3, and 3 + 2
    // is more than 4, so it is refused.
    if (open == std::string_view::npos || open + 2 > v.size() - 1) return std::nullopt;
    std::int32_t digits = 0;
    if (textio::convint(v.substr(open + 1, v.size() - open - 2), digits) !=
            textio::Condition::none ||
        digits < 0) {
      return std::nullopt;
    }
    su_digits = digits;
    number = v.substr(0, open);
  }
  CifNumber out;
  if (number.empty() || textio::convreal(number, out.value) != textio::Condition::none)
    return std::nullopt;
  // With infinities and NaN refused here, the callers can test ranges with plain comparisons.
  if (!std::isfinite(out.value)) return std::nullopt;
  if (su_digits) {
    // The parentheses count units of the last decimal: 1.23e-3(4) is 0.00123 +- 0.00004.
    const std::size_t point = number.find('.');
    const std::size_t e = number.find_first_of("eEdD");
    const std::size_t mantissa_end = e == std::string_view::npos ? number.size() : e;
    // Digits after the point, up to the exponent or the end. For 1.5418(3) there are 4, so the su
    // is 3 * 10^-4 = 0.0003; 120(2) has no point, so its su is 2.
    const long long decimals = point == std::string_view::npos || point > mantissa_end
                                   ? 0
                                   : static_cast<long long>(mantissa_end - point - 1);
    long long exponent = 0;
    if (e != std::string_view::npos) {
      std::int32_t x = 0;
      std::string_view ex = number.substr(e + 1);
      if (!ex.empty() && ex[0] == '+') ex.remove_prefix(1);
      if (textio::convint(ex, x) != textio::Condition::none) return std::nullopt;
      exponent = x;
    }
    out.su = *su_digits * std::pow(10.0, static_cast<double>(exponent - decimals));
  }
  return out;
}

ReadResult readcif(std::string_view bytes, std::string_view name) {
  ReadResult result;
  // A UTF-8 byte order mark is dropped before anything else, so that gemmi and the walk over the
  // lines see the same bytes.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const std::string source(name);
  const CifDocument doc = parsecif(bytes, source);
  if (!doc.error.empty()) {
    result.errors.push_back(parseerror(name, doc.error));
    return result;
  }
  bool any = false;
  for (const CifBlock& block : doc.blocks) {
    BlockReader reader(doc, block, bytes, name);
    // read() stands on the left so that it runs for every block; the other way round, the blocks
    // after the first one found would be skipped.
    any = reader.read(result) || any;
  }
  // Given only when no block had such a loop. A block that had one and failed has already left its
  // own error.
  if (!any) {
    result.errors.push_back({source, 0,
                             "no data block holds a loop of indexed lines (_refln_index_h, "
                             "_refln_index_k, _refln_index_l)"});
  }
  return result;
}

}  // namespace readers
