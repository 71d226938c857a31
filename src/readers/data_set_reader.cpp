// Values are scanned by the dialog's own free-form scanner (separators, r*v repeats, null values,
// the slash, quoted text) and converted by the same routines, so both readers agree; this reader
// only decides what to do with the lines the dialog would read silently: a reflection's line end,
// the rest of the wavelength line, an end mark, blank lines before the end.
#include "readers/data_set_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "readers/text_lines.h"
#include "results/quoting.h"
#include "textio/free_input.h"
#include "textio/lines.h"
#include "textio/units.h"

namespace readers {
namespace {

// Far beyond any data set the core takes, short of what memory holds.
constexpr std::size_t max_file_bytes = std::size_t{64} << 20;

using cellrefine::DataSet;
using cellrefine::Reflection;

bool isblank(char c) { return c == ' ' || c == '\t'; }

// Lines as a file unit gives them, through the splitter of every input (LF ends a line, CR ends
// its characters); the first line that is too long stops the split. The buffer is the whole file,
// so nothing is read from a descriptor.
// The lines are held end to end in one string, so that a file of many lines takes two
// allocations, not one a line.
class LineList {
 public:
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(start, ends_[i] - start);
  }
  void reserve(std::size_t bytes) { text_.reserve(bytes); }
  void push_back(std::string_view line) {
    text_.append(line);
    ends_.push_back(text_.size());
  }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

struct Lines {
  LineList lines;
  bool too_long = false;
};

Lines splitlines(std::string_view bytes) {
  Lines out;
  out.lines.reserve(bytes.size());
  textio::LineBuffer in{const_cast<char*>(bytes.data()), bytes.size(), 0, bytes.size(), true};
  std::string line;
  for (;;) {
    const textio::LineResult got = textio::splitline(-1, in, line);
    if (got == textio::LineResult::end) break;
    if (got == textio::LineResult::too_long) {
      out.too_long = true;
      break;
    }
    out.lines.push_back(line);
  }
  return out;
}

// A value of the file: its name in messages, and where it goes.
struct Target {
  const char* name;
  std::int32_t* i = nullptr;
  double* r = nullptr;
};

class Reader {
 public:
  Reader(std::string_view bytes, bool strict) : strict_(strict) {
    if (strict_ && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    Lines split = splitlines(bytes);
    lines_ = std::move(split.lines);
    too_long_ = split.too_long;
  }

  std::optional<ReadError> read(ReadDataSet& out);

 private:
  enum class Span { lines, reflection };
  enum class Got { done, end, error };

  int lineno() const { return static_cast<int>(next_); }
  void fail(std::string what) {
    if (!error_) error_ = ReadError{lineno(), std::move(what)};
  }

  // Strict: a line whose first character past blanks is '#'.
  bool comment(std::size_t i) const {
    if (!strict_) return false;
    const std::string_view line = lines_[i];
    const std::size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && line[first] == '#';
  }
  void skipcomments() {
    while (next_ < lines_.size() && comment(next_)) ++next_;
  }
  std::optional<ReadError> decimalcomma() const;
  void sixthvalue();

  static textio::Condition nextline(void* context, std::string& line) {
    Reader& r = *static_cast<Reader*>(context);
    r.skipcomments();
    if (r.next_ >= r.lines_.size()) return textio::Condition::end_of_input;
    line = r.lines_[r.next_++];
    return textio::Condition::none;
  }
  // A reflection must end on the line where it starts: at its line end the read is over once it
  // holds a value; the dialog would read on into the next line.
  static bool reflectionends(void*, std::size_t filled) { return filled > 0; }

  Got readfree(const Target* targets, std::size_t count, Span span, std::size_t& filled);
  bool endmark(std::string_view line) const;
  bool restisblank() const;
  void thirdnumber();

  bool strict_ = false;
  LineList lines_;
  std::vector<textio::Target> into_;  // the targets of the read under way, kept from read to read
  bool too_long_ = false;             // the line after lines_ is longer than any input line may be
  std::size_t next_ = 0;              // index of the next line to fetch
  std::string line_;                  // the line the last read ended on
  std::size_t pos_ = 0;               // where in it that read stopped
  std::optional<ReadError> error_;
};

// One free-form read by textio's scanner from the start of the next line; a value it cannot
// take becomes an error naming the value and its target.
Reader::Got Reader::readfree(const Target* targets, std::size_t count, Span span,
                             std::size_t& filled) {
  into_.clear();
  for (std::size_t k = 0; k < count; ++k) {
    if (targets[k].i != nullptr) {
      into_.emplace_back(*targets[k].i);
    } else {
      into_.emplace_back(*targets[k].r);
    }
  }
  const textio::FreeSource source{nextline, span == Span::reflection ? reflectionends : nullptr,
                                  this};
  const textio::FreeScan scan = textio::scanfree(source, into_, line_);
  pos_ = scan.stop;
  filled = scan.filled;
  if (scan.condition == textio::Condition::none) return Got::done;
  const std::string shown = "'" + scan.value + "'";
  const std::string name = scan.target < count ? targets[scan.target].name : "";
  const auto bad = std::find_if(scan.value.begin(), scan.value.end(), control);
  if (bad != scan.value.end()) {
    fail("a control character (byte " + hexbyte(*bad) + ") in a value (" + name + ")");
    return Got::error;
  }
  using textio::Condition;
  switch (scan.condition) {
    case Condition::none:
      return Got::done;
    case Condition::end_of_input:
      return Got::end;
    case Condition::zero_repeat:
      fail("a repeat count of 0");
      break;
    case Condition::second_repeat:
      fail("a second repeat count in one value");
      break;
    case Condition::quoted_number:
      fail("a quoted value where a number belongs (" + name + ")");
      break;
    case Condition::bad_integer:
      fail(shown + " is not an integer (" + name + ")");
      break;
    case Condition::integer_overflow:
      fail(shown + " is too large for " + name);
      break;
    case Condition::out_of_range:
      fail(shown + " is beyond the range of a number (" + name + ")");
      break;
    case Condition::bad_number:
      fail(shown + " is not a number (" + name + ")");
      break;
    default:
      fail("cannot be read");
      break;  // no other condition comes from lines in memory
  }
  return Got::error;
}

// A last line that ends the list: END in any case, or the old end-of-file mark Ctrl-Z, alone.
bool Reader::endmark(std::string_view line) const {
  std::size_t a = 0, b = line.size();
  while (a < b && isblank(line[a])) ++a;
  while (b > a && isblank(line[b - 1])) --b;
  const std::string_view word = line.substr(a, b - a);
  if (word.size() == 1 && word[0] == textio::ctrl_z) return true;
  if (word.size() != 3) return false;
  return std::toupper(static_cast<unsigned char>(word[0])) == 'E' &&
         std::toupper(static_cast<unsigned char>(word[1])) == 'N' &&
         std::toupper(static_cast<unsigned char>(word[2])) == 'D';
}

bool Reader::restisblank() const {
  for (std::size_t i = next_; i < lines_.size(); ++i) {
    if (comment(i)) continue;
    for (char c : lines_[i]) {
      if (!isblank(c)) return false;
    }
  }
  return true;
}

// The first line, comments aside, with a comma between two digits: "27,3473" read as two values
// gives a wrong result without a word, so on the command line a comma never stands between
// digits, not even as a separator.
std::optional<ReadError> Reader::decimalcomma() const {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (comment(i)) continue;
    const std::string_view line = lines_[i];
    // From comma to comma: most lines hold none.
    for (std::size_t p = line.find(',', 1); p != std::string_view::npos && p + 1 < line.size();
         p = line.find(',', p + 1)) {
      if (!digit(line[p - 1]) || !digit(line[p + 1])) continue;
      std::size_t a = p, b = p + 1;
      while (a > 0 && (digit(line[a - 1]) || line[a - 1] == '.')) --a;
      while (b < line.size() && (digit(line[b]) || line[b] == '.')) ++b;
      return ReadError{static_cast<int>(i + 1),
                       "a comma between two digits ('" + std::string(line.substr(a, b - a)) +
                           "'): a decimal comma? Separate the values by blanks"};
    }
  }
  return std::nullopt;
}

// After a reflection's five values its line may hold nothing more but a slash: a sixth value
// means the line's numbers are not the five they seem (a decimal comma splits one in two).
void Reader::sixthvalue() {
  const std::string_view value = textio::nextvalue(line_, pos_);
  if (!value.empty()) {
    fail("more than five values on a reflection line ('" + std::string(value) +
         "' after h, k, l, two-theta and the fifth value)");
  }
}

// After the wavelength and the radius: a remark may follow, another number may not.
void Reader::thirdnumber() {
  const std::string_view value = textio::nextvalue(line_, pos_);
  double x = 0;
  if (!value.empty() && textio::convreal(value, x) == textio::Condition::none) {
    fail("a third number '" + std::string(value) +
         "' after the wavelength and the radius (a decimal comma?)");
  }
}

std::optional<ReadError> Reader::read(ReadDataSet& out) {
  if (too_long_) return ReadError{static_cast<int>(lines_.size() + 1), "line longer than 1 MiB"};
  DataSet& d = out.data;
  if (strict_) {
    if (auto e = decimalcomma()) return e;
    skipcomments();
  }
  if (next_ >= lines_.size()) return ReadError{1, "the file is empty"};
  // The title holder is exactly 80 wide.
  const std::string_view title = lines_[next_++];
  d.title.assign(cellrefine::title_length, ' ');
  for (std::size_t i = 0; i < d.title.size() && i < title.size(); ++i) d.title[i] = title[i];

  struct Header {
    std::vector<Target> targets;
    const char* missing;
  };
  cellrefine::UnitCell& t = d.trial_cell;
  const Header header[] = {
      {{{"wavelength", nullptr, &d.wavelength},
        {"goniometer radius", nullptr, &d.goniometer_radius}},
       "the wavelength and the radius"},
      {{{"crystal system code", &d.system_code, nullptr}}, "the crystal system code"},
      {{{"a", nullptr, &t.a},
        {"b", nullptr, &t.b},
        {"c", nullptr, &t.c},
        {"alpha", nullptr, &t.alpha},
        {"beta", nullptr, &t.beta},
        {"gamma", nullptr, &t.gamma}},
       "the trial cell"},
  };
  for (const Header& h : header) {
    std::size_t filled = 0;
    const Got got = readfree(h.targets.data(), h.targets.size(), Span::lines, filled);
    if (got == Got::error) return error_;
    if (got == Got::end) {
      return ReadError{lineno(), std::string("the file ends before ") + h.missing + " is complete"};
    }
    if (&h == &header[0]) {
      thirdnumber();
      if (error_) return error_;
    }
  }

  out.count = 0;
  // At most a reflection a line.
  d.reflections.reserve(lines_.size() - next_);
  out.reflection_lines.reserve(lines_.size() - next_);
  out.fifth_given.reserve(lines_.size() - next_);
  for (;;) {
    // Past blank lines to the next one that holds something.
    while (next_ < lines_.size()) {
      bool blank = true;
      for (char c : lines_[next_]) {
        if (!isblank(c)) {
          blank = false;
          break;
        }
      }
      if (!blank && !comment(next_)) break;
      ++next_;
    }
    if (next_ == lines_.size()) return std::nullopt;
    if (endmark(lines_[next_])) {
      ++next_;
      out.end_mark = true;
      if (restisblank()) return std::nullopt;
      return ReadError{lineno(), "the list of reflections goes on after its end mark"};
    }
    Reflection r;
    const Target targets[] = {{"h", &r.h, nullptr},
                              {"k", &r.k, nullptr},
                              {"l", &r.l, nullptr},
                              {"two-theta", nullptr, &r.two_theta_obs},
                              {"the fifth value", nullptr, &r.auxiliary}};
    std::size_t filled = 0;
    const Got got = readfree(targets, 5, Span::reflection, filled);
    if (got == Got::error) return error_;
    if (filled < 4) {
      return ReadError{lineno(),
                       "a reflection needs h, k, l and two-theta on one line; this line holds " +
                           results::integer(static_cast<long long>(filled)) + " value" +
                           (filled == 1 ? "" : "s")};
    }
    if (filled == 4) ++out.four_value_lines;
    if (strict_ && filled == 5) {
      sixthvalue();
      if (error_) return error_;
    }
    out.reflection_lines.push_back(lineno());
    out.fifth_given.push_back(filled == 5);
    // Any number: the 300 are the dialog's rule, not the refinement's.
    ++out.count;
    d.reflections.push_back(r);
  }
}

}  // namespace

std::unique_ptr<ReadDataSet> readdataset(std::string_view bytes, bool strict) {
  auto out = std::make_unique<ReadDataSet>();
  Reader reader(bytes, strict);
  out->error = reader.read(*out);
  return out;
}

FileRead readdatasetfile(const std::string& path, bool strict) {
  FileRead out;
  auto failed = [&](std::string complaint, std::string error) {
    out.complaint = std::move(complaint);
    out.error = std::move(error);
    return std::move(out);
  };
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    return failed(" is a folder, not a data set", "a folder, not a data set");
  std::ifstream in(path, std::ios::binary);
  if (!in) return failed(" cannot be opened", "cannot be opened");
  // Read with bounds: a device or an endless stream (a link to /dev/zero) ends as a refusal at
  // the line that outgrows the reader's limit, not in exhausted memory.
  std::string bytes;
  std::size_t line_start = 0;
  int lines = 1;
  // A data set's file is a few kilobytes: a small chunk keeps a short run's stack small.
  for (char chunk[16384]; in.read(chunk, sizeof chunk) || in.gcount() > 0;) {
    const std::size_t from = bytes.size();
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    for (std::size_t i = from; i < bytes.size(); ++i) {
      if (bytes[i] == '\n') line_start = i + 1, ++lines;
    }
    if (bytes.size() - line_start > textio::max_line_length) {
      const std::string line = results::integer(lines);
      return failed(line + ": line longer than 1 MiB", "line " + line + ": line longer than 1 MiB");
    }
    if (bytes.size() > max_file_bytes)
      return failed(" larger than 64 MiB, not a data set", "larger than 64 MiB, not a data set");
  }
  if (in.bad()) return failed(" cannot be read", "cannot be read");
  out.read = readdataset(bytes, strict);
  return out;
}

}  // namespace readers
