// Values are scanned as the dialog's free-form reads scan them (separators, r*v repeats, null
// values, the slash, quoted text) and converted by the same routines, so both readers agree.
#include "cli/data_set_reader.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <vector>

#include "textio/free_input.h"
#include "textio/lines.h"
#include "textio/units.h"

namespace cli {
namespace {

using cellrefine::DataSet;
using cellrefine::Reflection;

bool isblank(char c) { return c == ' ' || c == '\t'; }
bool endsvalue(char c) { return isblank(c) || c == ',' || c == '/'; }
bool isquote(char c) { return c == '\'' || c == '"'; }
bool isdigit(char c) { return c >= '0' && c <= '9'; }

// Lines as a file unit gives them, through the splitter of every input (LF ends a line, CR ends
// its characters); the first line that is too long stops the split. The buffer is the whole file,
// so nothing is read from a descriptor.
struct Lines {
  std::vector<std::string> lines;
  bool too_long = false;
};

Lines splitlines(std::string_view bytes) {
  Lines out;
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

std::string number(long long n) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  return std::string(buffer, end);
}

struct Target {
  const char* name;
  std::int32_t* i = nullptr;
  double* r = nullptr;
};

// item := [r "*"] [ quoted | plain ]
struct Item {
  long long count = 1;
  bool null = false;
  bool quoted = false;
  std::string text;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) {
    Lines split = splitlines(bytes);
    lines_ = std::move(split.lines);
    too_long_ = split.too_long;
  }

  std::optional<ReadError> read(ReadDataSet& out);

 private:
  enum class Span { lines, reflection };
  enum class Got { done, end, error };

  bool fetch() {
    if (next_ >= lines_.size()) return false;
    line_ = lines_[next_++];
    pos_ = 0;
    return true;
  }
  int lineno() const { return static_cast<int>(next_); }
  void fail(std::string what) {
    if (!error_) error_ = ReadError{lineno(), std::move(what)};
  }

  std::size_t digitsat(std::size_t p) const {
    std::size_t d = 0;
    while (p + d < line_.size() && isdigit(line_[p + d])) ++d;
    return d;
  }

  bool item(Item& it);
  bool assign(const Target& t, const Item& it);
  Got readfree(const Target* targets, std::size_t count, Span span, std::size_t& filled);
  bool endmark(std::string_view line) const;
  bool restisblank() const;
  void thirdnumber();

  std::vector<std::string> lines_;
  bool too_long_ = false;  // the line after lines_ is longer than any input line may be
  std::size_t next_ = 0;  // index of the next line to fetch
  std::string_view line_;
  std::size_t pos_ = 0;
  std::optional<ReadError> error_;
};

bool Reader::item(Item& it) {
  const std::size_t d = digitsat(pos_);
  if (d > 0 && pos_ + d < line_.size() && line_[pos_ + d] == '*') {
    long long r = 0;
    for (std::size_t i = pos_; i < pos_ + d; ++i) {
      if (r < 1'000'000'000) r = r * 10 + (line_[i] - '0');
    }
    if (r == 0) {
      fail("a repeat count of 0");
      return false;
    }
    it.count = r;
    pos_ += d + 1;
    if (pos_ == line_.size() || endsvalue(line_[pos_])) {
      it.null = true;
      return true;
    }
    if (!isquote(line_[pos_])) {
      const std::size_t d2 = digitsat(pos_);
      if (d2 > 0 && pos_ + d2 < line_.size() && line_[pos_ + d2] == '*') {
        fail("a second repeat count in one value");
        return false;
      }
    }
  }
  if (isquote(line_[pos_])) {
    const char delim = line_[pos_++];
    it.quoted = true;
    while (pos_ < line_.size()) {
      const char c = line_[pos_];
      if (c == delim) {
        if (pos_ + 1 < line_.size() && line_[pos_ + 1] == delim) {
          it.text.push_back(delim);
          pos_ += 2;
          continue;
        }
        ++pos_;
        break;
      }
      it.text.push_back(c);
      ++pos_;
    }
  } else {
    const std::size_t start = pos_;
    while (pos_ < line_.size() && !endsvalue(line_[pos_])) ++pos_;
    it.text.assign(line_.substr(start, pos_ - start));
  }
  return true;
}

bool Reader::assign(const Target& t, const Item& it) {
  const std::string shown = "'" + it.text + "'";
  if (it.quoted) {
    fail("a quoted value where a number belongs (" + std::string(t.name) + ")");
    return false;
  }
  if (t.i != nullptr) {
    std::int32_t v = 0;
    if (const textio::Condition f = textio::convint(it.text, v); f != textio::Condition::none) {
      const bool large = f == textio::Condition::integer_overflow;
      fail(shown + (large ? " is too large for " : " is not an integer (") + t.name + (large ? "" : ")"));
      return false;
    }
    *t.i = v;
    return true;
  }
  double v = 0;
  if (const textio::Condition f = textio::convreal(it.text, v); f != textio::Condition::none) {
    const bool range = f == textio::Condition::out_of_range;
    fail(shown + (range ? " is beyond the range of a number (" : " is not a number (") + t.name + ")");
    return false;
  }
  *t.r = v;
  return true;
}

// One free-form read from the start of the next line. A reflection must end on the line where
// it starts: the first four values complete it, the fifth then stays 0.
Reader::Got Reader::readfree(const Target* targets, std::size_t count, Span span, std::size_t& filled) {
  std::size_t k = 0;
  filled = 0;
  if (!fetch()) return Got::end;
  bool open = false;  // one comma after a value ended by a blank still belongs to its separator
  while (k < count) {
    while (pos_ < line_.size() && isblank(line_[pos_])) ++pos_;
    if (pos_ == line_.size()) {
      if (span == Span::reflection && k > 0) break;
      if (!fetch()) {
        filled = k;
        return Got::end;
      }
      continue;
    }
    const char c = line_[pos_];
    if (c == ',') {
      ++pos_;
      if (open) {
        open = false;
      } else {
        ++k;
      }
      continue;
    }
    if (c == '/') {
      filled = count;  // the slash leaves the others as they are: the read is complete
      return Got::done;
    }
    Item it;
    if (!item(it)) return Got::error;
    open = true;
    if (pos_ < line_.size() && line_[pos_] == ',') {
      ++pos_;
      open = false;
    }
    for (long long r = 0; r < it.count && k < count; ++r, ++k) {
      if (it.null) continue;
      if (!assign(targets[k], it)) return Got::error;
    }
  }
  filled = k;
  return Got::done;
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
    for (char c : lines_[i]) {
      if (!isblank(c)) return false;
    }
  }
  return true;
}

// After the wavelength and the radius: a remark may follow, another number may not.
void Reader::thirdnumber() {
  std::size_t p = pos_;
  while (p < line_.size() && isblank(line_[p])) ++p;
  if (p < line_.size() && line_[p] == ',') ++p;
  while (p < line_.size() && isblank(line_[p])) ++p;
  std::size_t q = p;
  while (q < line_.size() && !endsvalue(line_[q])) ++q;
  const std::string_view value = line_.substr(p, q - p);
  double x = 0;
  if (!value.empty() && textio::convreal(value, x) == textio::Condition::none) {
    fail("a third number '" + std::string(value) +
         "' after the wavelength and the radius (a decimal comma?)");
  }
}

std::optional<ReadError> Reader::read(ReadDataSet& out) {
  if (too_long_) return ReadError{static_cast<int>(lines_.size() + 1), "line longer than 1 MiB"};
  DataSet& d = out.data;
  if (!fetch()) return ReadError{1, "the file is empty"};
  // The title holder is exactly 80 wide.
  d.title.assign(cellrefine::title_length, ' ');
  for (std::size_t i = 0; i < d.title.size() && i < line_.size(); ++i) d.title[i] = line_[i];

  struct Header {
    std::vector<Target> targets;
    const char* missing;
  };
  cellrefine::UnitCell& t = d.trial_cell;
  const Header header[] = {
      {{{"wavelength", nullptr, &d.wavelength}, {"goniometer radius", nullptr, &d.goniometer_radius}},
       "the wavelength and the radius"},
      {{{"crystal system code", &d.system_code, nullptr}}, "the crystal system code"},
      {{{"a", nullptr, &t.a}, {"b", nullptr, &t.b}, {"c", nullptr, &t.c},
        {"alpha", nullptr, &t.alpha}, {"beta", nullptr, &t.beta}, {"gamma", nullptr, &t.gamma}},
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
  for (;;) {
    // Past blank lines to the next one that holds something.
    while (next_ < lines_.size()) {
      bool blank = true;
      for (char c : lines_[next_]) blank = blank && isblank(c);
      if (!blank) break;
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
    const Target targets[] = {{"h", &r.h, nullptr}, {"k", &r.k, nullptr}, {"l", &r.l, nullptr},
                              {"two-theta", nullptr, &r.two_theta_obs},
                              {"the fifth value", nullptr, &r.auxiliary}};
    std::size_t filled = 0;
    const Got got = readfree(targets, 5, Span::reflection, filled);
    if (got == Got::error) return error_;
    if (filled < 4) {
      return ReadError{lineno(), "a reflection needs h, k, l and two-theta on one line; this line holds " +
                                     number(static_cast<long long>(filled)) + " value" +
                                     (filled == 1 ? "" : "s")};
    }
    if (filled == 4) ++out.four_value_lines;
    ++out.count;
    if (out.count > cellrefine::max_reflections) {
      d.too_many = true;
      return std::nullopt;  // the rest stays unread
    }
    d.reflections.push_back(r);
  }
}

}  // namespace

std::unique_ptr<ReadDataSet> readdataset(std::string_view bytes) {
  auto out = std::make_unique<ReadDataSet>();
  Reader reader(bytes);
  out->error = reader.read(*out);
  return out;
}

}  // namespace cli
