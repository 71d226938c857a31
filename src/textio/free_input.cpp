// Free-form reads and "(A)" text reads, line by line from the console or a file unit.
// Each read starts on a fresh line and drops what is left of its last line.
#include "textio/free_input.h"

#include <array>
#include <charconv>
#include <string_view>

#include "textio/charconv.h"
#include "textio/console.h"
#include "textio/files.h"
#include "textio/termination.h"
#include "textio/units.h"

namespace textio {
namespace {

bool isdigit(char c) { return c >= '0' && c <= '9'; }
bool isblank(char c) { return c == ' ' || c == '\t'; }
bool endsvalue(char c) { return isblank(c) || c == ',' || c == '/'; }
bool isquote(char c) { return c == '\'' || c == '"'; }

// One value as written: r*v gives `count` copies, r* alone `count` null values.
// A plain value's text points into the line; a quoted one's is built in `unquoted`.
struct Item {
  long long count = 1;
  bool null = false;
  bool quoted = false;
  std::string_view text;
  std::string unquoted;
};

// The line of a read of a unit; kept from read to read so that its storage is reused.
std::string& linestorage() {
  static std::string line;
  return line;
}

class Scanner {
 public:
  Scanner(FreeSource source, std::string& line) : source_(source), line_(line) {}

  // Next line of the source: none, or the condition that stops the read.
  Condition fetch() {
    pos_ = 0;
    return source_.next(source_.context, line_);
  }

  const std::string& line() const { return line_; }
  std::size_t pos() const { return pos_; }

  // Past blanks and tabs on this line; true when the line is used up.
  bool atlineend() {
    while (pos_ < line_.size() && isblank(line_[pos_])) ++pos_;
    return pos_ == line_.size();
  }

  // At a line end inside the read: whether the source ends the read there.
  bool endsread(std::size_t filled) const {
    return source_.endsread != nullptr && source_.endsread(source_.context, filled);
  }

  char peek() const { return line_[pos_]; }
  void advance() { ++pos_; }

  // item := [r "*"] [ quoted | plain ]     r an unsigned number; nothing after "r*" is null
  Condition item(Item& it) {
    std::size_t d = digitsat(pos_);
    if (d > 0 && pos_ + d < line_.size() && line_[pos_ + d] == '*') {
      long long r = 0;
      for (std::size_t i = pos_; i < pos_ + d; ++i) {
        // More copies than any read has targets: the count only has to stay large.
        if (r < 1'000'000'000) r = r * 10 + (line_[i] - '0');
      }
      if (r == 0) return Condition::zero_repeat;
      it.count = r;
      pos_ += d + 1;
      if (pos_ == line_.size() || endsvalue(line_[pos_])) {
        it.null = true;
        return Condition::none;
      }
      if (!isquote(line_[pos_])) {
        std::size_t d2 = digitsat(pos_);
        if (d2 > 0 && pos_ + d2 < line_.size() && line_[pos_ + d2] == '*')
          return Condition::second_repeat;
      }
    }
    if (isquote(line_[pos_])) {
      quoted(it);
    } else {
      std::size_t start = pos_;
      while (pos_ < line_.size() && !endsvalue(line_[pos_])) ++pos_;
      it.text = std::string_view(line_).substr(start, pos_ - start);
    }
    return Condition::none;
  }

  // After a value: a comma right after it closes its separator (false); otherwise a comma may
  // still follow the blanks (true).
  bool separatoropen() {
    if (pos_ < line_.size() && line_[pos_] == ',') {
      ++pos_;
      return false;
    }
    return true;
  }

 private:
  std::size_t digitsat(std::size_t p) const {
    std::size_t d = 0;
    while (p + d < line_.size() && isdigit(line_[p + d])) ++d;
    return d;
  }

  // 'it''s' -> it's. A value that meets the end of its line ends there.
  void quoted(Item& it) {
    const char delim = line_[pos_++];
    it.quoted = true;
    while (pos_ < line_.size()) {
      char c = line_[pos_];
      if (c == delim) {
        if (pos_ + 1 < line_.size() && line_[pos_ + 1] == delim) {
          it.unquoted.push_back(delim);
          pos_ += 2;
          continue;
        }
        ++pos_;
        it.text = it.unquoted;
        return;
      }
      it.unquoted.push_back(c);
      ++pos_;
    }
    it.text = it.unquoted;
  }

  FreeSource source_;
  std::string& line_;
  std::size_t pos_ = 0;
};

// The lines of a unit: the console's (with its prompt's bookkeeping) or a file's.
Condition unitline(void* context, std::string& line) {
  const int unit = *static_cast<const int*>(context);
  LineResult got = LineResult::end;
  if (unit == console_in) {
    beforeconsoleread();
    got = consoleline(line);
  } else {
    got = fileline(unit, line);
  }
  switch (got) {
    case LineResult::line:
      return Condition::none;
    case LineResult::end:
      return Condition::end_of_input;
    case LineResult::too_long:
      return Condition::line_too_long;
  }
  return Condition::end_of_input;
}

}  // namespace

// [sign] digits; a Ctrl-Z ends the digits ("12^Z" is 12, "^Z" alone is 0).
Condition convint(std::string_view v, std::int32_t& out) {
  // A value is a few characters: a plain scan costs less than a call of memchr.
  std::size_t z = 0;
  while (z < v.size() && v[z] != ctrl_z) ++z;
  if (z < v.size()) {
    v = v.substr(0, z);
    if (v.empty()) {
      out = 0;
      return Condition::none;
    }
  }
  std::size_t i = 0;
  bool negative = false;
  if (v[0] == '+' || v[0] == '-') {
    negative = v[0] == '-';
    i = 1;
  }
  if (i == v.size()) return Condition::bad_integer;
  long long magnitude = 0;
  bool large = false;
  for (; i < v.size(); ++i) {
    if (!isdigit(v[i])) return Condition::bad_integer;
    if (!large) {
      magnitude = magnitude * 10 + (v[i] - '0');
      large = magnitude > 2147483648LL;
    }
  }
  if (large || (!negative && magnitude > 2147483647LL)) return Condition::integer_overflow;
  out = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return Condition::none;
}

// number := [sign] digits ["." digits] [ (E|e|D|d) [sign] digits | sign digits ]
// with at least one mantissa digit; "1.5+3" -> 1500. The digits go to from_chars as
// 0.DDD e p, with p bounded first, so no conversion does arithmetic that could trap.
Condition convreal(std::string_view v, double& out) {
  const std::size_t n = v.size();
  std::size_t i = 0;
  bool negative = false;
  if (i < n && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  const std::size_t int_begin = i;
  while (i < n && isdigit(v[i])) ++i;
  const std::size_t int_end = i;
  std::size_t frac_begin = i;
  std::size_t frac_end = i;
  if (i < n && v[i] == '.') {
    frac_begin = ++i;
    while (i < n && isdigit(v[i])) ++i;
    frac_end = i;
  }
  if (int_end == int_begin && frac_end == frac_begin) return Condition::bad_number;

  long long exponent = 0;
  if (i < n) {
    std::size_t j = i;
    const bool letter = v[j] == 'E' || v[j] == 'e' || v[j] == 'D' || v[j] == 'd';
    if (letter) ++j;
    bool exp_negative = false;
    const bool sign = j < n && (v[j] == '+' || v[j] == '-');
    if (sign) exp_negative = v[j++] == '-';
    if (letter || sign) {
      const std::size_t digits_begin = j;
      long long e = 0;
      for (; j < n && isdigit(v[j]); ++j) {
        if (e < 1'000'000'000'000LL) e = e * 10 + (v[j] - '0');
      }
      if (j > digits_begin) {
        exponent = exp_negative ? -e : e;
        i = j;
      }
    }
  }
  if (i != n) return Condition::bad_number;

  // The mantissa's digits, integer part then fraction, without leading and trailing zeros.
  const std::size_t ni = int_end - int_begin;
  const std::size_t nall = ni + (frac_end - frac_begin);
  auto digitat = [&](std::size_t k) {
    return k < ni ? v[int_begin + k] : v[frac_begin + (k - ni)];
  };
  const double zero = negative ? -0.0 : 0.0;
  std::size_t lead = 0;
  while (lead < nall && digitat(lead) == '0') ++lead;
  if (lead == nall) {
    out = zero;
    return Condition::none;
  }
  std::size_t last = nall;
  while (digitat(last - 1) == '0') --last;
  // value = 0.D1D2... x 10^p
  const long long p = static_cast<long long>(ni) - static_cast<long long>(lead) + exponent;
  if (p > 310) return Condition::out_of_range;
  if (p < -330) {
    out = zero;
    return Condition::none;
  }
  // At most 15 digits D and a power 10^q with |q| <= 22 are both exact doubles, so the one
  // product or quotient D x 10^q is the correctly rounded value, as from_chars gives it.
  const std::size_t nd = last - lead;
  const long long q = p - static_cast<long long>(nd);
  if (nd <= 15 && q >= -22 && q <= 22) {
    static constexpr std::array<double, 23> powers = {
        1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    std::uint64_t d = 0;
    for (std::size_t k = lead; k < last; ++k)
      d = d * 10 + static_cast<std::uint64_t>(digitat(k) - '0');
    const double dd = static_cast<double>(d);
    const double x = q >= 0 ? dd * powers[static_cast<std::size_t>(q)]
                            : dd / powers[static_cast<std::size_t>(-q)];
    out = negative ? -x : x;
    return Condition::none;
  }
  std::string digits(v.substr(int_begin, ni));
  digits.append(v.substr(frac_begin, frac_end - frac_begin));
  digits.erase(last);
  std::string text = "0.";
  text.append(digits, lead);
  text.push_back('e');
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, p);
  (void)ec;
  text.append(buffer, end);
  double x = 0;
  auto result = textio::fromchars(text.data(), text.data() + text.size(), x);
  if (result.ec == std::errc::result_out_of_range) {
    if (p > 0) return Condition::out_of_range;
    out = zero;
    return Condition::none;
  }
  out = negative ? -x : x;
  return Condition::none;
}

namespace {

// A holder takes the first characters of the value up to its length, blanks after them.
void filltext(std::string& holder, std::string_view v) {
  for (std::size_t i = 0; i < holder.size(); ++i) holder[i] = i < v.size() ? v[i] : ' ';
}

Condition assign(const Target& t, const Item& it) {
  switch (t.kind) {
    case Target::Kind::integer: {
      if (it.quoted) return Condition::quoted_number;
      std::int32_t v = 0;
      if (const Condition f = convint(it.text, v); f != Condition::none) return f;
      *t.i = v;
      return Condition::none;
    }
    case Target::Kind::real: {
      if (it.quoted) return Condition::quoted_number;
      double v = 0;
      if (const Condition f = convreal(it.text, v); f != Condition::none) return f;
      *t.r = v;
      return Condition::none;
    }
    case Target::Kind::text:
      filltext(*t.t, it.text);
      return Condition::none;
  }
  return Condition::none;
}

ReadOutcome stopread(Condition number, int unit, Branches branches) {
  if (number == Condition::end_of_input) {
    if (branches.end) return ReadOutcome::end;
  } else if (branches.error) {
    return ReadOutcome::error;
  }
  runerror(number, Operation::read, unit);
}

}  // namespace

ReadOutcome readfree(int unit, std::initializer_list<Target> targets, Branches branches) {
  return readfree(unit, std::span<const Target>(targets.begin(), targets.size()), branches);
}

FreeScan scanfree(FreeSource source, std::span<const Target> targets, std::string& line) {
  Scanner in(source, line);
  FreeScan out;
  auto stop = [&](Condition c, std::size_t filled) {
    out.condition = c;
    out.filled = filled;
    out.stop = in.pos();
    return out;
  };
  if (const Condition f = in.fetch(); f != Condition::none) return stop(f, 0);
  const std::size_t count = targets.size();
  std::size_t k = 0;
  // A value ended by a blank or a line end: one comma after it still belongs to its separator.
  bool open = false;
  while (k < count) {
    if (in.atlineend()) {
      if (in.endsread(k)) break;
      if (const Condition f = in.fetch(); f != Condition::none) return stop(f, k);
      continue;
    }
    const char c = in.peek();
    if (c == ',') {
      in.advance();
      if (open) {
        open = false;
      } else {
        ++k;  // null value: the target keeps what it holds
      }
      continue;
    }
    if (c == '/') return stop(Condition::none, count);  // the others stay as they are
    Item it;
    if (const Condition f = in.item(it); f != Condition::none) return stop(f, k);
    open = in.separatoropen();
    for (long long r = 0; r < it.count && k < count; ++r, ++k) {
      if (it.null) continue;
      if (const Condition f = assign(targets[k], it); f != Condition::none) {
        out.target = k;
        out.value.assign(it.text);
        return stop(f, k);
      }
    }
  }
  return stop(Condition::none, k);
}

std::string_view nextvalue(std::string_view text, std::size_t p) {
  while (p < text.size() && isblank(text[p])) ++p;
  if (p < text.size() && text[p] == ',') ++p;
  while (p < text.size() && isblank(text[p])) ++p;
  std::size_t q = p;
  while (q < text.size() && !endsvalue(text[q])) ++q;
  return text.substr(p, q - p);
}

ReadOutcome readfree(int unit, std::span<const Target> targets, Branches branches) {
  const FreeScan scan = scanfree(FreeSource{unitline, nullptr, &unit}, targets, linestorage());
  if (scan.condition != Condition::none) return stopread(scan.condition, unit, branches);
  return ReadOutcome::done;
}

ReadOutcome readtext(int unit, std::string& holder, Branches branches) {
  std::string& line = linestorage();
  if (const Condition f = unitline(&unit, line); f != Condition::none)
    return stopread(f, unit, branches);
  filltext(holder, line);
  return ReadOutcome::done;
}

}  // namespace textio
